/*
 * Base of record readers over a TStream: the traversal and value methods throw EAbstractError
 * unless a subclass overrides them. Only the end-of-stream test works here, and it is true once
 * the position reaches the size.
 */
#include "foundation/deserializer.h"

#include "foundation/abstract_error.h"

namespace norvo {

TDeserializer::TDeserializer(TStream& AStream, std::string APluralName, std::string ASingularName)
    : FStream(AStream), FPluralName(std::move(APluralName)), FSingularName(std::move(ASingularName)) {}

void TDeserializer::First() { throw EAbstractError(); }
void TDeserializer::Next() { throw EAbstractError(); }
void TDeserializer::GetNameAndValue(std::string&, Variant&) { throw EAbstractError(); }
bool TDeserializer::EndOfRecord() { throw EAbstractError(); }
bool TDeserializer::EndOfCollection() { throw EAbstractError(); }

bool TDeserializer::EndOfStream() { return FStream.Position() >= FStream.Size(); }

}  // namespace norvo
