// The times of the file are shown and written again as they were written, though the file
// keeps them as fractions of a day a hair below the exact value.
#include "connector/config_model.h"
#include "foundation/date_time.h"
#include "support/window_test.h"
#include "testsupport/server_process.h"

namespace norvo {
namespace {

class TimeReadBackTest : public testing::WindowTest {};

TEST_F(TimeReadBackTest, TimesOfTheFileAreShownAndWrittenAsWritten) {
  TConfig config;
  config.SleepBegin = EncodeTime(6, 30, 0, 0);  // "0.270833"
  config.SleepEnd = EncodeTime(1, 10, 0, 0);    // "0.048611"
  TFeedConfig& f = config.AddFeed();
  f.Description = "Timed";
  f.SchedType = stTimes;
  f.Days[1][0] = EncodeTime(6, 30, 0, 0);
  f.Days[1][1] = EncodeTime(1, 10, 0, 0);
  WriteConfig(config);
  // Weekday times with six decimals, as a file written by hand or by an older writer has them.
  std::string text = testing::ReadWholeFile(configPath_);
  for (const std::string nine : {"0.270833333", "0.048611111"}) {
    const auto at = text.find(nine);
    ASSERT_NE(at, std::string::npos) << nine;
    text.erase(at + 8, 3);
  }
  ASSERT_NE(text.find("sleepbegin=\"0.270833\""), std::string::npos);
  ASSERT_NE(text.find("day1=\"0.270833;0.048611;\""), std::string::npos);
  std::ofstream(configPath_, std::ios::binary | std::ios::trunc) << text;

  Open();
  ShowTab(w().pcPages, w().pgAdvanced);
  EXPECT_EQ(w().edtSleepBegin->text().toStdString(), "06:30 AM");
  EXPECT_EQ(w().edtSleepEnd->text().toStdString(), "01:10 AM");
  testing::Screenshot(&w(), "time_read_back_sleep_window");
  ShowTab(w().pcPages, w().Feeds);
  ClickFeed(0);
  ShowTab(w().pcFeedConfig, w().pgSchedule);
  EXPECT_EQ(w().TimeEdits[1][0]->text().toStdString(), "06:30 AM");
  EXPECT_EQ(w().TimeEdits[1][1]->text().toStdString(), "01:10 AM");
  testing::Screenshot(&w(), "time_read_back_schedule");

  // A write of another setting keeps the times as they were written.
  ShowTab(w().pcPages, w().pgAdvanced);
  w().spnLoggingLevel->setFocus();
  w().spnLoggingLevel->selectAll();
  QTest::keyClicks(w().spnLoggingLevel, "5");
  Click(w().btnSave);
  auto saved = Saved();
  EXPECT_EQ(saved->LogLevel, 5);
  EXPECT_EQ(FormatDateTime("hh:nn:ss", saved->SleepBegin), "06:30:00");
  EXPECT_EQ(FormatDateTime("hh:nn:ss", saved->SleepEnd), "01:10:00");
  EXPECT_EQ(FormatDateTime("hh:nn:ss", saved->Feeds[0].Days[1][0]), "06:30:00");
  EXPECT_EQ(FormatDateTime("hh:nn:ss", saved->Feeds[0].Days[1][1]), "01:10:00");
  EXPECT_NE(testing::ReadWholeFile(configPath_).find("sleepbegin=\"0.270833\""), std::string::npos);
}

// What the sleep edits show for the file's window, and a write of another setting keeps the
// window to the second: a window of 24 seconds stays one; a negative time shows the time of day
// the service holds back at; an end of -1 beside a begin is midnight, as the service takes it.
TEST_F(TimeReadBackTest, ASleepWindowTheUserLeftIsWrittenAsTheFileHadIt) {
  struct Case {
    TDateTime begin, end;
    const char* shownBegin;
    const char* shownEnd;
  } cases[] = {
      {EncodeTime(12, 0, 0, 0), EncodeTime(12, 0, 24, 0), "12:00 PM", "12:00 PM"},
      {-0.25, -0.3, "06:00 AM", "07:12 AM"},
      {EncodeTime(22, 0, 0, 0), -1, "10:00 PM", "12:00 AM"},
      {-1, EncodeTime(6, 0, 0, 0), "", ""},
  };
  int level = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.shownBegin) + " - " + c.shownEnd);
    TConfig config;
    config.SleepBegin = c.begin;
    config.SleepEnd = c.end;
    WriteConfig(config);
    const auto written = Saved();
    Open();
    ShowTab(w().pcPages, w().pgAdvanced);
    EXPECT_EQ(w().edtSleepBegin->text().toStdString(), c.shownBegin);
    EXPECT_EQ(w().edtSleepEnd->text().toStdString(), c.shownEnd);
    if (c.end == -1) testing::Screenshot(&w(), "sleep_window_until_midnight");
    ++level;
    w().spnLoggingLevel->setFocus();
    w().spnLoggingLevel->selectAll();
    QTest::keyClicks(w().spnLoggingLevel, std::to_string(level).c_str());
    Click(w().btnSave);
    const auto saved = Saved();
    EXPECT_EQ(saved->LogLevel, level);
    EXPECT_EQ(saved->SleepBegin, written->SleepBegin);
    EXPECT_EQ(saved->SleepEnd, written->SleepEnd);
  }
}

// Weekday slots the user left keep their value to the second, beside a slot the user typed: a
// slot at 23:59:59.5 or later shows and stays on its day; a negative time shows the time of day
// the service runs it at; a slot at or below -1 is empty to the service and shows empty.
TEST_F(TimeReadBackTest, WeekdaySlotsTheUserLeftAreWrittenAsTheFileHadThem) {
  TConfig config;
  TFeedConfig& f = config.AddFeed();
  f.Description = "Timed";
  f.Tablename = "Inventory";
  f.SchedType = stTimes;
  const std::vector<std::pair<TDateTime, const char*>> monday = {
      {EncodeTime(6, 30, 5, 0), "06:30 AM"}, {0.999995, "11:59 PM"}, {-0.25, "06:00 AM"}, {-1.5, ""}};
  for (std::size_t s = 0; s < monday.size(); ++s) f.Days[1][s] = monday[s].first;
  WriteConfig(config);
  const auto written = Saved();
  Open();
  ClickFeed(0);
  ShowTab(w().pcFeedConfig, w().pgSchedule);
  for (std::size_t s = 0; s < monday.size(); ++s)
    EXPECT_EQ(w().TimeEdits[1][s]->text().toStdString(), monday[s].second) << "Monday slot " << s;
  testing::Screenshot(&w(), "schedule_times_as_written");
  Type(w().TimeEdits[5][0], "8:00");
  Click(w().btnSaveFeedEdits);
  Click(w().btnSave);
  const auto saved = Saved();
  const TFeedConfig& back = saved->Feeds[0];
  for (std::size_t s = 0; s < monday.size(); ++s)
    EXPECT_EQ(back.Days[1][s], written->Feeds[0].Days[1][s]) << "Monday slot " << s;
  EXPECT_EQ(FormatDateTime("hh:nn:ss", back.Days[1][0]), "06:30:05");
  EXPECT_EQ(FormatDateTime("mm/dd/yyyy hh:nn:ss", back.Days[1][1]), "12/30/1899 23:59:59");
  EXPECT_EQ(FormatDateTime("hh:nn:ss", back.Days[5][0]), "08:00:00");
}

}  // namespace
}  // namespace norvo
