#pragma once

// Pieces of the read SQL that the customer, invoice and inventory business objects share: the
// comparison text of a filter operator, the value text after it, the condition list, and the
// join part that writes each join of a statement once.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "retailpro/abstract_rest_bo.h"
#include "bo/bo_attribute_table.h"
#include "model/rpro_constants.h"

namespace norvo {

// The text of a comparison operator in a filter condition (" = ", " != ", " < ", " > ", " <= ",
// " >= ", " IS NULL ", " IS NOT NULL ", " LIKE "); nullptr for any other operator.
const char* SQLOperatorText(int AOp);

// The text a filter compares with (its value holds text).
std::string FilterValueText(const TFilterDescription& AFilter);

// What follows the operator text: nothing for IS NULL and IS NOT NULL; for a date column
// to_date('value', 'mm/dd/yyyy HH24:MI:SS') when the value holds a time (a ':'), otherwise
// to_date('value', 'mm/dd/yyyy'); for any other column the value as a quoted literal, upper-cased
// when AUpperCase and with "%" appended for LIKE. The value always passes through
// TAbstractRESTBO::SQLTextValue, so it can never end its literal.
std::string SQLFilterValue(int AOp, const std::string& AValue, bool ADateColumn, bool AUpperCase = false);

// Appends "( " + ALeft + AOperatorText + AValueText + " ) " to AConditions, with "and " before
// every condition but the first.
void AppendFilterCondition(std::string& AConditions, const std::string& ALeft, const char* AOperatorText,
                           const std::string& AValueText);

// Whether AUpperName is one of the names of a list written ".NAME1.NAME2.".
bool InNameList(std::string_view AList, const std::string& AUpperName);

// A join of a read statement: the alias it brings in, the alias of the join it reads columns of
// (empty when it reads the main table only) and its text.
struct TSQLJoin {
  const char* Alias;
  const char* Requires;
  const char* Text;
};

// The joins of one statement, each written once, in the order they were first needed; a join
// comes after the join it requires.
class TJoinPart {
 public:
  template <std::size_t N>
  TJoinPart(const TSQLJoin (&AJoins)[N], std::string_view AMainAlias)
      : FJoins(AJoins), FCount(N), FMainAlias(AMainAlias), FAdded(N, false) {}

  // Adds the join of AAlias unless it is there already or AAlias is the main table's. False when
  // no join brings in AAlias.
  bool Need(std::string_view AAlias);
  const std::string& Text() const { return FText; }

 private:
  const TSQLJoin* FJoins;
  std::size_t FCount;
  std::string_view FMainAlias;
  std::vector<bool> FAdded;
  std::string FText;
};

// The attribute table of the list AList from entries that each have a Name and a Column.
template <class TEntry, std::size_t N>
TBOAttributeTable MakeAttributeTable(TRProAttributeList AList, const TEntry (&AEntries)[N]) {
  std::vector<TBOAttributeTable::Entry> entries;
  entries.reserve(N);
  for (const TEntry& e : AEntries) entries.push_back({e.Name, e.Column});
  return TBOAttributeTable(UpperAttributeNameList(AList), entries);
}

}  // namespace norvo
