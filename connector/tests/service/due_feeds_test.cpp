#include "service/due_feeds.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>

#include "foundation/log_routines.h"
#include "testsupport/log_capture.h"

namespace norvo {
namespace {

// A local date-time as the days since 30 December 1899 (the weekday of 9 March 2024 is Saturday).
TDateTime At(int y, unsigned m, unsigned d, int hh, int nn, int ss) {
  using namespace std::chrono;
  const auto days = (sys_days{year{y} / month{m} / day{d}} - sys_days{year{1899} / December / 30}).count();
  return static_cast<double>(days) + (hh * 3600 + nn * 60 + ss) / 86400.0;
}
TDateTime TimeOfDay(int hh, int nn, int ss = 0) { return (hh * 3600 + nn * 60 + ss) / 86400.0; }
TDateTime Plus(TDateTime t, int seconds) { return t + seconds / 86400.0; }
long long Ms(TDateTime t) { return std::llround(t * 86400000.0); }

TEST(DueFeeds, IntervalCountsWholeMinutesSinceTheLastRun) {
  const TDateTime now = At(2024, 3, 9, 14, 0, 0);
  struct Case {
    int seconds_since_last_run;
    bool due;
  } cases[] = {{15 * 60 + 30, false}, {16 * 60, true}, {16 * 60 + 30, true}, {15 * 60 + 59, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(IntervalFeedDue(15, Plus(now, -c.seconds_since_last_run), now, -1, 0), c.due)
        << c.seconds_since_last_run << " s since the last run";
  }
  EXPECT_TRUE(IntervalFeedDue(15, 0, now, -1, 0)) << "a feed that never ran";
  EXPECT_FALSE(IntervalFeedDue(0, now, now, -1, 0)) << "0 is not smaller than 0 minutes";
}

TEST(DueFeeds, SleepWindowHoldsIntervalFeedsBack) {
  struct Case {
    TDateTime begin, end;
    int hh;
    bool held;
  } cases[] = {
      {TimeOfDay(22, 0), TimeOfDay(6, 0), 23, true},   // wraps midnight
      {TimeOfDay(22, 0), TimeOfDay(6, 0), 3, true},
      {TimeOfDay(22, 0), TimeOfDay(6, 0), 7, false},
      {TimeOfDay(1, 0), TimeOfDay(5, 0), 3, true},     // within one day
      {TimeOfDay(1, 0), TimeOfDay(5, 0), 6, false},
      {-1, TimeOfDay(23, 59), 3, false},                // no window
      {TimeOfDay(3, 0), TimeOfDay(3, 0), 3, false},     // begin equal to end holds nothing
      {TimeOfDay(3, 0), TimeOfDay(3, 0), 4, false},
  };
  for (const auto& c : cases) {
    const TDateTime now = At(2024, 3, 9, c.hh, 0, 0);
    EXPECT_EQ(InSleepWindow(c.begin, c.end, now), c.held) << c.begin << "-" << c.end << " at " << c.hh;
    EXPECT_EQ(IntervalFeedDue(15, now - 1, now, c.begin, c.end), !c.held);
  }
}

class SlotTest : public ::testing::Test {
 protected:
  void SetUp() override { days_ = EmptySchedDays(); }
  void Set(int weekday, int slot, TDateTime time) { days_[weekday][slot] = time; }
  TSchedDays days_;
};

TEST_F(SlotTest, ASlotIsDueInTheTickWhoseLookAheadFirstReachesIt) {
  Set(6, 0, TimeOfDay(8, 0));   // Saturday
  Set(6, 9, TimeOfDay(12, 0));
  // Ticks every 5 s (plus their own run time): 11:59:47, 11:59:52, 11:59:57 ...
  const TDateTime t1 = At(2024, 3, 9, 11, 59, 52), t2 = At(2024, 3, 9, 11, 59, 57);
  EXPECT_FALSE(FirstDueSlot(days_, Plus(At(2024, 3, 9, 11, 59, 47), 5), Plus(t1, 5)));
  auto due = FirstDueSlot(days_, Plus(t1, 5), Plus(t2, 5));
  ASSERT_TRUE(due);
  EXPECT_EQ(Ms(*due), Ms(At(2024, 3, 9, 12, 0, 0)));
  // The following tick does not run it again.
  EXPECT_FALSE(FirstDueSlot(days_, Plus(t2, 5), Plus(At(2024, 3, 9, 12, 0, 2), 5)));
}

TEST_F(SlotTest, ASlotIsNotSkippedWhenATickStartsJustAtItOrAfterALongRun) {
  Set(6, 0, TimeOfDay(12, 0));
  // A tick at 11:59:50 looks ahead to 11:59:55; the next one, after a long run, starts at 12:03:10.
  EXPECT_FALSE(FirstDueSlot(days_, At(2024, 3, 9, 11, 59, 50), At(2024, 3, 9, 11, 59, 55)));
  auto due = FirstDueSlot(days_, At(2024, 3, 9, 11, 59, 55), At(2024, 3, 9, 12, 3, 15));
  ASSERT_TRUE(due);
  EXPECT_EQ(Ms(*due), Ms(At(2024, 3, 9, 12, 0, 0)));
  // A limit exactly on the slot includes it; the next window then excludes it.
  EXPECT_TRUE(FirstDueSlot(days_, At(2024, 3, 9, 11, 59, 55), At(2024, 3, 9, 12, 0, 0)));
  EXPECT_FALSE(FirstDueSlot(days_, At(2024, 3, 9, 12, 0, 0), At(2024, 3, 9, 12, 0, 5)));
}

TEST_F(SlotTest, SlotsInDecreasingOrderAreAllFound) {
  Set(6, 0, TimeOfDay(18, 0));
  Set(6, 1, TimeOfDay(8, 0));
  auto due = FirstDueSlot(days_, At(2024, 3, 9, 7, 59, 57), At(2024, 3, 9, 8, 0, 2));
  ASSERT_TRUE(due);
  EXPECT_EQ(Ms(*due), Ms(At(2024, 3, 9, 8, 0, 0)));
}

TEST_F(SlotTest, SlotsAroundMidnightBelongToTheirOwnWeekday) {
  Set(6, 0, TimeOfDay(23, 59, 59));  // Saturday
  Set(0, 0, TimeOfDay(0, 0, 0));     // Sunday
  const TDateTime prev = At(2024, 3, 9, 23, 59, 58), limit = At(2024, 3, 10, 0, 0, 3);
  auto due = FirstDueSlot(days_, prev, limit);
  ASSERT_TRUE(due);
  EXPECT_EQ(Ms(*due), Ms(At(2024, 3, 9, 23, 59, 59)));
  due = FirstDueSlot(days_, At(2024, 3, 9, 23, 59, 59), limit);
  ASSERT_TRUE(due);
  EXPECT_EQ(Ms(*due), Ms(At(2024, 3, 10, 0, 0, 0)));
  // A Saturday slot is not due on a Sunday.
  EXPECT_FALSE(FirstDueSlot(days_, At(2024, 3, 10, 23, 59, 50), At(2024, 3, 11, 0, 0, 0) - 1e-9));
}

TEST_F(SlotTest, AnEmptyOrBackwardWindowHoldsNothing) {
  Set(6, 0, TimeOfDay(12, 0));
  EXPECT_FALSE(FirstDueSlot(days_, At(2024, 3, 9, 12, 0, 5), At(2024, 3, 9, 11, 0, 0)));  // clock set back
  EXPECT_FALSE(FirstDueSlot(days_, At(2024, 3, 9, 12, 0, 5), At(2024, 3, 9, 12, 0, 5)));
}

TEST_F(SlotTest, AfterAWeekOfPauseEachFeedIsDueOnce) {
  Set(2, 0, TimeOfDay(9, 0));  // Tuesday
  auto due = FirstDueSlot(days_, At(2024, 1, 1, 0, 0, 0), At(2024, 3, 9, 12, 0, 0));
  ASSERT_TRUE(due);
  EXPECT_EQ(Ms(*due), Ms(At(2024, 3, 5, 9, 0, 0)));
}

// A line of the configuration's log dump: the name padded with dots, then the value.
std::string Dotted(const std::string& AName, std::size_t AWidth, const std::string& AValue) {
  std::string line = AName;
  if (line.size() < AWidth) line.append(AWidth - line.size(), '.');
  return line + AValue;
}

// The times a file holds are scheduled at the time the log (and the window) shows for them: a
// negative time at its fraction's time of day, a slot at 23:59:59.5 or later on its own day, a
// slot at or below -1 never (the log shows it as an empty slot).
TEST(DueFeedsTimes, ATimeOfTheFileIsScheduledAtTheTimeTheLogShows) {
  struct Case {
    const char* saturday;  // the day6 text of the file
    const char* due;       // when on that Saturday the slot is due ("hh:nn:ss"); nullptr: never
    const char* logged;    // the Saturday column of the log dump
  } cases[] = {
      {"0.999995;", "23:59:59", "23:59"},
      {"0.999999999;", "23:59:59", "23:59"},
      {"-0.25;", "06:00:00", "06:00"},
      {"-0.75;", "18:00:00", "18:00"},
      {"-1.5;", nullptr, "00:00"},
      {"0.270891204;", "06:30:05", "06:30"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.saturday);
    testing::LogCapture log("DueFeedsTest");
    TConfig config;
    config.LoadFromText(std::string("<config><feeds><feed enabled=\"True\" schedtype=\"1\"><days day6=\"") +
                        c.saturday + "\"/></feed></feeds></config>");
    config.Log(*GlobalLogger);
    EXPECT_NE(log.Text().find(std::string(15, ' ') + "00:00 00:00 00:00 00:00 00:00 00:00 " + c.logged + " \r\n"),
              std::string::npos)
        << log.Text();
    // Over the whole of Saturday 9 March 2024, from Friday's last millisecond on.
    const auto due = FirstDueSlot(config.Feeds[0].Days, At(2024, 3, 9, 0, 0, 0) - 1 / 86400000.0,
                                  At(2024, 3, 10, 0, 0, 0) - 1 / 86400000.0);
    if (!c.due) {
      EXPECT_FALSE(due) << FormatDateTime("mm/dd/yyyy hh:nn:ss", *due);
      continue;
    }
    ASSERT_TRUE(due);
    EXPECT_EQ(FormatDateTime("mm/dd/yyyy hh:nn:ss", *due), std::string("03/09/2024 ") + c.due);
  }
}

TEST(DueFeedsTimes, ANegativeSleepWindowHoldsBackAtTheTimesTheLogShows) {
  testing::LogCapture log("DueFeedsTest");
  TConfig config;
  config.LoadFromText("<config sleepbegin=\"-0.25\" sleepend=\"-0.3\"><feeds/></config>");
  config.Log(*GlobalLogger);
  const std::string text = log.Text();
  EXPECT_NE(text.find(Dotted("     SleepBegin", 30, "06:00")), std::string::npos) << text;
  EXPECT_NE(text.find(Dotted("     SleepEnd", 30, "07:12")), std::string::npos) << text;
  struct Case {
    int hh, nn;
    bool held;
  } cases[] = {{5, 59, false}, {6, 30, true}, {7, 11, true}, {7, 13, false}, {18, 30, false}, {19, 0, false}};
  for (const Case& c : cases) {
    const TDateTime now = At(2024, 3, 9, c.hh, c.nn, 0);
    EXPECT_EQ(InSleepWindow(config.SleepBegin, config.SleepEnd, now), c.held) << c.hh << ":" << c.nn;
  }
}

TEST(DueFeedsCollect, PicksEnabledDueFeedsInTimeOrderAndChangesNothing) {
  TConfig config;
  config.SleepBegin = -1;
  const TDateTime now = At(2024, 3, 9, 11, 59, 57);

  TFeedConfig& immediate = config.AddFeed();
  immediate.Enabled = true;
  immediate.RunImmediate = true;
  immediate.LastRun = now;  // an interval that is not due does not matter

  TFeedConfig& slot = config.AddFeed();
  slot.Enabled = true;
  slot.SchedType = stTimes;
  slot.Days[6][3] = TimeOfDay(12, 0);

  TFeedConfig& interval = config.AddFeed();
  interval.Enabled = true;
  interval.ScanInterval = 5;
  interval.LastRun = Plus(now, -3600);

  TFeedConfig& notYet = config.AddFeed();
  notYet.Enabled = true;
  notYet.ScanInterval = 5;
  notYet.LastRun = Plus(now, -60);

  TFeedConfig& disabled = config.AddFeed();
  disabled.RunImmediate = true;

  const auto due = CollectDueFeeds(config, now, Plus(now, 0));
  ASSERT_EQ(due.size(), 3u);
  EXPECT_EQ(due[0].Feed, &interval);
  EXPECT_EQ(due[0].Reason, TDueReason::Interval);
  EXPECT_EQ(Ms(due[0].Key), Ms(now));
  EXPECT_EQ(due[1].Feed, &immediate);
  EXPECT_EQ(Ms(due[1].Key), Ms(Plus(now, 1)));
  EXPECT_EQ(due[2].Feed, &slot);
  EXPECT_EQ(Ms(due[2].Key), Ms(At(2024, 3, 9, 12, 0, 0)));
  EXPECT_TRUE(immediate.RunImmediate) << "only running the feed clears the flag";
  EXPECT_TRUE(disabled.RunImmediate);
}

TEST(DueFeedsCollect, AFailedIntervalFeedIsRetriedAfterABackOff) {
  TConfig config;
  config.SleepBegin = -1;
  const TDateTime now = At(2024, 3, 9, 12, 0, 0);
  TFeedConfig& feed = config.AddFeed();
  feed.Enabled = true;
  feed.ScanInterval = 1440;  // a daily feed
  feed.LastRun = Plus(now, -2 * 86400);  // the last successful run, two days ago
  // Failures in a row, seconds since the last failed attempt, due now?
  struct Case {
    int failures;
    int secondsAgo;
    bool due;
  } cases[] = {
      {1, 30, false}, {1, 60, true},  {2, 90, false},  {2, 120, true},  {3, 239, false},
      {3, 240, true}, {12, 86399, false}, {12, 86400, true}, {40, 86400, true},
  };
  for (const auto& c : cases) {
    TFailedAttempts failed{{FeedIdentity(feed), TFailedAttempt{Plus(now, -c.secondsAgo), c.failures}}};
    EXPECT_EQ(CollectDueFeeds(config, now, now, &failed).size(), c.due ? 1u : 0u)
        << c.failures << " failures, " << c.secondsAgo << " s ago";
  }
  TFailedAttempts none;
  EXPECT_EQ(CollectDueFeeds(config, now, now, &none).size(), 1u);
  // Asking for a run at once is not held back by a failed attempt.
  TFailedAttempts failed{{FeedIdentity(feed), TFailedAttempt{now, 1}}};
  feed.RunImmediate = true;
  EXPECT_EQ(CollectDueFeeds(config, now, now, &failed).size(), 1u);
}

TEST(DueFeedsCollect, TheBackOffDoublesUpToTheInterval) {
  EXPECT_EQ(RetryDelayMinutes(1, 15), 1);
  EXPECT_EQ(RetryDelayMinutes(2, 15), 2);
  EXPECT_EQ(RetryDelayMinutes(4, 15), 8);
  EXPECT_EQ(RetryDelayMinutes(5, 15), 15);
  EXPECT_EQ(RetryDelayMinutes(1000, 15), 15);
  EXPECT_EQ(RetryDelayMinutes(3, 0), 1);
}

TEST(DueFeedsCollect, NoEnabledFeedGivesNothing) {
  TConfig config;
  TFeedConfig& feed = config.AddFeed();
  feed.RunImmediate = true;
  EXPECT_TRUE(CollectDueFeeds(config, At(2024, 3, 9, 12, 0, 0), At(2024, 3, 9, 12, 0, 0)).empty());
}

}  // namespace
}  // namespace norvo
