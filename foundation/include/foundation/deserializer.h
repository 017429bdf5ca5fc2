#pragma once

// The interface of a reader that walks a serialized collection of records as name
// and value pairs. Concrete readers override every operation; the base raises
// EAbstractError.

#include <string>

#include "foundation/streams.h"
#include "foundation/variant.h"

namespace norvo {

class TDeserializer {
 public:
  // The stream is not owned.
  TDeserializer(TStream& AStream, std::string APluralName, std::string ASingularName);
  virtual ~TDeserializer() = default;

  virtual void First();
  virtual void Next();
  // The next field's name and value within the current record.
  virtual void GetNameAndValue(std::string& AName, Variant& AValue);
  virtual bool EndOfRecord();
  virtual bool EndOfCollection();
  // True when the stream's position is at or beyond its size.
  bool EndOfStream();

  const std::string& PluralName() const { return FPluralName; }
  const std::string& SingularName() const { return FSingularName; }

 protected:
  TStream& FStream;
  std::string FPluralName;
  std::string FSingularName;
};

}  // namespace norvo
