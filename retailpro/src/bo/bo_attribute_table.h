#pragma once

// The attribute table of a business object and its lookup: the upper-cased name
// list (".NAME1.NAME2..."), for each entry k the 1-based position of the point
// that starts its name, and its SQL column expression (empty when unmapped).

#include <string>
#include <vector>

namespace norvo {

struct TBOAttributeLookup {
  int Position = 0;  // 1-based position of ".NAME." in the list; 0 when absent
  int Entry = -1;    // entry whose index equals Position; -1 when none
  bool Found() const { return Entry >= 0; }
};

class TBOAttributeTable {
 public:
  TBOAttributeTable() = default;
  // AUpperList is the upper-cased name list; AEntries gives, per entry, the name
  // as it stands in the list (found by its first occurrence) and its column.
  struct Entry {
    std::string Name;
    std::string Column;
  };
  TBOAttributeTable(std::string AUpperList, const std::vector<Entry>& AEntries);

  // The lookup every business object follows: key "." + upper case of AName + ".",
  // its first position in the list, the entry with that index. Names are compared
  // exactly apart from case (no trimming).
  TBOAttributeLookup Lookup(const std::string& AName) const;
  // The column of AName; empty when it is not in the list, has no entry or has no column.
  std::string ColumnOf(const std::string& AName) const;
  bool Supports(const std::string& AName) const { return !ColumnOf(AName).empty(); }

  std::string SupportedAttributes;
  std::vector<int> SupportedAttributeIndex;
  std::vector<std::string> AttributeColumns;
};

}  // namespace norvo
