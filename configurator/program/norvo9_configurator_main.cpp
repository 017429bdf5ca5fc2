// Norvo9Configurator: the desktop program that edits the connector's configuration.
#include <QApplication>

#include <iostream>
#include <vector>

#include "configurator/configurator_main.h"

int main(int argc, char** argv) {
  // Usage and version before Qt: they need no display.
  if (auto exitCode = norvo::ConfiguratorCommandLine(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc),
                                                     std::cout)) {
    return *exitCode;
  }
  QApplication app(argc, argv);
  return norvo::Norvo9ConfiguratorMain(app, std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
}
