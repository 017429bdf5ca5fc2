#pragma once
// Which feeds a scheduler tick runs: run immediately, every N minutes outside the sleep window,
// or at the time slots of the weekday. Pure functions of the configuration and the clock.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "connector/config_model.h"
#include "foundation/date_time.h"

namespace norvo {

// How far a tick looks ahead: a slot that falls within the next five seconds is due now.
constexpr double LookAheadDays = 5.0 / 86400.0;

// Whole minutes from AFrom to ATo (counted in milliseconds, so 16:00 minutes are 16, not 15).
long long WholeMinutesBetween(TDateTime AFrom, TDateTime ATo);

// True when the time of day of ANow lies in the sleep window of the configuration: b < t < e, or,
// when the window wraps midnight (e < b), t > b or t < e. A begin of -1 means no window.
bool InSleepWindow(TDateTime ASleepBegin, TDateTime ASleepEnd, TDateTime ANow);

// An interval feed is due when its interval is smaller than the whole minutes since its last
// run, and the time is not in the sleep window.
bool IntervalFeedDue(int AScanInterval, TDateTime ALastRun, TDateTime ANow, TDateTime ASleepBegin,
                     TDateTime ASleepEnd);

// The earliest weekday slot whose full date-time D satisfies AAfter < D <= AUpTo (the previous
// tick's look-ahead limit and the current one), or nothing. Slots of every day the range touches
// count, so no slot is skipped around midnight or after a long tick.
std::optional<TDateTime> FirstDueSlot(const TSchedDays& ADays, TDateTime AAfter, TDateTime AUpTo);

enum class TDueReason { RunImmediate, TimeSlot, Interval };

struct TEligibleFeed {
  TDateTime Key;  // run order: run-immediately ANow + 1 s, interval ANow, slot its date-time
  TDueReason Reason;
  TFeedConfig* Feed;
};

// When an interval feed's run failed (its last run stays where it was, so its rows go again), it
// is tried again after a back-off: one minute after the first failed attempt, then twice as long
// after each further one, never longer than its interval. The failed attempts by feed identity.
struct TFailedAttempt {
  TDateTime At = 0;   // the last failed attempt
  int Failures = 0;   // failed attempts in a row
  // The run itself completed but its last-run could not be saved: the file still says the feed
  // is due (its old last-run, its run-immediately flag), so it waits out the back-off whatever
  // its schedule.
  bool LastRunNotSaved = false;
};
using TFailedAttempts = std::map<std::string, TFailedAttempt>;
// The back-off after AFailures failed attempts in a row of a feed with the interval AScanInterval
// (minutes): 1, 2, 4, ... minutes, at most the interval (and at least one minute).
long long RetryDelayMinutes(int AFailures, int AScanInterval);
// When the next attempt of a feed with that failure record and interval comes.
TDateTime NextAttemptAt(const TFailedAttempt& AAttempt, int AScanInterval);
// What identifies a feed from one reload of the configuration to the next.
std::string FeedIdentity(const TFeedConfig& AFeed);

// The due feeds among the enabled feeds of AConfig in configuration order, sorted by key (stable,
// so equal keys keep configuration order). APreviousLimit is the look-ahead limit of the last
// tick that ran its feeds; the current limit is ANow plus the look-ahead. Changes nothing in the
// configuration: a run-immediately flag is cleared by the scheduler when the feed actually runs.
std::vector<TEligibleFeed> CollectDueFeeds(TConfig& AConfig, TDateTime ANow, TDateTime APreviousLimit,
                                           const TFailedAttempts* AFailedAttempts = nullptr);

}  // namespace norvo
