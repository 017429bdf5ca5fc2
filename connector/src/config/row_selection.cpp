#include "config/row_selection.h"

namespace norvo {

std::string RowSelectionText(const TFeedConfig& AFeed) {
  // Each part with its length ahead of it, so no value can imitate the boundary of another.
  std::string text;
  auto add = [&text](const std::string& APart) {
    text += std::to_string(APart.size());
    text += ':';
    text += APart;
  };
  add(AFeed.Tablename);
  add(std::to_string(static_cast<int>(AFeed.Filter)));
  add(AFeed.CustomSQL);
  add(AFeed.ClientIDs.DelimitedText());
  return text;
}

bool SameRowSelection(const TFeedConfig& A, const TFeedConfig& B) { return RowSelectionText(A) == RowSelectionText(B); }

}  // namespace norvo
