#pragma once
// The time entries of the schedule page and of the sleep window: what a user may type and the
// one form they are shown in ("hh:nn AM").
#include <string>

#include "foundation/date_time.h"

namespace norvo {

// Checks and normalises a typed time. Returns true with AText set to the shown form ("" for an
// empty entry); false when the entry is not a time, with AText holding the text as changed so
// far (for the message). Accepted: "h:nn" or "hh:nn" as 24-hour time (12:30 is half past noon,
// 00:15 is 12:15 AM), and "hh:nn AM"/"hh:nn PM" (with or without the blank; a 13..23 hour only
// with PM). Rejected: anything else, an hour above 23, minutes above 59, a 13..23 or 00 hour
// with AM.
bool ValidateTimeText(std::string& AText);

// The time a shown entry stands for (the fraction of a day); -1 for an empty or unreadable text.
TDateTime ReadTimeText(const std::string& AText);

// The time of day of a value in the shown form, whatever the value: -1 is midnight, a negative
// value's fraction counts from midnight (-0.25 is 06:00 AM), as the service schedules it.
std::string TimeOfDayText(TDateTime AValue);

// A weekday slot in the shown form: "" for an empty slot (at or below -1), else its time of day.
std::string TimeEntryText(TDateTime AValue);

}  // namespace norvo
