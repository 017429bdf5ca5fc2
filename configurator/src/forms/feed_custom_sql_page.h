#pragma once
// The feed editor's "Custom" page: the SQL of a "Custom SQL" feed and its column aliases.
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QWidget>

namespace norvo {

class TFeedConfig;

class TFeedCustomSQLPage : public QWidget {
 public:
  explicit TFeedCustomSQLPage(QWidget* AParent = nullptr);

  // Empties the SQL and the column rows.
  void Clear();
  void ShowFeed(const TFeedConfig& AFeed);
  bool CheckEntries(QWidget* AWindow);
  void ApplyTo(TFeedConfig& AFeed) const;
  // Keeps empty rows below the row the user filled for further columns.
  void KeepSpareRowsBelow(int ARow);

  QPlainTextEdit* mmoCustomSQL;
  QTableWidget* grdCustomColumnAliases;

 private:
  // Grows the column grid to the rows, each with its cells (no change signals).
  void SetColumnRows(int ARows);
};

}  // namespace norvo
