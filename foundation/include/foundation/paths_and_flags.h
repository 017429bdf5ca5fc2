#pragma once
// Folder texts fixed when the program starts.
#include <string>

namespace norvo {

// The folder of the running program (/proc/self/exe), with a trailing "/".
// The service's start-up may replace it with the ServiceDirectory setting.
extern std::string AppDir;
// The temporary folder ($TMPDIR, else /tmp), with a trailing "/".
// Tests have a class of the same name, norvo::testing::TempDir: a test brings it in with
// "using testing::TempDir;" inside its unnamed namespace, where it hides this variable, and
// writes norvo::TempDir for the folder (a using-declaration directly in namespace norvo would
// clash with this variable and does not compile).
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
