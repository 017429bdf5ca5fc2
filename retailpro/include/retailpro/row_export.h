#pragma once

// The contract through which a business object hands the rows of an open result set to its caller
// as text: a growable text buffer that collects the text of up to N rows, and the callbacks that
// write the pieces of each row and take the buffer away.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace norvo {

class TNorvoDataset;

// A growable text buffer. The export procedure may read the text and clear the builder; it must not
// hold on to the builder or its text after it returns (the exporting side empties it after every
// hand-over and fills it again, keeping its memory).
class TStringBuilder {
 public:
  explicit TStringBuilder(std::size_t ACapacity = 0) { FText.reserve(ACapacity); }

  TStringBuilder& Append(std::string_view AText) {
    FText.append(AText.data(), AText.size());
    return *this;
  }
  TStringBuilder& Append(char AChar) {
    FText.push_back(AChar);
    return *this;
  }
  std::size_t Length() const { return FText.size(); }
  std::size_t Capacity() const { return FText.capacity(); }
  void Clear() { FText.clear(); }
  const std::string& ToString() const { return FText; }
  // The text itself, for an export procedure that wants to move it away.
  std::string& Text() { return FText; }

 private:
  std::string FText;
};

// Collection start and end, row end, and the export procedure that takes the text away.
using TExportProc = std::function<void(TStringBuilder& ABuilder)>;
// Row start; AContinuationNeeded is true for every row but the first of the current buffer.
using TExportStartRowMethod = std::function<void(TStringBuilder& ABuilder, bool AContinuationNeeded)>;
// One column of the current row; ATagName is entry AColNumber of the attribute list.
using TExportValueMethod =
    std::function<void(TStringBuilder& ABuilder, int AColNumber, TNorvoDataset& ADataset, const std::string& ATagName)>;

// Asked after each row is written, with the row's text from the end of its row start to the end of
// its row end: false drops the row from the output as if it had not been read (it counts towards
// no buffer or chunk). An empty check keeps every row.
using TExportRowCheck = std::function<bool(std::string_view ARowText)>;

// Initial capacities of the export buffers; a buffer grows beyond them when it needs more.
inline constexpr std::size_t kExportBufferCapacity = 102400;
inline constexpr std::size_t kFirstResultsBufferCapacity = 1024000;

}  // namespace norvo
