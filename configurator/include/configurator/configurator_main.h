#pragma once
// The configurator program's body, below its QApplication.
#include <optional>
#include <ostream>
#include <string>
#include <vector>

class QApplication;

namespace norvo {

// "--help" and "--version" (also "-h", "/?"): the usage or the version on AOut and the program's
// exit code; no value when the program is to run. Runs before any window system is touched, so
// it works without a display. Other arguments are left to Qt and the logging switches.
std::optional<int> ConfiguratorCommandLine(const std::vector<std::string>& AArgs, std::ostream& AOut);

// The application's name and its icon, which every window of the program shows.
void SetUpConfiguratorApplication(QApplication& AApp);

// Reads the logging switches, starts the log, shows the main window and runs until it closes.
int Norvo9ConfiguratorMain(QApplication& AApp, const std::vector<std::string>& AArgs);

}  // namespace norvo
