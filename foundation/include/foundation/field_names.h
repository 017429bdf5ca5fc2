#pragma once
// The identifier texts of a dataset field's kind and data type, as the field listings in the log
// show them.

#include <string>

#include "foundation/field_types.h"

namespace norvo {

// "fkData", "fkCalculated", "fkLookup", "fkInternalCalc", "fkAggregate" for the ordinals 0 to 4,
// "UNKNOWN" for any other.
std::string FieldKindName(int AFieldKind);

// "ftUnknown" ... "ftGuid" for the ordinals 0 to 35, "ftFmtBCD" for 37, "UNKNOWN" for the
// time-stamp type (36) and every ordinal above 37.
std::string FieldTypeName(int AFieldType);
inline std::string FieldTypeName(TFieldType AFieldType) { return FieldTypeName(static_cast<int>(AFieldType)); }

}  // namespace norvo
