#include "configurator/configurator_main.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>

#include "connector/config_file.h"
#include "connector/connector_common.h"
#include "connector/norvo_http.h"
#include "connector/server_temporaries.h"
#include "forms/config_logging.h"
#include "forms/main_window.h"
#include "foundation/exception.h"
#include "foundation/log_routines.h"
#include "foundation/program_constants.h"
#include "foundation/program_switches.h"

namespace norvo {

std::optional<int> ConfiguratorCommandLine(const std::vector<std::string>& AArgs, std::ostream& AOut) {
  std::string unknown;
  switch (ClassifyProgramSwitches(AArgs, {}, unknown)) {
    case TProgramRequest::Help:
      AOut << "Usage: Norvo9Configurator [-loglevel:N] [-logmachine:Y] [-tracelogdir:FOLDER] [Qt options]\n"
              "       Norvo9Configurator --help | --version\n"
              "\n"
              "Edits the Norvo connector's configuration NorvoConnector.xml in the service's program folder\n"
              "(the ServiceDirectory setting that \"Norvo9Service install\" writes, else this program's folder).\n"
              "Members of the group norvo may run it without root; its log goes to the service's log folder,\n"
              "or to ~/.local/state/norvo/Logs when this user may not write there.\n";
      return 0;
    case TProgramRequest::Version:
      AOut << ProgramVersionLine("Norvo9Configurator") << "\n";
      return 0;
    case TProgramRequest::Invalid:
    case TProgramRequest::Run:
      break;
  }
  return std::nullopt;
}

void SetUpConfiguratorApplication(QApplication& AApp) {
  AApp.setApplicationName("Norvo Configurator for Retail Pro 9");
  QApplication::setWindowIcon(QIcon(":/norvo/norvo-configurator.png"));
}

int Norvo9ConfiguratorMain(QApplication& AApp, const std::vector<std::string>& AArgs) {
  ParseLoggingSwitches(AArgs);
  // The start-up the service runs too: the program's version, the time base and the pool of
  // HTTP upload modules (the HTTP test takes its module from it).
  InitProgramVersion();
  InitStartupTimeBase();
  CreateHTTPPool();
  InitLogging();
  SetUpConfiguratorApplication(AApp);
  int result = 0;
  std::string folder;
  try {
    folder = ServiceConfigFolder();
  } catch (const std::exception& e) {
    // The service's settings cannot be read: say which file and what is needed, and stop.
    LogExc(e, "Norvo9ConfiguratorMain", "");
    QMessageBox::critical(nullptr, "Norvo Configuration",
                          QString::fromStdString("The service's settings cannot be read, so the configuration "
                                                 "cannot be found.\n\n" +
                                                 ExceptionMessage(e)));
    FreeHTTPPool();
    ClearDatabaseDefaults();
    ClearConnectorCommonTexts();
    EndGlobalLogging();
    return 1;
  }
  // The temporaries that uploads leave on servers are recorded beside the configuration, where
  // the service finds them too.
  SetServerTemporariesFolder(folder);
  {
    TfrmNorvoConfig window(folder);
    window.show();
    result = AApp.exec();
  }
  FreeHTTPPool();
  ClearDatabaseDefaults();
  ClearConnectorCommonTexts();
  EndGlobalLogging();
  return result;
}

}  // namespace norvo
