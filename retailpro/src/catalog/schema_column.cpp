/*
 * Maps an ADO data-type code to its lower-case name by a linear scan of a fixed code/name table.
 */
#include "catalog/schema_column.h"

#include <utility>

namespace norvo {

std::string DatatypeName(std::int16_t ADatatype) {
  static const std::pair<std::int16_t, const char*> kNames[] = {
      {2, "smallint"},     {3, "integer"},       {4, "single"},           {5, "double"},
      {6, "currency"},     {7, "date"},          {8, "bstr"},             {9, "idispatch"},
      {10, "error"},       {11, "boolean"},      {12, "variant"},         {13, "iunknown"},
      {14, "decimal"},     {16, "tinyint"},      {17, "unsignedtinyint"}, {18, "unsignedsmallint"},
      {19, "unsignedint"}, {20, "bigint"},       {21, "unsignedbigint"},  {64, "filetime"},
      {72, "guid"},        {128, "binary"},      {129, "char"},           {130, "wchar"},
      {131, "numeric"},    {132, "userdefined"}, {133, "dbdate"},         {134, "dbtime"},
      {135, "dbtimestamp"}, {136, "chapter"},    {137, "dbfiletime"},     {138, "propvariant"},
      {139, "varnumeric"}, {200, "varchar"},     {201, "longvarchar"},    {202, "varwchar"},
      {203, "longvarwchar"}, {204, "varbinary"}, {205, "longvarbinary"},  {8192, "array"}};
  // The first entry with a matching code wins; a code absent from the table, such as 1 or 15,
  // falls through to the empty string.
  for (const auto& [code, name] : kNames)
    if (code == ADatatype) return name;
  return "";
}

}  // namespace norvo
