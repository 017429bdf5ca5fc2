/*
 * Builds the select list and where clause for one invoice-detail table, shared by the item and
 * tender business objects; the table's alias prefixes every column and condition.
 */
#include "bo/invoice_detail_read_sql.h"

#include "foundation/string_utils.h"
#include "bo/filter_operators.h"
#include "bo/read_sql_parts.h"

namespace norvo {

std::string InvoiceDetailReadSQL(const TInvoiceDetailTable& ATable, const std::vector<std::string>& AAttributes,
                                 const TFilterList& AFilters, std::vector<std::string>& AttributesUsed) {
  const std::string alias = ATable.Alias;
  AttributesUsed.clear();
  std::string columns;
  for (const std::string& name : AAttributes) {
    const TBOAttributeLookup hit = ATable.Attributes.Lookup(name);
    // NotSelectableEntry is kept out of the select list only; the filter loop below still accepts
    // it.
    if (!hit.Found() || hit.Entry == ATable.NotSelectableEntry) continue;
    const std::string& column = ATable.Attributes.AttributeColumns[static_cast<std::size_t>(hit.Entry)];
    if (column.empty()) continue;
    if (!columns.empty()) columns += ", ";
    columns += alias + "." + column;
    AttributesUsed.push_back(name);
  }
  // From starts and ends with a space, so it sits directly between the column list and a following
  // "where".
  std::string sql = "select " + columns + ATable.From;

  std::string conditions;
  for (const TFilterDescription& filter : AFilters) {
    const char* opText = SQLOperatorText(filter.Op);
    if (opText == nullptr) continue;
    // NL and NN compare with null and take no value, so none is appended for them.
    const bool hasValue = filter.Op != foNL && filter.Op != foNN;
    // This filter is matched by name before the table lookup, so it works even for a table that
    // has no entry for it.
    if (UpperCase(filter.AttributeName) == "INVOICE SID") {
      if (!conditions.empty()) conditions += "and ";
      conditions += alias + ".invc_sid" + opText;
      // written without quotes: only a number may stand there
      if (hasValue) conditions += TAbstractRESTBO::SQLNumberValue(FilterValueText(filter));
      continue;
    }
    const TBOAttributeLookup hit = ATable.Attributes.Lookup(filter.AttributeName);
    if (!hit.Found()) continue;
    const std::string& column = ATable.Attributes.AttributeColumns[static_cast<std::size_t>(hit.Entry)];
    if (column.empty()) continue;
    AppendFilterCondition(conditions, alias + "." + column, opText,
                          SQLFilterValue(filter.Op, FilterValueText(filter), false));
  }
  if (!conditions.empty()) sql += "where " + conditions;
  return sql;
}

}  // namespace norvo
