#include "foundation/paths_and_flags.h"

#include <cstdlib>
#include <filesystem>

namespace norvo {

std::string ExecutableDir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "./";
  std::string dir = exe.parent_path().string();
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

std::string AppDir = ExecutableDir();

std::string ProgramDataDir() {
  const char* env = std::getenv("PROGRAMDATA");
  if (env && *env) return env;
  return "/var/lib";
}

}  // namespace norvo
