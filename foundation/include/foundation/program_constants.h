#pragma once
// Process-wide constants filled once at start-up: the running program's version and build time,
// a coarse time base, and the database defaults that a connection profile falls back on.

#include <cstdint>
#include <string>

#include "foundation/date_time.h"

namespace norvo {

// "5.4.002" until start-up, then the file version of the running program ("9.0.0.1").
extern std::string ProgramVersion;
// "5.4" until start-up, then the first three dot-separated parts of ProgramVersion.
extern std::string ProgramVersionShort;
// "1/4/2017" until start-up, then the program's build time in local time, "mm/dd/yyyy hh:nn:ss".
extern std::string ProgramBuildTime;
// "Windows 32 bit"; never changed.
extern std::string ProgramPlatform;

// Fills the version texts from AProgramFile (the running program when empty). A file without a
// version record leaves both version texts empty.
void InitProgramVersion(const std::string& AProgramFile = "");

// The version up to, not including, its third dot; the whole text when it has fewer than three.
std::string ShortVersionOf(const std::string& AVersion);

// Trunc((ADateTime - 35000) * 1000): thousandths of a day since 28 October 1995.
std::int64_t DateTimeToTimeBase(TDateTime ADateTime);

// DateTimeToTimeBase of the time at start-up; nothing reads it.
extern std::int32_t StartupTimeBase;
// Sets StartupTimeBase from Now(); a value outside 32 bits raises ERangeError.
void InitStartupTimeBase();

// Database defaults: empty (False) at start, written by nothing in the system. A connection
// profile takes its default user name, password and password flag from the first two and the flag.
extern std::string DBDefaultUsername;
extern std::string DBDefaultPassword;
extern std::string DBDefaultServer;
extern std::string DBDefaultDatabase;
extern std::string DBDefaultProvider;
extern std::string DBDefaultDriver;
extern bool DBDefaultPasswordOverridden;
// Clears the six texts (done at shutdown).
void ClearDatabaseDefaults();

}  // namespace norvo
