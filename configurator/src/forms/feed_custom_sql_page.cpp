/*
 * Edits the SQL text of a custom-SQL feed and a two-column grid of column names and aliases. Every
 * row of the grid has cells, and at least 20 spare empty rows follow the feed's columns, so later
 * reads of item(r, c) always find an item. KeepSpareRowsBelow adds 20 more rows when the user
 * reaches one of the last two. ShowFeed fills the page from a feed, CheckEntries tests each entry
 * for storing, and ApplyTo writes the SQL and the non-empty column rows back.
 */
#include "forms/feed_custom_sql_page.h"

#include <QHeaderView>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "connector/config_file.h"
#include "connector/config_model.h"
#include "forms/entry_checks.h"
#include "forms/widget_factory.h"
#include "foundation/string_utils.h"
#include "ui/visual_utils.h"

namespace norvo {

namespace {
// The number of empty rows added below the filled ones each time the grid grows.
constexpr int kSpareColumnRows = 20;
}

TFeedCustomSQLPage::TFeedCustomSQLPage(QWidget* AParent) : QWidget(AParent) {
  setObjectName("pgCustom");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Label("SQL"));
  mmoCustomSQL = Named(new QPlainTextEdit, "mmoCustomSQL");
  layout->addWidget(mmoCustomSQL, 1);
  layout->addWidget(Label("Column Aliases"));
  grdCustomColumnAliases = Named(new QTableWidget(1, 2), "grdCustomColumnAliases");
  grdCustomColumnAliases->setHorizontalHeaderLabels({"Column", "Alias"});
  grdCustomColumnAliases->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  layout->addWidget(grdCustomColumnAliases, 1);
  SetColumnRows(kSpareColumnRows);
}

void TFeedCustomSQLPage::SetColumnRows(int ARows) {
  const QSignalBlocker quiet(grdCustomColumnAliases);
  grdCustomColumnAliases->setRowCount(ARows);
  for (int r = 0; r < ARows; ++r) {
    for (int c = 0; c < 2; ++c) {
      // Existing cells are kept, so growing the grid keeps what the user typed; only missing cells
      // get a new empty item.
      if (!grdCustomColumnAliases->item(r, c)) grdCustomColumnAliases->setItem(r, c, new QTableWidgetItem);
    }
  }
}

void TFeedCustomSQLPage::KeepSpareRowsBelow(int ARow) {
  // Example: with 20 rows, editing row 18 or 19 grows the grid to 40, while row 17 leaves it at
  // 20.
  if (ARow >= grdCustomColumnAliases->rowCount() - 2) SetColumnRows(grdCustomColumnAliases->rowCount() + kSpareColumnRows);
}

void TFeedCustomSQLPage::Clear() {
  mmoCustomSQL->clear();
  // clearContents deletes the items, so SetColumnRows must run after it to put empty items back
  // before any item(r, c) call.
  grdCustomColumnAliases->clearContents();
  SetColumnRows(kSpareColumnRows);
}

void TFeedCustomSQLPage::ShowFeed(const TFeedConfig& AFeed) {
  mmoCustomSQL->setPlainText(QStr(AFeed.CustomSQL));
  grdCustomColumnAliases->clearContents();
  // The grid gets one row per stored column plus the spares, so the loop below finds an item for
  // every column.
  SetColumnRows(AFeed.CustomColumns.Count() + kSpareColumnRows);
  int r = 0;
  for (const auto& column : AFeed.CustomColumns) {
    grdCustomColumnAliases->item(r, 0)->setText(QStr(column->ColumnName));
    grdCustomColumnAliases->item(r, 1)->setText(QStr(column->Alias));
    ++r;
  }
}

bool TFeedCustomSQLPage::CheckEntries(QWidget* AWindow) {
  if (!CheckStorableEntry(AWindow, mmoCustomSQL, mmoCustomSQL->toPlainText())) return false;
  for (int r = 0; r < grdCustomColumnAliases->rowCount(); ++r)
    for (int c = 0; c < 2; ++c)
      if (!CheckStorableEntry(AWindow, grdCustomColumnAliases, grdCustomColumnAliases->item(r, c)->text())) return false;
  return true;
}

void TFeedCustomSQLPage::ApplyTo(TFeedConfig& f) const {
  // Line ends are stored as CRLF whatever the editor produced.
  f.CustomSQL = NormalizeLineEndsToCRLF(StdStr(mmoCustomSQL->toPlainText()));
  f.CustomColumns.Clear();
  for (int r = 0; r < grdCustomColumnAliases->rowCount(); ++r) {
    const std::string column = Trim(StdStr(grdCustomColumnAliases->item(r, 0)->text()));
    const std::string alias = Trim(StdStr(grdCustomColumnAliases->item(r, 1)->text()));
    // A row whose column name is empty or blank is dropped together with any alias beside it; the
    // kept rows stay in grid order.
    if (!column.empty()) f.CustomColumns.Add(column, alias);
  }
}

}  // namespace norvo
