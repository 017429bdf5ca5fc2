/*
 * Builds SQL text for read statements: the operator and value literal of a filter, conditions
 * joined by AND, and a join list in which each join appears once, after the join it depends on.
 */
#include "bo/read_sql_parts.h"

#include "foundation/string_utils.h"
#include "bo/filter_operators.h"

namespace norvo {

const char* SQLOperatorText(int AOp) {
  switch (AOp) {
    case foEQ: return " = ";
    case foNE: return " != ";
    case foLT: return " < ";
    case foGT: return " > ";
    case foLE: return " <= ";
    case foGE: return " >= ";
    case foNL: return " IS NULL ";
    case foNN: return " IS NOT NULL ";
    case foLK: return " LIKE ";
    default: return nullptr;
  }
}

std::string FilterValueText(const TFilterDescription& AFilter) {
  return AFilter.Value.IsTextType() ? AFilter.Value.AsText() : VariantToString(AFilter.Value);
}

// The ':' test looks at the raw value while the output uses the cleaned one; for LIKE the '%' is
// added after upper-casing, so AB gives 'AB%'.
std::string SQLFilterValue(int AOp, const std::string& AValue, bool ADateColumn, bool AUpperCase) {
  if (AOp == foNL || AOp == foNN) return "";
  const std::string cleaned = TAbstractRESTBO::SQLTextValue(AValue);
  if (ADateColumn) {
    if (AValue.find(':') != std::string::npos) return "to_date('" + cleaned + "', 'mm/dd/yyyy HH24:MI:SS')";
    return "to_date('" + cleaned + "', 'mm/dd/yyyy')";
  }
  return "'" + (AUpperCase ? UpperCase(cleaned) : cleaned) + (AOp == foLK ? "%" : "") + "'";
}

void AppendFilterCondition(std::string& AConditions, const std::string& ALeft, const char* AOperatorText,
                           const std::string& AValueText) {
  if (!AConditions.empty()) AConditions += "and ";
  AConditions += "( " + ALeft + AOperatorText + AValueText + " ) ";
}

// The surrounding dots stop partial names from matching: NAME is found in .ID.NAME. but not in
// .NAMES.
bool InNameList(std::string_view AList, const std::string& AUpperName) {
  return AList.find("." + AUpperName + ".") != std::string_view::npos;
}

// The required join is added before this join's text is appended, so it comes first. A join that
// is already present still returns true and adds nothing.
bool TJoinPart::Need(std::string_view AAlias) {
  if (AAlias == FMainAlias) return true;
  for (std::size_t j = 0; j < FCount; ++j) {
    if (AAlias != FJoins[j].Alias) continue;
    if (!FAdded[j]) {
      if (*FJoins[j].Requires != '\0') Need(FJoins[j].Requires);
      FAdded[j] = true;
      FText += FJoins[j].Text;
    }
    return true;
  }
  return false;
}

}  // namespace norvo
