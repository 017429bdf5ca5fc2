#pragma once
// Folder texts fixed when the program starts.
#include <string>

namespace norvo {

// The folder of the running program (/proc/self/exe), with a trailing "/".
// The service's start-up may replace it with the ServiceDirectory setting.
extern std::string AppDir;

// The ProgramData folder: $PROGRAMDATA when set, else /var/lib. No trailing "/".
std::string ProgramDataDir();

// Recomputes AppDir from /proc/self/exe (done once at start-up).
std::string ExecutableDir();

}  // namespace norvo
