#include "connector/service_host.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "connector/connector_common.h"
#include "service/connector_logic.h"
#include "feeds/feed_factory.h"
#include "foundation/stop_request.h"
#include "foundation/log_routines.h"
#include "foundation/logging.h"
#include "foundation/paths_and_flags.h"
#include "foundation/program_constants.h"
#include "foundation/registry.h"
#include "foundation/string_utils.h"
#include "foundation/version_info.h"
#include "connector/norvo_http.h"
#include "retailpro/custom_sql_rest_bo.h"
#include "retailpro/customer_rest_bo.h"
#include "retailpro/inventory_rest_bo.h"
#include "retailpro/invoice_items_rest_bo.h"
#include "retailpro/invoice_rest_bo.h"
#include "retailpro/invoice_tenders_rest_bo.h"
#include "retailpro/framework_common.h"
#include "retailpro/rpro_common.h"

namespace norvo {

namespace {

// A switch: its name in any letter case, with a leading "-" or "/" (or "--"), or as a bare word
// ("Norvo9Service console").
bool HasSwitch(int argc, char** argv, const std::string& AName) {
  for (int i = 1; i < argc; ++i) {
    std::string name = argv[i];
    if (!name.empty() && (name[0] == '-' || name[0] == '/')) name = name.substr(1);
    if (!name.empty() && name[0] == '-') name = name.substr(1);
    if (SameText(name, AName)) return true;
  }
  return false;
}

// Runs systemctl with the arguments; False when it is missing or fails.
bool Systemctl(const std::string& AArguments) {
  const std::string command = "systemctl " + AArguments + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

void LogProgramVersions() {
  for (const char* program : {"Norvo9Service", "Norvo9Configurator"}) {
    const std::string path = AppDir + program;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) continue;
    LogMsg(1, std::string(program) + " version " + GetFileVersionString(path), LogTagInfo, "");
  }
}

}  // namespace

std::string SystemdUnitDir() {
  const char* dir = std::getenv("NORVO_SYSTEMD_UNIT_DIR");
  return dir != nullptr && *dir != '\0' ? std::string(dir) : std::string("/etc/systemd/system");
}

std::string SystemdUnitText(const std::string& AExecutable) {
  return std::string("[Unit]\n") + "Description=" + ServiceDisplayName + "\n" +
         "After=network-online.target\n"
         "Wants=network-online.target\n"
         "\n"
         "[Service]\n"
         "Type=simple\n"
         "ExecStart=" + (AExecutable.find(' ') == std::string::npos ? AExecutable : "\"" + AExecutable + "\"") +
         "\n"
         "KillSignal=SIGTERM\n"
         "TimeoutStopSec=120\n"
         "Restart=on-failure\n"
         "RestartSec=30\n"
         "\n"
         "[Install]\n"
         "WantedBy=multi-user.target\n";
}

TNorvo9Connector::TNorvo9Connector() = default;
TNorvo9Connector::~TNorvo9Connector() = default;

void TNorvo9Connector::ServiceStart(bool& Started) {
  FLogic = std::make_unique<TdlgConnectorLogic>();
  Started = true;
  LogMsg(1, "Service started.", LogTagInfo, "");
}

bool TNorvo9Connector::ServiceExecute() {
  const std::string area = "Connector.ServiceExecute";
  bool ok = true;
  try {
    try {
      LogMsg(9, "Calling logic.Enable", LogTagInfo, area);
      // In console mode the terminal is the window: its activation starts the connector.
      if (ConsoleMode.load())
        FLogic->FormActivate();
      else
        FLogic->Enable();
      LogMsg(1, "Norvo for Retail Pro 9 service entering execution loop", LogTagInfo, area);
      FLogic->RunLoop();
      bool stopped = false;
      ServiceStop(stopped);
      LogMsg(1, "Norvo for Retail Pro 9 service shutting down", LogTagInfo, "");
    } catch (...) {
      FLogic->Disable();
      throw;
    }
    if (ConsoleMode.load())
      FLogic->FormClose();
    else
      FLogic->Disable();
  } catch (const std::exception& e) {
    LogExc(e, area, "");
    ok = false;
  }
  LogExit(1, area, "");
  return ok;
}

void TNorvo9Connector::ServiceStop(bool& Stopped) {
  const std::string area = "Connector.ServiceStop";
  LogMsg(9, "BEGIN", LogTagEnter, area);
  LogMsg(1, "Service stopping...", LogTagInfo, area);
  if (FLogic) FLogic->Disable();
  Stopped = true;
  LogMsg(1, "Service stopped", LogTagInfo, area);
  LogMsg(9, "END", LogTagExit, area);
}

void TNorvo9Connector::ServiceAfterInstall() {
  RegistryWriteString(ServiceDescriptionKey, "Description", ServiceDescription);
  RegistryWriteString(ServiceDirectoryKey, "ServiceDirectory", AddTrailingBackslash(ExecutableDir()));
  FLogic = std::make_unique<TdlgConnectorLogic>();
  FLogic->InitService();
  LogMsg(1, "Service installed.", LogTagInfo, "");
  LogMsg(1, "Registry key for execution path was created.", LogTagInfo, "");
  FLogic.reset();
}

void TNorvo9Connector::ServiceBeforeUninstall() {
  FLogic = std::make_unique<TdlgConnectorLogic>();
  FLogic->InitService();
  LogMsg(1, "Uninstalling service", LogTagInfo, "");
}

void TNorvo9Connector::ServiceAfterUninstall() {
  LogMsg(1, "Service uninstalled.", LogTagInfo, "");
  FLogic.reset();
  EndGlobalLogging();
}

void RegisterBusinessObjects() {
  RegisterCustomSQLRESTBO();
  RegisterCustomerRESTBO();
  RegisterInventoryRESTBO();
  RegisterInvoiceRESTBO();
  RegisterInvoiceItemsRESTBO();
  RegisterInvoiceTendersRESTBO();
}

int Norvo9ServiceMain(int argc, char** argv) {
  // Module start-up, in this order: path globals and the logging switches; the Retail Pro module
  // (workstation switches, Retail Pro folders); the framework module (data folder); the business
  // objects; the HTTP pool; the feed processors; last the log, under the program's module name,
  // with the versions of both programs.
  ConsoleMode = HasSwitch(argc, argv, "console");
  DebugMode = HasSwitch(argc, argv, "debug");
  const bool install = HasSwitch(argc, argv, "install");
  const bool uninstall = HasSwitch(argc, argv, "uninstall");
  const bool silent = HasSwitch(argc, argv, "silent");
  ParseLoggingSwitches(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
  InitProgramVersion();
  InitStartupTimeBase();
  InitializeRProCommon();
  InitializeFrameworkCommon();
  RegisterBusinessObjects();
  CreateHTTPPool();
  RegisterFeedProcessors();
  LogDir = ProgramLogDir();
  AppModuleName = "Norvo9Service";
  StartGlobalLogging(AppModuleName, false);
  LogProgramVersions();

  int exitCode = 0;
  TNorvo9Connector service;
  if (install || uninstall) {
    const std::string unitPath = PathCombine(SystemdUnitDir(), std::string(ServiceName) + ".service");
    try {
      if (install) {
        std::filesystem::create_directories(SystemdUnitDir());
        std::ofstream unit(unitPath, std::ios::trunc);
        unit << SystemdUnitText(ExecutableDir() + "Norvo9Service");
        unit.close();
        if (!unit) throw EInOutError("Unable to write the unit file \"" + unitPath + "\"");
        service.ServiceAfterInstall();
        if (!Systemctl("daemon-reload") || !Systemctl(std::string("enable ") + ServiceName)) {
          LogMsg(1, "systemctl could not enable the service; enable it by hand", LogTagWarning, "");
        }
        if (!silent) std::cout << "Service installed successfully." << std::endl;
      } else {
        service.ServiceBeforeUninstall();
        Systemctl(std::string("disable --now ") + ServiceName);
        std::filesystem::remove(unitPath);
        Systemctl("daemon-reload");
        // The service's own key goes with the service; ServiceDirectory stays.
        RegistryDeleteKey(ServiceDescriptionKey);
        service.ServiceAfterUninstall();
        if (!silent) std::cout << "Service uninstalled successfully." << std::endl;
      }
    } catch (const std::exception& e) {
      LogExc(e, install ? "ServiceAfterInstall" : "ServiceBeforeUninstall", "");
      std::cerr << ExceptionClassName(e) << ": " << ExceptionMessage(e) << std::endl;
      exitCode = 1;
    }
  } else {
    // Console and service mode run the same loop; only the folder and the log differ.
    try {
      bool started = false;
      service.ServiceStart(started);
      if (!service.ServiceExecute()) exitCode = 1;
    } catch (const std::exception& e) {
      LogExc(e, "Connector.ServiceStart", "");
      std::cerr << ExceptionClassName(e) << ": " << ExceptionMessage(e) << std::endl;
      exitCode = 1;
    }
  }
  // Module shutdown, in the reverse order of start-up.
  FreeHTTPPool();
  ClearDatabaseDefaults();
  EndGlobalLogging();
  return exitCode;
}

}  // namespace norvo
