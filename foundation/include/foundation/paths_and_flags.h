#pragma once
// Folder texts fixed when the program starts.
#include <string>

namespace norvo {

// The folder of the running program (/proc/self/exe), with a trailing "/".
// The service's start-up may replace it with the ServiceDirectory setting.
extern std::string AppDir;
// The temporary folder ($TMPDIR, else /tmp), with a trailing "/".
extern std::string TempDir;
// The current folder at start, with a trailing "/".
extern std::string CurDir;
// TempDir followed by "QXClip/".
extern std::string ClipDir;
// Empty at start; the service sets it to its module name when it starts its log.
extern std::string AppModuleName;
// The Retail Pro sub-folders (cache, import and export, web, print layouts), filled by the
// Retail Pro layer when it starts.
extern std::string CacheDir;
extern std::string ImpExpDir;
extern std::string WebDir;
extern std::string PrintLayoutsDir;

// The ProgramData folder: $PROGRAMDATA when set, else /var/lib. No trailing "/".
std::string ProgramDataDir();

// Recomputes AppDir from /proc/self/exe (done once at start-up).
std::string ExecutableDir();

}  // namespace norvo
