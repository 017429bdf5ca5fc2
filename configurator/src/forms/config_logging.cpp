#include "forms/config_logging.h"

#include <exception>
#include <string>

#include "foundation/log_routines.h"
#include "foundation/logging.h"
#include "foundation/paths_and_flags.h"
#include "foundation/version_info.h"

namespace norvo {

void InitLogging() {
  LogDir = ProgramLogDir();
  StartGlobalLogging("Norvo9Configurator", false);
  for (const char* program : {"Norvo9Service", "Norvo9Configurator"}) {
    const std::string path = AppDir + program;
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
