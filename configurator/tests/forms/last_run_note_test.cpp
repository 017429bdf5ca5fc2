// A last run the two edits cannot show (before 12/30/1899, or a text that is no date and time)
// is shown as such, never as the date and time of the feed shown before it.
#include <QDateEdit>
#include <QLabel>
#include <QTimeEdit>

#include "connector/config_model.h"
#include "foundation/date_time.h"
#include "support/window_test.h"
#include "testsupport/server_process.h"

namespace norvo {
namespace {

class LastRunNoteTest : public testing::WindowTest {
 protected:
  QLabel* Note() { return w().findChild<QLabel*>("lblLastRunNote"); }
};

TEST_F(LastRunNoteTest, ALastRunTheEditsCannotShowIsShownAsSuch) {
  TConfig config;
  for (const char* name : {"Shown", "Early", "Unreadable"}) {
    TFeedConfig& f = config.AddFeed();
    f.Description = name;
    f.Tablename = "Inventory";
    f.LastRun = EncodeDateTime(2024, 3, 4, 13, 5, 9, 0);
  }
  WriteConfig(config);
  // The file as a hand or another program wrote it: a date before 12/30/1899, and no date.
  std::string text = testing::ReadWholeFile(configPath_);
  for (const char* lastRun : {"12/29/1899 06:00:00", "yesterday"}) {
    const auto at = text.find("lastrun=\"03/04/2024 13:05:09\"", text.find("lastrun=\"03/04/2024 13:05:09\"") + 1);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, std::string("lastrun=\"03/04/2024 13:05:09\"").size(), std::string("lastrun=\"") + lastRun + "\"");
  }
  std::ofstream(configPath_, std::ios::binary | std::ios::trunc) << text;

  Open();
  struct Case {
    int row;
    QDate date;
    QTime time;
    const char* note;  // the start of the note; nullptr: none
  } cases[] = {
      {0, QDate(2024, 3, 4), QTime(13, 5, 9), nullptr},
      {1, QDate(1899, 12, 30), QTime(0, 0),
       "The file's last run, 12/29/1899 06:00:00, is before 12/30/1899 and cannot be shown here."},
      {0, QDate(2024, 3, 4), QTime(13, 5, 9), nullptr},
      {2, QDate(1899, 12, 30), QTime(0, 0),
       "The file's last run \"yesterday\" is no date and time (mm/dd/yyyy hh:nn:ss): the service reads it as "
       "12/30/1899 12:00:00 AM."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    ClickFeed(c.row);
    ShowTab(w().pcFeedConfig, w().pgFlags);
    EXPECT_EQ(w().edtDescription->text(), w().grdFeeds->item(c.row, 0)->text());
    EXPECT_EQ(w().edtLastRunDate->date(), c.date);
    EXPECT_EQ(w().edtLastRunTime->time(), c.time);
    ASSERT_NE(Note(), nullptr);
    EXPECT_EQ(Note()->isVisible(), c.note != nullptr);
    if (c.note) {
      EXPECT_EQ(Note()->text().toStdString().rfind(c.note, 0), 0u) << Note()->text().toStdString();
      testing::Screenshot(&w(), "last_run_note_" + std::to_string(c.row));
    }
  }

  // Saved without a touch, the early last run stays as the file has it; the unreadable one is
  // written as what it reads as.
  ClickFeed(1);
  Click(w().btnSave);
  EXPECT_EQ(FormatDateTime("mm/dd/yyyy hh:nn:ss", Saved()->Feeds[1].LastRun), "12/29/1899 06:00:00");
  EXPECT_EQ(Saved()->Feeds[0].LastRun, EncodeDateTime(2024, 3, 4, 13, 5, 9, 0));

  // A time typed over the early last run goes with the date the edit shows, not another feed's.
  ClickFeed(0);
  ClickFeed(1);
  ShowTab(w().pcFeedConfig, w().pgFlags);
  w().edtLastRunTime->setFocus();
  ASSERT_TRUE(testing::WaitUntil([&] { return w().edtLastRunTime->currentSection() == QDateTimeEdit::HourSection; }));
  QTest::keyClicks(w().edtLastRunTime, "07");
  EXPECT_EQ(w().edtLastRunTime->time(), QTime(7, 0));
  EXPECT_FALSE(Note()->isVisible());
  Click(w().btnSaveFeedEdits);
  Click(w().btnSave);
  EXPECT_EQ(FormatDateTime("mm/dd/yyyy hh:nn:ss", Saved()->Feeds[1].LastRun), "12/30/1899 07:00:00");
}

}  // namespace
}  // namespace norvo
