// A value typed into a grid cell is kept when the user goes on without leaving the cell: every
// step that applies, writes, or leaves the shown feed takes the cell being edited first.
#include <QSpinBox>

#include <functional>

#include "connector/config_model.h"
#include "grid/client_id_panel.h"
#include "support/window_test.h"

namespace norvo {
namespace {

using testing::Screenshot;

// A cell of one of the editor's grids: where it is, how the user types into it without leaving it,
// what it shows, and what the feed holds for it.
struct Cell {
  // Joined with the step's name in the trace, so a failure names the pair that broke.
  const char* name;
  // Also the index into Config().Feeds and into the saved file's feeds, so it must match the order
  // WriteFeeds adds them in.
  int feed;  // the feed whose editor shows the cell
  // Types into the cell and leaves the focus there, so the new value lives only in the widget when
  // the step runs.
  std::function<void(TfrmNorvoConfig&)> type;
  // Read once before the step, to prove the typing reached the cell, and again after any step that
  // leaves the window open.
  std::function<QString(TfrmNorvoConfig&)> shown;
  // Gives "(none)" rather than failing when the feed has no such entry, so a lost entry fails the
  // comparison with typed.
  std::function<std::string(const TFeedConfig&)> stored;
  std::string typed;
};

// The ways on from the editor, each taking the cell as it is.
struct Step {
  const char* name;
  std::function<void()> run;
  std::vector<std::string> asked;  // the questions, in order
  bool written;                    // the file holds the value afterwards
  bool applied;                    // the feed holds the value afterwards (else the editor still shows it)
};

class OpenCellTest : public testing::WindowTest {
 protected:
  // Feeds are added in this order: 0 Stock, 1 Columns, 2 Other. Cells edit feeds 0 and 1, and
  // "choosing another feed" clicks 2, which no cell touches.
  void WriteFeeds() {
    TConfig config;
    TFeedConfig& stock = config.AddFeed();
    stock.Description = "Stock";
    stock.Tablename = "Inventory";
    stock.Attributes.Add("ALU", "CODE", 3);
    TFeedConfig& sql = config.AddFeed();
    sql.Description = "Columns";
    sql.Tablename = "Custom SQL";
    sql.CustomSQL = "select 1 as A";
    sql.CustomColumns.Add("A", "OLD");
    TFeedConfig& other = config.AddFeed();
    other.Description = "Other";
    other.Tablename = "Inventory";
    WriteConfig(config);
  }
};

TFeedAttributePanel* AttributeRow(TfrmNorvoConfig& w, const std::string& name) {
  return w.FindAttributePanel(w.grdInventoryAttributes, name);
}

// Scans the attributes for the first one with the name. It returns the order as decimal text when
// order is true (7 gives "7") and the alias otherwise.
std::string AttributeOf(const TFeedConfig& f, const std::string& name, bool order) {
  for (const auto& a : f.Attributes)
    if (a->AttributeName == name) return order ? std::to_string(a->AttributeOrder) : a->AttributeAlias;
  return "(none)";
}

TEST_F(OpenCellTest, EveryStepOnTakesTheCellBeingEdited) {
  const std::vector<Cell> cells = {
      {"attribute alias", 0,
       [](TfrmNorvoConfig& w) {
         w.pcFeedConfig->setCurrentWidget(w.pgAttributes);
         QLineEdit* edit = AttributeRow(w, "ALU")->edit;
         edit->setFocus();
         // Selecting the whole text first makes the typed "NEWCODE" replace "CODE" instead of
         // being appended to it.
         edit->selectAll();
         QTest::keyClicks(edit, "NEWCODE");
       },
       [](TfrmNorvoConfig& w) { return AttributeRow(w, "ALU")->edit->text(); },
       [](const TFeedConfig& f) { return AttributeOf(f, "ALU", false); }, "NEWCODE"},
      {"attribute order", 0,
       [](TfrmNorvoConfig& w) {
         w.pcFeedConfig->setCurrentWidget(w.pgAttributes);
         QSpinBox* spin = AttributeRow(w, "Active")->spin;
         spin->setFocus();
         spin->selectAll();
         QTest::keyClicks(spin, "7");
       },
       [](TfrmNorvoConfig& w) { return AttributeRow(w, "Active")->spin->text(); },
       [](const TFeedConfig& f) { return AttributeOf(f, "Active", true); }, "7"},
      {"column alias", 1,
       [](TfrmNorvoConfig& w) {
         w.pcFeedConfig->setCurrentWidget(w.pgCustom);
         QTableWidget* grid = w.grdCustomColumnAliases;
         // Lets the newly shown page lay out, so visualRect gives the cell's real place.
         QApplication::processEvents();
         const QRect cell = grid->visualRect(grid->model()->index(0, 1));
         // The first click selects the cell and the double click opens its editor, which then
         // holds the focus.
         QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
         QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
         QWidget* editor = QApplication::focusWidget();
         ASSERT_TRUE(editor && grid->viewport()->isAncestorOf(editor));
         // Ctrl+A selects "OLD", so the typed alias replaces it.
         QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
         QTest::keyClicks(editor, "NEWALIAS");
       },
       [](TfrmNorvoConfig& w) {
         auto* editor = qobject_cast<QLineEdit*>(w.grdCustomColumnAliases->indexWidget(
             w.grdCustomColumnAliases->model()->index(0, 1)));
         // Reads a line edit set on the cell when there is one, otherwise the item's own text.
         return editor ? editor->text() : w.grdCustomColumnAliases->item(0, 1)->text();
       },
       [](const TFeedConfig& f) { return f.CustomColumns.Count() ? f.CustomColumns[0].Alias : "(none)"; },
       "NEWALIAS"},
      {"store client ID", 0,
       [](TfrmNorvoConfig& w) {
         w.pcFeedConfig->setCurrentWidget(w.pgFeedInventories);
         QLineEdit* edit = static_cast<TClientIDPanel*>(w.grdClientIDs->GetPanel(0))->edtClientID;
         edit->setFocus();
         // Nothing is selected first, so the assertion on the shown text holds only if the edit
         // starts empty.
         QTest::keyClicks(edit, "C-77");
       },
       [](TfrmNorvoConfig& w) {
         return static_cast<TClientIDPanel*>(w.grdClientIDs->GetPanel(0))->edtClientID->text();
       },
       [](const TFeedConfig& f) { return f.ClientIDs.Count() ? f.ClientIDs.ValueFromIndex(0) : "(none)"; }, "C-77"},
  };
  // Each lambda calls w() when it runs, so it acts on the window opened in that iteration.
  const std::vector<Step> steps = {
      {"Save Feed Changes", [&] { Click(w().btnSaveFeedEdits); }, {}, false, true},
      {"Write Config To Disk",
       [&] {
         // The answer is queued before the click because the click brings up the modal question.
         boxes_.Answer(QMessageBox::Yes);
         Click(w().btnSave);
       },
       {"Save changes to feed?"}, true, true},
      {"Add",
       [&] {
         boxes_.Answer(QMessageBox::Yes);
         Click(w().btnAddFeed);
       },
       {"Save changes to feed?"}, false, true},
      {"choosing another feed",
       [&] {
         boxes_.Answer(QMessageBox::Yes);
         // Answering Yes to the question about the shown feed's changes applies them before feed 2
         // is shown.
         ClickFeed(2);
       },
       {"Save changes to feed?"}, false, true},
      {"Close",
       [&] {
         // Refusing to exit keeps the window and the unsaved cell, which the else branch below
         // checks.
         boxes_.Answer(QMessageBox::No);
         Click(w().btnCancel);
       },
       {"Exit and lose feed changes?"}, false, false},
      {"the window's close box",
       [&] {
         boxes_.Answer(QMessageBox::No);
         w().close();
         // Lets the close event and its question be handled before the checks run.
         QApplication::processEvents();
       },
       {"Exit and lose feed changes?"}, false, false},
  };
  // Every cell meets every step: 4 cells by 6 steps make 24 runs.
  for (const Cell& cell : cells) {
    for (const Step& step : steps) {
      SCOPED_TRACE(std::string(cell.name) + ", then " + step.name);
      // Each run starts from a fresh file and window, so no earlier run's value can satisfy a
      // check.
      WriteFeeds();
      Open();
      ClickFeed(cell.feed);
      cell.type(w());
      QApplication::processEvents();
      ASSERT_EQ(cell.shown(w()).toStdString(), cell.typed);
      // Clears earlier messages, so that only the step's questions are compared with asked.
      boxes_.Clear();
      step.run();
      EXPECT_EQ(boxes_.Texts(), step.asked);
      const TFeedConfig& feed = w().Config().Feeds[cell.feed];
      if (step.applied) {
        EXPECT_EQ(cell.stored(feed), cell.typed);
        if (step.written) {
          // Only steps that write compare against the file read back through Saved().
          EXPECT_EQ(cell.stored(Saved()->Feeds[cell.feed]), cell.typed);
        }
      } else {
        // Still open and still showing what was typed, kept for the next step.
        EXPECT_TRUE(w().isVisible());
        EXPECT_TRUE(w().FeedModified);
        EXPECT_EQ(cell.shown(w()).toStdString(), cell.typed);
        // Applying now must still take the value from the cell that was never left.
        Click(w().btnSaveFeedEdits);
        EXPECT_EQ(cell.stored(w().Config().Feeds[cell.feed]), cell.typed);
      }
      // Drops any unused answers, so they cannot answer a box in the next run.
      boxes_.DropAnswers();
      window_.reset();
      std::filesystem::remove(configPath_);
    }
  }
}

}  // namespace
}  // namespace norvo
