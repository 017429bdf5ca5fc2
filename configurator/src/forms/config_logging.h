#pragma once
// The configurator's log: "Norvo9Configurator" in the log folder the service writes to, or, for a
// user who may not write there (a member of the service's group whose colleague started today's
// log, a user outside the group), in a log folder of that user's own.
#include <string>

namespace norvo {

// The folder the configurator logs to: the common log folder when this user may create or
// append to today's configurator log there, else $XDG_STATE_HOME/norvo/Logs (by default
// ~/.local/state/norvo/Logs).
std::string ConfiguratorLogDir();

// Sets the log folder, starts the process logger and logs the versions of both programs of the
// program folder, the program folder and the log folder.
void InitLogging();

}  // namespace norvo
