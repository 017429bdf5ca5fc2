/*
 * Parses, normalises and formats the schedule's times of day. ValidateTimeText rewrites typed text
 * into a 12-hour form, parses it and reformats it through TimeEntryText, so every accepted entry
 * ends up in the shown form.
 */
#include "forms/time_entry.h"

#include <cctype>

#include "connector/config_model.h"
#include "foundation/string_utils.h"

namespace norvo {
namespace {

bool Digit(char c) { return c >= '0' && c <= '9'; }

std::string TwoDigits(int value) {
  std::string text = std::to_string(value);
  return text.size() < 2 ? "0" + text : text;
}

}  // namespace

bool ValidateTimeText(std::string& s) {
  s = UpperCase(Trim(s));
  if (s.empty()) return true;
  // A one-digit hour gets its leading zero: "9:05" becomes "09:05" and, with no suffix, "09:05
  // AM".
  if (s.size() >= 2 && s[1] == ':') s = "0" + s;
  if (s.size() < 3 || s[2] != ':') return false;
  while (s.size() >= 7 && s[5] == ' ' && s[6] == ' ') s.erase(5, 1);
  if (s.size() < 5 || s.size() > 8) return false;
  if (!Digit(s[0]) || !Digit(s[1]) || !Digit(s[3]) || !Digit(s[4])) return false;
  const int hour = (s[0] - '0') * 10 + (s[1] - '0');
  const int minute = (s[3] - '0') * 10 + (s[4] - '0');
  if (hour > 23 || minute > 59) return false;
  // "13:45" becomes "01:45 PM", "12:30" keeps hour 12 with PM, and "00:15" becomes "12:15 AM".
  if (s.size() == 5) {
    // Without a suffix the entry is a 24-hour time.
    if (hour >= 12)
      s = TwoDigits(hour == 12 ? 12 : hour - 12) + s.substr(2) + " PM";
    else if (hour == 0)
      s = "12" + s.substr(2) + " AM";
    else
      s += " AM";
  } else {
    // "1:30pm" reaches here as "01:30PM" and gets its blank, giving "01:30 PM".
    if (s[5] != ' ') s.insert(5, " ");
    if (s.size() != 8 || (s[6] != 'A' && s[6] != 'P') || s[7] != 'M') return false;
    if (hour == 0 || (hour > 12 && s[6] == 'A')) return false;
    // A 24-hour hour with PM is brought down: "14:00 PM" becomes "02:00 PM".
    if (hour > 12) s = TwoDigits(hour - 12) + s.substr(2);
  }
  TDateTime value = 0;
  if (!TryStrToDateTime(s, value)) return false;
  s = TimeEntryText(value);
  return true;
}

TDateTime ReadTimeText(const std::string& AText) {
  const std::string text = Trim(AText);
  if (text.empty()) return -1;
  TDateTime value = 0;
  if (!TryStrToDateTime(text, value)) return -1;
  return TimeOf(value);
}

std::string TimeOfDayText(TDateTime AValue) { return FormatDateTime("hh:nn ampm", AValue); }

std::string TimeEntryText(TDateTime AValue) {
  if (IsEmptySchedSlot(AValue)) return std::string();
  return TimeOfDayText(AValue);
}

}  // namespace norvo
