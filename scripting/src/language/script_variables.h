#pragma once
// The variables of a script: name=value entries in the order they were made, names compared
// without regard to letter case. A variable whose value is empty holds the marker "~NOVALUE~" so
// that its entry exists. Names are found through an index of their upper-cased forms, so setting
// or reading a variable takes the same time however many there are.
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace norvo {

inline constexpr const char* kNoValueMarker = "~NOVALUE~";

class TScriptVariables {
 public:
  // The position of the variable of exactly that name (letter case aside), -1 when missing.
  int IndexOfName(std::string_view Name) const;
  // The stored value (the marker included) of the variable; false when it is missing.
  bool Find(std::string_view Name, std::string& Value) const;
  // The stored value, empty when the variable is missing.
  std::string Value(std::string_view Name) const;
  // Sets the value, appending the variable when it is missing.
  void SetValue(std::string_view Name, const std::string& Value);
  bool Remove(std::string_view Name);
  void Clear() {
    items_.clear();
    index_.clear();
  }
  int Count() const { return static_cast<int>(items_.size()); }
  const std::string& Name(int Index) const { return items_.at(static_cast<std::size_t>(Index)).first; }
  const std::string& ValueAt(int Index) const { return items_.at(static_cast<std::size_t>(Index)).second; }
  // Every entry as name=value, one a line.
  std::string Text() const;

 private:
  std::vector<std::pair<std::string, std::string>> items_;
  std::unordered_map<std::string, std::size_t> index_;  // upper-cased name -> position in items_
};

}  // namespace norvo
