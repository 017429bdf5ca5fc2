/*
 * Decides which feeds a tick runs, comparing TDateTime day fractions as whole milliseconds rounded
 * with llround. CollectDueFeeds walks the enabled feeds and picks run-immediately feeds,
 * weekday-slot feeds through FirstDueSlot and interval feeds through IntervalFeedDue. It skips
 * feeds still backing off, which NextAttemptAt and RetryDelayMinutes decide from failure records
 * looked up by FeedIdentity. It then sorts the picks by run key; no state is kept between calls.
 */
#include "service/due_feeds.h"

#include <algorithm>
#include <cmath>

namespace norvo {

namespace {

constexpr double MsPerDay = 86400000.0;

long long ToMs(TDateTime AValue) { return std::llround(static_cast<double>(AValue) * MsPerDay); }

// Time of day in milliseconds (0 .. 86399999) of a date-time value, as the window and the log show
// it: a negative value's fraction counts from midnight as a positive one's does (-0.25 is 06:00).
long long TimeOfDayMs(TDateTime AValue) { return std::llround(static_cast<double>(TimeOf(AValue)) * MsPerDay); }

}  // namespace

long long WholeMinutesBetween(TDateTime AFrom, TDateTime ATo) {
  const long long diff = ToMs(ATo) - ToMs(AFrom);
  // Integer part, towards zero, as the minutes since a last run in the future are negative.
  return diff / 60000LL;
}

bool InSleepWindow(TDateTime ASleepBegin, TDateTime ASleepEnd, TDateTime ANow) {
  // Tested on the raw value before any time-of-day conversion; only exactly -1.0 disables the
  // window.
  if (static_cast<double>(ASleepBegin) == -1.0) return false;
  const long long b = TimeOfDayMs(ASleepBegin);
  const long long e = TimeOfDayMs(ASleepEnd);
  const long long t = TimeOfDayMs(ANow);
  // Both bounds are exclusive, so equal begin and end give an empty window; wrapped, with 22:00 to
  // 06:00, 23:00 and 05:00 are inside, 06:00 is not.
  if (e >= b) return b < t && t < e;
  return t > b || t < e;
}

bool IntervalFeedDue(int AScanInterval, TDateTime ALastRun, TDateTime ANow, TDateTime ASleepBegin,
                     TDateTime ASleepEnd) {
  long long m = WholeMinutesBetween(ALastRun, ANow);
  // Example: interval 15 and 16 whole minutes since the last run is due, unless now is in the
  // sleep window, where m becomes 0 and the test below fails.
  if (AScanInterval < m && InSleepWindow(ASleepBegin, ASleepEnd, ANow)) m = 0;
  return AScanInterval < m;
}

std::optional<TDateTime> FirstDueSlot(const TSchedDays& ADays, TDateTime AAfter, TDateTime AUpTo) {
  const long long after = ToMs(AAfter);
  const long long upTo = ToMs(AUpTo);
  if (upTo <= after) return std::nullopt;
  const long long day = 86400000LL;
  // Floors rather than truncating, so -1 ms lands on day -1, not day 0.
  auto floorDiv = [](long long a, long long b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); };
  long long firstDay = floorDiv(after, day);
  const long long lastDay = floorDiv(upTo, day);
  // After a very long pause every weekday has been passed; one week of days covers all slots.
  if (lastDay - firstDay > 7) firstDay = lastDay - 7;
  std::optional<long long> best;
  for (long long d = firstDay; d <= lastDay; ++d) {
    // Day 0 of TDateTime (30 December 1899) was a Saturday; weekday index 0 is Sunday.
    const int weekday = static_cast<int>(((d + 6) % 7 + 7) % 7);
    for (int slot = 0; slot < 10; ++slot) {
      const double value = static_cast<double>(ADays[weekday][slot]);
      if (IsEmptySchedSlot(value)) continue;
      const long long at = d * day + TimeOfDayMs(TDateTime(value));
      // A slot exactly at AAfter is excluded, as the previous tick's range already held it; one
      // exactly at AUpTo is included.
      if (at > after && at <= upTo && (!best || at < *best)) best = at;
    }
  }
  if (!best) return std::nullopt;
  return TDateTime(static_cast<double>(*best) / MsPerDay);
}

long long RetryDelayMinutes(int AFailures, int AScanInterval) {
  const long long cap = std::max(1, AScanInterval);
  long long delay = 1;
  // Example: 3 failures, interval 15 doubles 1 to 2 to 4; 6 failures reach 32, cut to 15. Zero or
  // one failure gives 1.
  for (int i = 1; i < AFailures && delay < cap; ++i) delay *= 2;
  return std::min(delay, cap);
}

TDateTime NextAttemptAt(const TFailedAttempt& AAttempt, int AScanInterval) {
  // Minutes become a day fraction by dividing by 1440.
  return TDateTime(static_cast<double>(AAttempt.At) +
                   static_cast<double>(RetryDelayMinutes(AAttempt.Failures, AScanInterval)) / 1440.0);
}

std::string FeedIdentity(const TFeedConfig& AFeed) {
  // The three parts are joined with the unit separator character.
  return AFeed.Tablename + '\x1f' + AFeed.Description + '\x1f' + AFeed.ClientIDs.DelimitedText();
}

std::vector<TEligibleFeed> CollectDueFeeds(TConfig& AConfig, TDateTime ANow, TDateTime APreviousLimit,
                                           const TFailedAttempts* AFailedAttempts) {
  std::vector<TEligibleFeed> due;
  const TDateTime limit = TDateTime(static_cast<double>(ANow) + LookAheadDays);
  auto backingOff = [&](const TFeedConfig& AFeed, bool AOnlyUnsaved) {
    if (AFailedAttempts == nullptr) return false;
    const auto it = AFailedAttempts->find(FeedIdentity(AFeed));
    if (it == AFailedAttempts->end() || (AOnlyUnsaved && !it->second.LastRunNotSaved)) return false;
    // At exactly the next attempt time the feed is no longer backing off.
    return ToMs(ANow) < ToMs(NextAttemptAt(it->second, AFeed.ScanInterval));
  };
  for (TFeedConfig* feed = AConfig.FirstEnabledFeed(); feed != nullptr; feed = AConfig.NextEnabledFeed()) {
    if (feed->RunImmediate) {
      // Such a feed waits only when its run completed but its last-run was not saved; slot feeds
      // never wait.
      if (backingOff(*feed, true)) continue;
      // One second past now sorts it after this tick's interval feeds, keyed at now.
      due.push_back({TDateTime(static_cast<double>(ANow) + 1.0 / 86400.0), TDueReason::RunImmediate, feed});
    } else if (feed->SchedType == stTimes) {
      if (auto slot = FirstDueSlot(feed->Days, APreviousLimit, limit)) {
        due.push_back({*slot, TDueReason::TimeSlot, feed});
      }
    } else {
      if (!IntervalFeedDue(feed->ScanInterval, feed->LastRun, ANow, AConfig.SleepBegin, AConfig.SleepEnd)) continue;
      if (backingOff(*feed, false)) continue;
      due.push_back({ANow, TDueReason::Interval, feed});
    }
  }
  std::stable_sort(due.begin(), due.end(),
                   [](const TEligibleFeed& a, const TEligibleFeed& b) { return ToMs(a.Key) < ToMs(b.Key); });
  return due;
}

}  // namespace norvo
