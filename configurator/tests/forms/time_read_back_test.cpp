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

}  // namespace
}  // namespace norvo
