#pragma once

// The middleware framework's common globals: its data folder and the last error that the
// script language's built-ins report.

#include <string>

namespace norvo {

// The framework's data folder: <ProgramData>/BrevikSoftware/QuilboLite.
extern std::string QuilboDataFolder;
// The last error the script built-ins report (nothing in the connector sets them).
extern int LastErrorCode;
extern std::string LastErrorMessage;
extern std::string LastErrorFunction;

// Start-up of the framework module: sets QuilboDataFolder from the ProgramData
// folder and the logging module's default log folder to QuilboDataFolder/Logs.
// The programs set their own log folder later in their start-up.
void InitializeFrameworkCommon();

}  // namespace norvo
