/*
 * Computes directory strings once during static initialization, each ending in "/": the
 * executable's folder, the temporary folder, the current folder and a clipboard folder under the
 * temporary folder. The remaining globals start empty and are left for other code to assign.
 */
#include "foundation/paths_and_flags.h"

#include <cstdlib>
#include <filesystem>

namespace norvo {

std::string ExecutableDir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // If /proc/self/exe cannot be read, the relative "./" is used.
  if (ec) return "./";
  std::string dir = exe.parent_path().string();
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

namespace {
std::string WithSlash(std::string dir) {
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

std::string StartTempDir() {
  const char* env = std::getenv("TMPDIR");
  return WithSlash(env && *env ? env : "/tmp");
}

std::string StartCurDir() {
  std::error_code ec;
  auto cur = std::filesystem::current_path(ec);
  // An empty string means the current directory could not be read.
  return ec ? std::string() : WithSlash(cur.string());
}
}  // namespace

std::string AppDir = ExecutableDir();
std::string TempDir = StartTempDir();
std::string CurDir = StartCurDir();
// This relies on TempDir being defined above it, because globals in one translation unit are
// initialized in order of definition.
std::string ClipDir = TempDir + "QXClip/";
std::string AppModuleName;
std::string CacheDir;
std::string ImpExpDir;
std::string WebDir;
std::string PrintLayoutsDir;

std::string ProgramDataDir() {
  const char* env = std::getenv("PROGRAMDATA");
  if (env && *env) return env;
  return "/var/lib";
}

}  // namespace norvo
