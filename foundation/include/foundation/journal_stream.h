#pragma once
// Lines for the systemd journal. A service started by systemd has its standard error connected to
// the journal, which then names the stream in JOURNAL_STREAM; a line that begins with "<N>" is
// recorded with priority N (3 error, 4 warning, 6 informational).
#include <string>

namespace norvo {

inline constexpr int JournalPriorityError = 3;
inline constexpr int JournalPriorityWarning = 4;
inline constexpr int JournalPriorityInfo = 6;

// True when AValue ("device:inode", as in JOURNAL_STREAM) names the file open on AFd.
bool IsJournalStream(const std::string& AValue, int AFd);

// True when JOURNAL_STREAM names the stream on standard error (checked once, at the first call).
bool JournalStreamConnected();

// Writes AText to standard error, every line of it with the priority prefix, in one write so
// that lines of two threads do not mix.
void WriteJournalLine(int APriority, const std::string& AText);

}  // namespace norvo
