/*
 * Builds and queries the attribute table declared in the header. The constructor finds each
 * entry's ".NAME." key in the upper-cased list and stores its 1-based position and column. Lookup
 * and ColumnOf later map a requested name back to its entry through that position.
 */
#include "bo/bo_attribute_table.h"

#include <stdexcept>

#include "foundation/string_utils.h"

namespace norvo {

TBOAttributeTable::TBOAttributeTable(std::string AUpperList, const std::vector<Entry>& AEntries)
    : SupportedAttributes(std::move(AUpperList)) {
  for (const Entry& e : AEntries) {
    const std::size_t hit = SupportedAttributes.find("." + UpperCase(e.Name) + ".");
    // An entry whose name is missing from the list stops construction, so every stored position is
    // at least 1.
    if (hit == std::string::npos) throw std::invalid_argument("attribute not in the list: " + e.Name);
    // The +1 makes the position 1-based. Example: list .A.B. and name B, find returns 2, so 3 is
    // stored.
    SupportedAttributeIndex.push_back(static_cast<int>(hit) + 1);
    AttributeColumns.push_back(e.Column);
  }
}

TBOAttributeLookup TBOAttributeTable::Lookup(const std::string& AName) const {
  TBOAttributeLookup result;
  const std::size_t hit = SupportedAttributes.find("." + UpperCase(AName) + ".");
  if (hit == std::string::npos) return result;
  result.Position = static_cast<int>(hit) + 1;
  // The first entry with a matching position wins. Duplicate names resolve to the same position,
  // because find returns the first occurrence.
  for (std::size_t k = 0; k < SupportedAttributeIndex.size() && k < AttributeColumns.size(); ++k) {
    if (SupportedAttributeIndex[k] == result.Position) {
      result.Entry = static_cast<int>(k);
      break;
    }
  }
  return result;
}

std::string TBOAttributeTable::ColumnOf(const std::string& AName) const {
  const TBOAttributeLookup hit = Lookup(AName);
  return hit.Found() ? AttributeColumns[static_cast<std::size_t>(hit.Entry)] : std::string();
}

}  // namespace norvo
