#pragma once
// The names of the business-object result codes and the identifiers of attribute properties.
#include <string>

namespace norvo {

// -1 "SUCCESS" ... -5, 0 "GENERICFAILURE" ... 156 "ORACLEERROR", 1156 and 1157; "" for any other.
std::string ResultCodeName(int AValue);
// The trimmed, upper-cased name's position in the property list (APDATASOURCENAME 0 ...
// APIMAGE 38); 255 for any other name.
int AttributePropertyID(const std::string& APropertyName);

}  // namespace norvo
