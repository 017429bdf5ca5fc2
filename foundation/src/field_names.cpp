/*
 * Turns field kind and field type numbers into their names by indexing fixed tables.
 */
#include "foundation/field_names.h"

#include <iterator>

namespace norvo {

std::string FieldKindName(int AFieldKind) {
  static const char* const kNames[] = {"fkData", "fkCalculated", "fkLookup", "fkInternalCalc", "fkAggregate"};
  // Negative or past-the-end numbers give "UNKNOWN": both -1 and 5 do here.
  if (AFieldKind < 0 || AFieldKind >= static_cast<int>(std::size(kNames))) return "UNKNOWN";
  return kNames[AFieldKind];
}

std::string FieldTypeName(int AFieldType) {
  // The position in this table is the number looked up, so a name inserted anywhere but the end
  // would shift every later number.
  static const char* const kNames[] = {
      "ftUnknown",   "ftString",    "ftSmallint",  "ftInteger",     "ftWord",       "ftBoolean",    "ftFloat",
      "ftCurrency",  "ftBCD",       "ftDate",      "ftTime",        "ftDateTime",   "ftBytes",      "ftVarBytes",
      "ftAutoInc",   "ftBlob",      "ftMemo",      "ftGraphic",     "ftFmtMemo",    "ftParadoxOle", "ftDBaseOle",
      "ftTypedBinary", "ftCursor",  "ftFixedChar", "ftWideString",  "ftLargeInt",   "ftADT",        "ftArray",
      "ftReference", "ftDataSet",   "ftOraBlob",   "ftOraClob",     "ftVariant",    "ftInterface",  "ftIDispatch",
      "ftGuid",      "UNKNOWN",     "ftFmtBCD"};
  if (AFieldType < 0 || AFieldType >= static_cast<int>(std::size(kNames))) return "UNKNOWN";
  return kNames[AFieldType];
}

}  // namespace norvo
