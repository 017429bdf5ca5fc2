// The feed list and the feed editor as a user meets them: the list's rows and highlight, what the
// editor says about a feed the service will not run, and the controls that must not move or
// carry over.
#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>

#include "connector/config_model.h"
#include "support/window_test.h"

namespace norvo {
namespace {

using testing::Screenshot;

// Fixture helpers that read the feed grid and the loaded configuration of the window under test,
// so each test can compare the highlight and row layout with the feed being edited.
class FeedListAndEditorTest : public testing::WindowTest {
 protected:
  // The rows of the feed list that show whole.
  int VisibleFeedRows() const {
    QTableWidget* grid = window_->grdFeeds;
    // Integer division counts only rows that fit completely; a viewport 250 high with 30-high
    // sections gives 8, and the partly shown ninth row is not counted.
    return grid->viewport()->height() / grid->verticalHeader()->defaultSectionSize();
  }
  // Finds the feed by pointer identity, not by its values, so two feeds with equal fields still
  // map to their own rows.
  int RowOf(const TFeedConfig* feed) const {
    for (int i = 0; i < window_->Config().Feeds.Count(); ++i)
      if (window_->Config().Feeds.Items(i) == feed) return i;
    // Returned when the feed is null or not in the configuration, for example a feed that has been
    // added but not saved yet.
    return -1;
  }
};

TEST_F(FeedListAndEditorTest, TheListShowsEightRowsAtLeastAndGrowsWithTheWindow) {
  WriteFeeds(12);
  Open();
  w().resize(w().minimumSize());
  ClickFeed(0);
  QApplication::processEvents();
  Screenshot(&w(), "feed_list_minimum_size");
  // Kept so the larger window can be checked against the minimum instead of against a fixed
  // number.
  const int atMinimum = VisibleFeedRows();
  EXPECT_GE(atMinimum, 8);
  w().resize(1000, 1100);
  QApplication::processEvents();
  Screenshot(&w(), "feed_list_large_window");
  EXPECT_GT(VisibleFeedRows(), atMinimum);
}

TEST_F(FeedListAndEditorTest, TheHighlightedRowIsTheFeedBeingEdited) {
  WriteFeeds(3);
  Open();
  struct Step {
    const char* action;
    std::function<void()> run;
  };
  // The steps run in order and each one builds on the state the one before it left, so reordering
  // them changes what is being checked.
  const Step steps[] = {
      {"click the second feed", [&] { ClickFeed(1); }},
      {"add a feed", [&] { Click(w().btnAddFeed); }},
      {"save the new feed",
       [&] {
         Type(w().edtDescription, "New");
         Click(w().btnSaveFeedEdits);
       }},
      {"click the first feed", [&] { ClickFeed(0); }},
      {"save its changes",
       [&] {
         Type(w().edtDescription, "First changed");
         Click(w().btnSaveFeedEdits);
       }},
      {"discard", [&] { Click(w().btnCancelFeedEdits); }},
      {"click the third feed and delete it",
       [&] {
         ClickFeed(2);
         // The Yes answer is set before the click, so that it is already in place if the click
         // raises a message box.
         boxes_.Answer(QMessageBox::Yes);
         Click(w().BitBtn1);
       }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.action);
    step.run();
    const int row = RowOf(w().CurrentFeed);
    // A feed missing from the list must leave no row highlighted at all, rather than leaving the
    // last clicked row highlighted.
    EXPECT_EQ(Highlighted(), row >= 0 ? std::vector<int>{row} : std::vector<int>{});
  }
  EXPECT_EQ(w().Config().Feeds.Count(), 3);
  // Three feeds plus the new one make four; deleting the third leaves three, which moves "New"
  // from row 3 to row 2.
  EXPECT_EQ(w().grdFeeds->item(3 - 1, 0)->text(), "New");
}

TEST_F(FeedListAndEditorTest, AFeedTheServiceWillNotRunSaysSoAndKeepsItsValues) {
  TConfig config;
  TFeedConfig& odd = config.AddFeed();
  odd.Description = "Odd values";
  odd.Tablename = "Inventory";
  // These format and schedule values are ones the editor is expected to show as unknown: no format
  // is selected and no schedule option is checked.
  odd.Format = static_cast<TExportFormatType>(7);
  odd.SchedType = static_cast<TSchedType>(5);
  TFeedConfig& orders = config.AddFeed();
  orders.Description = "Orders";
  orders.Tablename = "Sales Order";
  TFeedConfig& plain = config.AddFeed();
  plain.Description = "Plain";
  plain.Tablename = "Inventory";
  WriteConfig(config);
  Open();
  const QLabel* warning = w().findChild<QLabel*>("lblFeedWarning");
  ASSERT_NE(warning, nullptr);

  ClickFeed(0);
  EXPECT_TRUE(warning->isVisible());
  EXPECT_TRUE(warning->text().contains("output format 7")) << warning->text().toStdString();
  EXPECT_TRUE(warning->text().contains("schedule type 5")) << warning->text().toStdString();
  EXPECT_TRUE(warning->text().contains("will not run this feed")) << warning->text().toStdString();
  EXPECT_EQ(w().cbFormat->currentIndex(), -1);
  EXPECT_FALSE(w().rbIntervals->isChecked() || w().rbTimes->isChecked());
  Screenshot(&w(), "feed_unknown_format_and_schedule");
  Type(w().edtDescription, "Odd values kept");
  Click(w().btnSaveFeedEdits);
  // Saving writes the configuration out, so the checks below prove that the unshown values survive
  // an edit of another field.
  Click(w().btnSave);
  EXPECT_EQ(Saved()->Feeds[0].Format, 7);
  EXPECT_EQ(Saved()->Feeds[0].SchedType, 5);
  EXPECT_EQ(Saved()->Feeds[0].Description, "Odd values kept");

  ClickFeed(1);
  EXPECT_TRUE(warning->isVisible());
  EXPECT_TRUE(warning->text().contains("no export for the dataset \"Sales Order\"")) << warning->text().toStdString();
  Screenshot(&w(), "feed_orders_dataset");
  ClickFeed(2);
  // The plain feed shows that the warning hides again instead of staying visible after it has been
  // shown for an earlier feed.
  EXPECT_FALSE(warning->isVisible()) << warning->text().toStdString();
}

// A new feed came from no file: it shows no warning about what a file gave it; once saved without
// a dataset, it says it has none.
TEST_F(FeedListAndEditorTest, ANewFeedShowsNoWarningUntilItIsSaved) {
  WriteFeeds(1);
  Open();
  const QLabel* warning = w().findChild<QLabel*>("lblFeedWarning");
  ASSERT_NE(warning, nullptr);
  Click(w().btnAddFeed);
  EXPECT_FALSE(warning->isVisible()) << warning->text().toStdString();
  Screenshot(&w(), "feed_new_blank_no_warning");
  Type(w().edtDescription, "New feed");
  EXPECT_FALSE(warning->isVisible()) << warning->text().toStdString();
  Click(w().btnSaveFeedEdits);
  // Asserted so that the warning checks below refer to the saved feed and not to a failed save.
  ASSERT_EQ(w().Config().Feeds.Count(), 2);
  EXPECT_TRUE(warning->isVisible());
  EXPECT_EQ(warning->text().toStdString(), "This feed has no dataset: the service will not run it. Choose a dataset.");
  Screenshot(&w(), "feed_new_saved_without_dataset");
}

TEST_F(FeedListAndEditorTest, ChoosingAFormatMovesNothingBelowIt) {
  WriteFeeds(1);
  Open();
  ClickFeed(0);
  std::vector<int> positions;
  for (int format = 0; format < w().cbFormat->count(); ++format) {
    w().cbFormat->setFocus();
    w().cbFormat->setCurrentIndex(format);
    // Calling setCurrentIndex alone does not emit activated, so the signal is sent by hand, as a
    // user's choice would send it.
    emit w().cbFormat->activated(format);
    QApplication::processEvents();
    // The y position of the chunk control in window coordinates; every format must give the same
    // value as the first one.
    positions.push_back(w().cbChunkExport->mapTo(&w(), QPoint(0, 0)).y());
    Screenshot(&w(), "feed_format_" + w().cbFormat->currentText().toStdString());
  }
  for (std::size_t i = 1; i < positions.size(); ++i) EXPECT_EQ(positions[i], positions[0]) << i;
}

TEST_F(FeedListAndEditorTest, HeadersCarryNothingOverToTheNextFeed) {
  WriteFeeds(2);
  Open();
  ClickFeed(0);
  ShowTab(w().pcFeedConfig, w().pgEndPoint);
  w().mmoRESTHeaders->setFocus();
  QTest::keyClicks(w().mmoRESTHeaders, "X-Token=abc");
  // No is set as the answer to a box raised when switching feeds, so the typed header is not kept
  // and must not appear in the second feed.
  boxes_.Answer(QMessageBox::No);
  ClickFeed(1);
  EXPECT_EQ(w().mmoRESTHeaders->toPlainText(), "");
}

TEST_F(FeedListAndEditorTest, TheLastRunDateTakesTypingAtOnce) {
  TConfig config;
  TFeedConfig& f = config.AddFeed();
  f.Description = "A";
  f.Tablename = "Inventory";
  f.LastRun = 45000;  // 03/15/2023
  WriteConfig(config);
  Open();
  ClickFeed(0);
  QDateEdit* date = w().edtLastRunDate;
  // Into the box by keyboard, then digits: the month and day are typed over.
  w().edtFileNameSpec->setFocus();
  // Two backward tabs from the file name field are expected to land on the date box; the assertion
  // below stops the test if focus went elsewhere.
  QTest::keyClick(&w(), Qt::Key_Backtab);
  QTest::keyClick(&w(), Qt::Key_Backtab);
  QApplication::processEvents();
  ASSERT_TRUE(date->hasFocus() || w().focusWidget() == date) << (w().focusWidget() ? w().focusWidget()->objectName().toStdString() : "");
  QTest::keyClicks(date, "07");
  QApplication::processEvents();
  // Only the month changes from what was typed; the day and the year keep their loaded values.
  EXPECT_EQ(date->date(), QDate(2023, 7, 15)) << date->text().toStdString();
  // Typing alone, with no save, must mark the feed as modified.
  EXPECT_TRUE(w().FeedModified);
}

}  // namespace
}  // namespace norvo
