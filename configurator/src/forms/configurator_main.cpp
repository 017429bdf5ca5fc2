#include "configurator/configurator_main.h"

#include <QApplication>

#include "connector/config_file.h"
#include "forms/config_logging.h"
#include "forms/main_window.h"
#include "foundation/log_routines.h"
#include "foundation/program_constants.h"

namespace norvo {

int Norvo9ConfiguratorMain(QApplication& AApp, const std::vector<std::string>& AArgs) {
  ParseLoggingSwitches(AArgs);
  InitLogging();
  AApp.setApplicationName("Norvo Configurator for Retail Pro 9");
  int result = 0;
  {
    TfrmNorvoConfig window(ServiceConfigFolder());
    window.show();
    result = AApp.exec();
  }
  ClearDatabaseDefaults();
  EndGlobalLogging();
  return result;
}

}  // namespace norvo
