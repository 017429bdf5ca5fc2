/*
 * Holds a list of strings that converts to and from one delimited text, and treats entries of the
 * form name=value as name and value pairs. The delimited form uses delimiter_ and quoteChar_:
 * DelimitedText quotes entries only where needed, and SetDelimitedText reverses it. Names,
 * ValueFromIndex and Values split each entry at its first '='.
 */
#include "connector/delimited_string_list.h"

#include <stdexcept>

namespace norvo {

void TDelimitedStringList::Delete(int index) {
  // Throws std::out_of_range for a negative index or one at or past Count(), and leaves the list
  // as it was.
  if (index < 0 || index >= Count()) throw std::out_of_range("TDelimitedStringList::Delete: index out of range");
  items_.erase(items_.begin() + index);
}

int TDelimitedStringList::IndexOf(const std::string& s) const {
  for (int i = 0; i < Count(); ++i)
    if (items_[static_cast<std::size_t>(i)] == s) return i;
  return -1;
}

std::string TDelimitedStringList::Names(int index) const {
  const std::string& s = (*this)[index];
  const auto eq = s.find('=');
  // The split is at the first '=', so "a=b=c" gives the name "a" and the value "b=c". An entry
  // with no '=' is all name.
  return eq == std::string::npos ? s : s.substr(0, eq);
}

std::string TDelimitedStringList::ValueFromIndex(int index) const {
  const std::string& s = (*this)[index];
  const auto eq = s.find('=');
  return eq == std::string::npos ? std::string() : s.substr(eq + 1);
}

int TDelimitedStringList::IndexOfName(const std::string& name) const {
  for (int i = 0; i < Count(); ++i) {
    const std::string& s = items_[static_cast<std::size_t>(i)];
    const auto eq = s.find('=');
    // The name must equal the whole text before the first '=', so "ab" does not match "abc=1".
    // Entries with no '=' never match.
    if (eq != std::string::npos && s.compare(0, eq, name) == 0 && eq == name.size()) return i;
  }
  return -1;
}

std::string TDelimitedStringList::Values(const std::string& name) const {
  const int i = IndexOfName(name);
  // A missing name and a present but empty value both give "".
  return i < 0 ? std::string() : ValueFromIndex(i);
}

std::string TDelimitedStringList::DelimitedText() const {
  // An empty text reads back as no entries at all, so one empty entry is written as two quote
  // characters to keep it.
  if (items_.size() == 1 && items_[0].empty()) return std::string(2, quoteChar_);
  std::string result;
  bool first = true;
  for (const std::string& item : items_) {
    if (!first) result += delimiter_;
    first = false;
    // An entry is quoted when it holds the delimiter, the quote character or a NUL.
    bool quote = false;
    for (char c : item)
      if (c == delimiter_ || c == quoteChar_ || c == '\0') {
        quote = true;
        break;
      }
    if (!quote) {
      result += item;
      continue;
    }
    result += quoteChar_;
    for (char c : item) {
      result += c;
      // Each quote character is doubled, so a"b is written as "a""b".
      if (c == quoteChar_) result += quoteChar_;
    }
    result += quoteChar_;
  }
  return result;
}

void TDelimitedStringList::SetDelimitedText(const std::string& text) {
  items_.clear();
  std::size_t p = 0;
  const std::size_t n = text.size();
  while (p < n) {
    std::string item;
    if (text[p] == quoteChar_) {
      // Quoted entry: doubled quotes stand for one; it ends at a single quote
      // character or at the end of the text.
      ++p;
      while (p < n) {
        if (text[p] == quoteChar_) {
          if (p + 1 < n && text[p + 1] == quoteChar_) {
            item += quoteChar_;
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        item += text[p++];
      }
    } else {
      const std::size_t start = p;
      while (p < n && text[p] != delimiter_) ++p;
      // An unquoted entry is taken as it stands, up to the next delimiter, and is not trimmed.
      item = text.substr(start, p - start);
    }
    items_.push_back(std::move(item));
    if (p < n && text[p] == delimiter_) {
      ++p;
      // A delimiter at the very end stands before one more, empty entry.
      if (p == n) items_.emplace_back();
    }
  }
}

}  // namespace norvo
