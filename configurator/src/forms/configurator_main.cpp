#include "configurator/configurator_main.h"

#include <QApplication>

#include "connector/config_file.h"
#include "connector/norvo_http.h"
#include "forms/config_logging.h"
#include "forms/main_window.h"
#include "foundation/log_routines.h"
#include "foundation/program_constants.h"

namespace norvo {

int Norvo9ConfiguratorMain(QApplication& AApp, const std::vector<std::string>& AArgs) {
  ParseLoggingSwitches(AArgs);
  // The start-up the service runs too: the program's version, the time base and the pool of
  // HTTP upload modules (the HTTP test takes its module from it).
  InitProgramVersion();
  InitStartupTimeBase();
  CreateHTTPPool();
  InitLogging();
  AApp.setApplicationName("Norvo Configurator for Retail Pro 9");
  int result = 0;
  {
    TfrmNorvoConfig window(ServiceConfigFolder());
    window.show();
    result = AApp.exec();
  }
  FreeHTTPPool();
  ClearDatabaseDefaults();
  EndGlobalLogging();
  return result;
}

}  // namespace norvo
