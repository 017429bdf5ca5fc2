#pragma once
// The configurator's log: "Norvo9Configurator" in the log folder the service writes to.

namespace norvo {

// Sets the log folder, starts the process logger and logs the versions of both programs of the
// program folder, the program folder and the log folder.
void InitLogging();

}  // namespace norvo
