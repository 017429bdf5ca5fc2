#pragma once
// A list of texts with a delimited-text form, as the configuration file keeps the
// stores of a feed: entries joined by one delimiter character, an entry that holds
// the delimiter or the quote character enclosed in quotes (inner quotes doubled).
// The delimiter is strict: only it separates entries, blanks belong to the entry.
// Entries of the form name=value give access to their name and value parts.
#include <cstddef>
#include <string>
#include <vector>

namespace norvo {

class TDelimitedStringList {
 public:
  explicit TDelimitedStringList(char delimiter = ';', char quoteChar = '"')
      : delimiter_(delimiter), quoteChar_(quoteChar) {}

  int Count() const { return static_cast<int>(items_.size()); }
  bool Empty() const { return items_.empty(); }
  const std::string& operator[](int index) const { return items_.at(static_cast<std::size_t>(index)); }
  std::string& operator[](int index) { return items_.at(static_cast<std::size_t>(index)); }
  const std::vector<std::string>& Items() const { return items_; }

  void Add(const std::string& s) { items_.push_back(s); }
  void Delete(int index);
  void Clear() { items_.clear(); }
  // Position of the first entry equal to s (case-sensitive), or -1.
  int IndexOf(const std::string& s) const;

  // The part of entry i before its first "=" (the whole entry when it has none).
  std::string Names(int index) const;
  // The part of entry i after its first "=" (empty when it has none).
  std::string ValueFromIndex(int index) const;
  // The value part of the first entry whose name part equals name, or empty.
  std::string Values(const std::string& name) const;
  // Position of the first entry whose name part equals name, or -1.
  int IndexOfName(const std::string& name) const;

  // Entries joined by the delimiter; see the file comment for quoting. A list with
  // one empty entry gives two quote characters, so it reads back as one empty entry.
  std::string DelimitedText() const;
  // Replaces the entries by those of the text (the inverse of DelimitedText).
  void SetDelimitedText(const std::string& text);

  char Delimiter() const { return delimiter_; }
  char QuoteChar() const { return quoteChar_; }

  bool operator==(const TDelimitedStringList& other) const { return items_ == other.items_; }

 private:
  std::vector<std::string> items_;
  char delimiter_;
  char quoteChar_;
};

}  // namespace norvo
