#pragma once
// The processor of "Custom SQL" feeds: runs the feed's own SQL, with the token
// "[LASTPROCESSDATETIME]" standing for the last-run time, takes its columns from the result set and
// writes every piece of the output itself, as CSV, XML or JSON by the feed's format.

#include <string>
#include <vector>

#include "feeds/feed_processor.h"

namespace norvo {

class TCustomFeedProcessor : public TFeedProcessor {
 public:
  explicit TCustomFeedProcessor(TFeedConfig* AFeedConfig);

  // The feed's SQL with every "[LASTPROCESSDATETIME]" replaced by
  // to_date('yyyy-mm-dd hh:nn:ss', 'YYYY-MM-DD HH24:MI:SS') of the last-run time.
  std::string BuildCustomSQL(std::vector<std::string>& AAttributesUsed);
  // The token's text for a last-run time: built from the date's parts with fixed separators.
  static std::string LastProcessDateTimeText(TDateTime ALastRun);

 protected:
  void ExportData(TSupportNotifier* ANotifier) override;
  void OpenDataset() override;
  // The SQL carries its own conditions.
  void SetBOFilterList() override {}
  void StartCollection(TStringBuilder& ABuilder) override;
  void StartRow(TStringBuilder& ABuilder, bool AContinuationNeeded) override;
  void ProcessField(TStringBuilder& ABuilder, int AColNumber, TNorvoDataset& ADataset,
                    const std::string& ATagName) override;
  void EndRow(TStringBuilder& ABuilder) override;
  void RowDropped() override;
  // Only a statement with the last-run token reads by the last run.
  bool ReadsSinceLastRun() const override;
  void EndCollection(TStringBuilder& ABuilder) override;

  std::string FCurrInvcSid;
  int FCurrTendSeq = 0;
  bool FRowStarted = false;
  bool FRowStartedBefore = false;  // FRowStarted before the current row began
  // A column of the current row has been written.
  bool FColumnWritten = false;

 private:
  // The text pieces of every row, made at each collection start: the row tags and, per column,
  // the column start tag at its own position, at position 0 and at position 1 (a JSON member
  // follows a comma only after a member written before it) and the column end tag.
  std::string FRowStartText, FRowEndText;
  std::vector<std::string> FColumnStartAt, FColumnStartFirst, FColumnStartNext, FColumnEnd;
  // The value of the column being written when it is not the row's own text.
  std::string FValueScratch;
};

}  // namespace norvo
