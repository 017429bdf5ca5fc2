#include "language/script_variables.h"

#include "foundation/string_utils.h"

namespace norvo {

int TScriptVariables::IndexOfName(std::string_view Name) const {
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (SameText(items_[i].first, Name)) return static_cast<int>(i);
  return -1;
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
  if (i < 0)
    items_.emplace_back(std::string(Name), Value);
  else
    items_[static_cast<std::size_t>(i)].second = Value;
}

bool TScriptVariables::Remove(std::string_view Name) {
  const int i = IndexOfName(Name);
  if (i < 0) return false;
  items_.erase(items_.begin() + i);
  return true;
}

std::string TScriptVariables::Text() const {
  std::string text;
  for (const auto& [name, value] : items_) text += name + "=" + value + "\n";
  return text;
}

}  // namespace norvo
