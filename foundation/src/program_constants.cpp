/*
 * Holds program-wide globals: version and build-time strings, a startup time base and default
 * database settings. InitProgramVersion replaces the compiled-in version strings with what
 * GetFileVersionString reports for the given file, or for the running executable when no file is
 * named. It also replaces the build time when a link time is available. InitStartupTimeBase stores
 * the current time, converted by DateTimeToTimeBase, as a 32-bit value and throws when the value
 * does not fit. ClearDatabaseDefaults empties the six string defaults but leaves
 * DBDefaultPasswordOverridden unchanged.
 */
#include "foundation/program_constants.h"

#include <cmath>
#include <limits>

#include <unistd.h>

#include "foundation/string_utils.h"
#include "foundation/version_info.h"

namespace norvo {

std::string ProgramVersion = "5.4.002";
std::string ProgramVersionShort = "5.4";
std::string ProgramBuildTime = "1/4/2017";
std::string ProgramPlatform = "Windows 32 bit";
std::int32_t StartupTimeBase = 0;

std::string DBDefaultUsername;
std::string DBDefaultPassword;
std::string DBDefaultServer;
std::string DBDefaultDatabase;
std::string DBDefaultProvider;
std::string DBDefaultDriver;
bool DBDefaultPasswordOverridden = false;

namespace {

std::string RunningProgramFile() {
  char buffer[4096];
  // One byte is held back from the buffer, and the length readlink returns is used because
  // readlink does not add a terminating null.
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

std::string ShortVersionOf(const std::string& AVersion) {
  int dots = 0;
  for (std::size_t i = 0; i < AVersion.size(); ++i) {
    if (AVersion[i] == '.' && ++dots == 3) return AVersion.substr(0, i);
  }
  return AVersion;
}

void InitProgramVersion(const std::string& AProgramFile) {
  const std::string file = AProgramFile.empty() ? RunningProgramFile() : AProgramFile;
  ProgramVersion = GetFileVersionString(file);
  ProgramVersionShort = ShortVersionOf(ProgramVersion);
  const TDateTime linkTime = GetFileLinkTimeLocal(file);
  // A negative link time leaves the existing build time in place.
  if (linkTime >= 0) ProgramBuildTime = FormatDateTime("mm/dd/yyyy hh:nn:ss", linkTime);
}

std::int64_t DateTimeToTimeBase(TDateTime ADateTime) {
  // The offset is scaled by 1000 and truncated toward zero. For example, 35000.5 gives 500 and
  // 34999.9 gives -100.
  return static_cast<std::int64_t>(std::trunc((static_cast<double>(ADateTime) - 35000.0) * 1000.0));
}

void InitStartupTimeBase() {
  const std::int64_t value = DateTimeToTimeBase(Now());
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
    throw ERangeError("Range check error");
  StartupTimeBase = static_cast<std::int32_t>(value);
}

void ClearDatabaseDefaults() {
  DBDefaultUsername.clear();
  DBDefaultPassword.clear();
  DBDefaultServer.clear();
  DBDefaultDatabase.clear();
  DBDefaultProvider.clear();
  DBDefaultDriver.clear();
}

}  // namespace norvo
