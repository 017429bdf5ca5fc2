#pragma once
// The configurator program's body, below its QApplication.
#include <string>
#include <vector>

class QApplication;

namespace norvo {

// Reads the logging switches, starts the log, shows the main window and runs until it closes.
int Norvo9ConfiguratorMain(QApplication& AApp, const std::vector<std::string>& AArgs);

}  // namespace norvo
