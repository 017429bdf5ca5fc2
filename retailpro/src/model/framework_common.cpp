/*
 * Holds the process-wide data folder and last-error globals; InitializeFrameworkCommon places the
 * data folder under the program data directory and the log directory inside it.
 */
#include "retailpro/framework_common.h"

#include "foundation/logging.h"
#include "foundation/paths_and_flags.h"
#include "foundation/string_utils.h"

namespace norvo {

std::string QuilboDataFolder;
int LastErrorCode = 0;
std::string LastErrorMessage;
std::string LastErrorFunction;

void InitializeFrameworkCommon() {
  QuilboDataFolder = PathCombine(ProgramDataDir(), "BrevikSoftware", "QuilboLite");
  LogDir = AddTrailingBackslash(PathCombine(QuilboDataFolder, "Logs"));
}

}  // namespace norvo
