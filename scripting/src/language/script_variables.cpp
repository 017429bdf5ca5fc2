/*
 * Keeps variables as a vector of name/value pairs in creation order, plus a map from each
 * upper-cased name to its vector position. Every lookup and update goes through that map.
 */
#include "language/script_variables.h"

#include "foundation/string_utils.h"

namespace norvo {

int TScriptVariables::IndexOfName(std::string_view Name) const {
  const auto found = index_.find(UpperCase(Name));
  return found == index_.end() ? -1 : static_cast<int>(found->second);
}

bool TScriptVariables::Find(std::string_view Name, std::string& Value) const {
  const int i = IndexOfName(Name);
  if (i < 0) return false;
  Value = items_[static_cast<std::size_t>(i)].second;
  return true;
}

std::string TScriptVariables::Value(std::string_view Name) const {
  std::string value;
  Find(Name, value);
  return value;
}

void TScriptVariables::SetValue(std::string_view Name, const std::string& Value) {
  const int i = IndexOfName(Name);
  if (i < 0) {
    index_.emplace(UpperCase(Name), items_.size());
    // The name keeps its original case for Name and Text, while the index key is upper-cased.
    items_.emplace_back(std::string(Name), Value);
  } else
    items_[static_cast<std::size_t>(i)].second = Value;
}

bool TScriptVariables::Remove(std::string_view Name) {
  const int i = IndexOfName(Name);
  if (i < 0) return false;
  // Erasing shifts every later position, so the index is rebuilt. Removal therefore takes time in
  // proportion to the number of variables.
  items_.erase(items_.begin() + i);
  index_.clear();
  for (std::size_t k = 0; k < items_.size(); ++k) index_.emplace(UpperCase(items_[k].first), k);
  return true;
}

std::string TScriptVariables::Text() const {
  std::string text;
  for (const auto& [name, value] : items_) text += name + "=" + value + "\n";
  return text;
}

}  // namespace norvo
