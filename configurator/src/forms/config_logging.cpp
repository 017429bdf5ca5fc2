/*
 * Chooses the configurator's log folder and starts its log. ConfiguratorLogDir tries the common
 * program log folder with today's file name, tested against the effective user's rights, and
 * otherwise falls back to a folder of the user's own. InitLogging sets LogDir from that choice
 * before it starts the global logger, then logs both programs' versions and the two folders.
 */
#include "forms/config_logging.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

#include "foundation/date_time.h"
#include "foundation/log_routines.h"
#include "foundation/logging.h"
#include "foundation/paths_and_flags.h"
#include "foundation/string_utils.h"
#include "foundation/version_info.h"

namespace norvo {

namespace {

// True when this user may create the file in the folder, or append to it when it exists.
bool MayWrite(const std::string& AFolder, const std::string& AFile) {
  std::error_code ec;
  // Errors go into ec. A folder that cannot be created simply fails the access test below.
  std::filesystem::create_directories(AFolder, ec);
  const std::string path = PathCombine(AFolder, AFile);
  // AT_EACCESS tests with the effective IDs. An existing file needs write access, and a new file
  // needs write and search access on the folder.
  if (std::filesystem::exists(path, ec)) return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
  return ::faccessat(AT_FDCWD, AFolder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

}  // namespace

std::string ConfiguratorLogDir() {
  const std::string today = "Norvo9Configurator_" + FormatDateTime("yyyymmdd", Now()) + ".log";
  const std::string common = ProgramLogDir();
  if (MayWrite(common, today)) return common;
  const char* state = std::getenv("XDG_STATE_HOME");
  const char* home = std::getenv("HOME");
  std::string own;
  // XDG_STATE_HOME is used only when it is an absolute path. A relative or empty value falls
  // through to HOME.
  if (state != nullptr && *state == '/') {
    own = PathCombine(state, "norvo", "Logs");
  } else if (home != nullptr && *home != '\0') {
    own = PathCombine(home, ".local", "state", "norvo", "Logs");
  } else {
    return common;  // nowhere better: the log says why it cannot be written
  }
  std::error_code ec;
  std::filesystem::create_directories(own, ec);
  return own;
}

void InitLogging() {
  LogDir = ConfiguratorLogDir();
  StartGlobalLogging("Norvo9Configurator", false);
  for (const char* program : {"Norvo9Service", "Norvo9Configurator"}) {
    const std::string path = AppDir + program;
    // A failed version lookup is logged with its reason and does not stop start-up.
    try {
      LogMsg(0, std::string(program) + " (" + path + "): " + GetFileVersionString(path), LogTagInfo, "Init");
    } catch (const std::exception& e) {
      LogMsg(0, "Unable to acquire the version number for \"" + path + "\": " + e.what(), LogTagInfo, "");
    }
  }
  LogMsg(0, "ExeDir: " + AppDir, LogTagInfo, "Init");
  LogMsg(0, "LogDir: " + LogDir, LogTagInfo, "Init");
}

}  // namespace norvo
