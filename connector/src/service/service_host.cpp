#include "connector/service_host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "connector/config_file.h"
#include "connector/connector_common.h"
#include "connector/norvo_http.h"
#include "feeds/feed_factory.h"
#include "foundation/log_routines.h"
#include "foundation/logging.h"
#include "foundation/no_follow.h"
#include "foundation/paths_and_flags.h"
#include "foundation/program_constants.h"
#include "foundation/program_switches.h"
#include "foundation/registry.h"
#include "foundation/service_account.h"
#include "foundation/stop_request.h"
#include "foundation/string_utils.h"
#include "foundation/version_info.h"
#include "retailpro/custom_sql_rest_bo.h"
#include "retailpro/customer_rest_bo.h"
#include "retailpro/framework_common.h"
#include "retailpro/inventory_rest_bo.h"
#include "retailpro/invoice_items_rest_bo.h"
#include "retailpro/invoice_rest_bo.h"
#include "retailpro/invoice_tenders_rest_bo.h"
#include "retailpro/rpro_common.h"
#include "service/connector_logic.h"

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

std::string NoTrailingSlash(std::string APath) {
  while (APath.size() > 1 && APath.back() == '/') APath.pop_back();
  return APath;
}

// Copies what the source descriptor holds to the target descriptor and flushes it.
void CopyFileContent(int ASource, int ATarget, const std::string& AFrom, const std::string& ATo) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(ASource, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw EInOutError("Cannot read \"" + AFrom + "\": " + std::strerror(errno));
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(ATarget, buffer + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) throw EInOutError("Cannot write \"" + ATo + "\": " + std::strerror(errno));
      done += w;
    }
  }
  if (::fsync(ATarget) != 0) throw EInOutError("Cannot write \"" + ATo + "\": " + std::strerror(errno));
}

// The service's own user and group, and the folders handed to them: its data folder (the
// configuration writable by the group, so members may run the configurator) and the log folder.
// The programs stay root's: a service that could rewrite them would run its code as root at the
// next install or uninstall. The configuration and the SFTP host keys left in the program folder
// (by hand or by an older installation) are copied to the data folder when that has none.
void InstallServiceAccount() {
  EnsureServiceAccount();
  const std::string data = ServiceDataDir();
  std::filesystem::create_directories(data);
  // The data folder may already be the service's (a second install): what root does in it goes
  // through the folder's descriptor, never through a name its users could have made a link.
  TFileHandle folder(::open(NoTrailingSlash(data).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.Valid()) throw EInOutError("Cannot open the folder \"" + data + "\": " + std::strerror(errno));
  for (const char* name : {ConfigFileName, "known_hosts"}) {
    const std::string from = ExecutableDir() + name;
    const std::string to = data + name;
    // The program folder is root's: a link the administrator made there is followed.
    TFileHandle source(::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!source.Valid() || ::fstat(source.Get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    TFileHandle target(CreateNewFile(folder.Get(), name, 0600));
    if (!target.Valid()) {
      if (errno == EEXIST) continue;  // one already there is never overwritten
      throw EInOutError("Cannot copy \"" + from + "\" to \"" + to + "\": " + std::strerror(errno));
    }
    CopyFileContent(source.Get(), target.Get(), from, to);
    ::fchmod(target.Get(), st.st_mode & 0660);
    LogMsg(1, "\"" + from + "\" copied to \"" + to + "\"", LogTagInfo, "");
  }
  const std::string newConfig = data + ConfigFileName;
  GiveToServiceAccount(data, false);
  // A file with a second name (a hard link that may stand outside the folder) keeps its mode,
  // as the handover leaves it.
  for (const char* suffix : {"", ".bak", ".lock"}) {
    const std::string name = std::string(ConfigFileName) + suffix;
    TFileHandle file(OpenRegularFile(folder.Get(), name, O_RDONLY));
    struct stat st {};
    if (file.Valid() && ::fstat(file.Get(), &st) == 0 && st.st_nlink == 1)
      ::fchmod(file.Get(), ConfigFileMode(newConfig));
  }
  GiveToServiceAccount(ProgramLogDir(), false);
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

std::string ServiceDataDir() {
  return AddTrailingBackslash(PathCombine(ProgramDataDir(), "BrevikSoftware", "Corvane", ServiceName));
}

std::string SystemdUnitDir() {
  const char* dir = std::getenv("NORVO_SYSTEMD_UNIT_DIR");
  return dir != nullptr && *dir != '\0' ? std::string(dir) : std::string("/etc/systemd/system");
}

namespace {

// A value of the unit file: "%" doubled (systemd's specifiers), quoted when it holds a blank, with
// quotes and backslashes escaped.
std::string UnitWord(const std::string& AText) {
  std::string text;
  for (char c : AText) text += c == '%' ? std::string("%%") : std::string(1, c);
  if (text.find_first_of(" \t\"\\") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::string SystemdUnitText(const TServiceUnit& AUnit) {
  std::string text = std::string("[Unit]\n") + "Description=" + ServiceDisplayName + "\n" +
                     "Documentation=man:Norvo9Service(8)\n"
                     "After=network-online.target\n"
                     "Wants=network-online.target\n"
                     "\n"
                     "[Service]\n"
                     "Type=simple\n"
                     "ExecStart=" + UnitWord(AUnit.Executable) + "\n";
  for (const auto& [name, value] : AUnit.Environment) text += "Environment=" + UnitWord(name + "=" + value) + "\n";
  text += "User=" + AUnit.User + "\n" + "Group=" + AUnit.Group + "\n" +
          "UMask=0027\n"
          "KillSignal=SIGTERM\n"
          "TimeoutStopSec=120\n"
          "Restart=on-failure\n"
          "RestartSec=30\n"
          "\n"
          "# The service writes only its data folder (configuration, batch files) and its log folder.\n"
          "ProtectSystem=strict\n"
          "ReadWritePaths=";
  for (std::size_t i = 0; i < AUnit.WritableFolders.size(); ++i)
    text += (i > 0 ? " " : "") + UnitWord(AUnit.WritableFolders[i]);
  text += "\n"
          "ProtectHome=yes\n"
          "PrivateTmp=yes\n"
          "PrivateDevices=yes\n"
          "NoNewPrivileges=yes\n"
          "CapabilityBoundingSet=\n"
          "AmbientCapabilities=\n"
          "ProtectKernelTunables=yes\n"
          "ProtectKernelModules=yes\n"
          "ProtectKernelLogs=yes\n"
          "ProtectControlGroups=yes\n"
          "ProtectClock=yes\n"
          "ProtectHostname=yes\n"
          "ProtectProc=invisible\n"
          "# Netlink only to list the network interfaces (their hardware addresses in support notices).\n"
          "RestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX AF_NETLINK\n"
          "RestrictNamespaces=yes\n"
          "RestrictRealtime=yes\n"
          "RestrictSUIDSGID=yes\n"
          "LockPersonality=yes\n"
          "MemoryDenyWriteExecute=yes\n"
          "RemoveIPC=yes\n"
          "KeyringMode=private\n"
          "SystemCallArchitectures=native\n"
          "SystemCallFilter=@system-service\n"
          "SystemCallErrorNumber=EPERM\n"
          "\n"
          "[Install]\n"
          "WantedBy=multi-user.target\n";
  return text;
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
  RegistryWriteString(ServiceDirectoryKey, "ServiceDirectory", ServiceDataDir());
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

std::string ServiceUsageText() {
  return "Usage: Norvo9Service [console] [debug] [-loglevel:N] [-logmachine:Y] [-tracelogdir:FOLDER] [-WSNAME NAME]\n"
         "       Norvo9Service install [silent]\n"
         "       Norvo9Service uninstall [silent]\n"
         "       Norvo9Service --help | --version\n"
         "\n"
         "Without \"console\" the program runs as the systemd service " + std::string(ServiceName) + ".\n"
         "  console    run the connector in the foreground of this terminal (Ctrl+C stops it)\n"
         "  debug      log the generated SQL until the configuration's debug setting applies\n"
         "  install    create the user and group " + ServiceAccountName + ", give them the data folder\n"
         "             " + ServiceDataDir() + " (the configuration) and the log folder, let\n"
         "             the group read the settings, write the unit file and the settings, enable the\n"
         "             service (needs root)\n"
         "  uninstall  disable the service and remove its unit file (needs root)\n"
         "  silent     say nothing on success (with install or uninstall)\n"
         "Switches may be written with \"-\", \"--\" or \"/\" or as bare words, in any letter case.\n"
         "See Norvo9Service(8).\n";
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
  // Nothing starts before the command line is understood: a mistyped switch must not run feeds.
  std::string unknown;
  switch (ClassifyProgramSwitches(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc),
                                  {"console", "debug", "install", "uninstall", "silent"}, unknown)) {
    case TProgramRequest::Help:
      std::cout << ServiceUsageText();
      return 0;
    case TProgramRequest::Version:
      std::cout << ProgramVersionLine("Norvo9Service") << std::endl;
      return 0;
    case TProgramRequest::Invalid:
      std::cerr << "Norvo9Service: unknown argument \"" << unknown << "\"\n\n" << ServiceUsageText();
      return 2;
    case TProgramRequest::Run:
      break;
  }
  // Module start-up, in this order: path globals and the logging switches; the Retail Pro module
  // (workstation switches, Retail Pro folders); the framework module (data folder); the business
  // objects; the HTTP pool; the feed processors; last the log, under the program's module name,
  // with the versions of both programs.
  if ((HasSwitch(argc, argv, "install") || HasSwitch(argc, argv, "uninstall")) && ::geteuid() != 0) {
    std::cerr << "Norvo9Service: " << (HasSwitch(argc, argv, "install") ? "install" : "uninstall")
              << " needs root: it creates the user norvo, hands over the service's folders and writes the unit "
                 "file. Run it as root (sudo Norvo9Service "
              << (HasSwitch(argc, argv, "install") ? "install" : "uninstall") << ")." << std::endl;
    return 1;
  }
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
        InstallServiceAccount();
        std::filesystem::create_directories(SystemdUnitDir());
        TServiceUnit unit;
        unit.Executable = ExecutableDir() + "Norvo9Service";
        unit.User = ServiceAccountName;
        unit.Group = ServiceAccountName;
        unit.WritableFolders = {NoTrailingSlash(ServiceDataDir()), NoTrailingSlash(ProgramLogDir())};
        for (const char* name : {"NORVO_REGISTRY_ROOT", "PROGRAMDATA"}) {
          const char* value = std::getenv(name);
          if (value != nullptr && *value != '\0') unit.Environment.emplace_back(name, value);
        }
        std::ofstream unitFile(unitPath, std::ios::trunc);
        unitFile << SystemdUnitText(unit);
        unitFile.close();
        if (!unitFile) throw EInOutError("Unable to write the unit file \"" + unitPath + "\"");
        service.ServiceAfterInstall();
        // The settings stay root's (only the installation writes them) and the service's group
        // reads them; whatever reading the configuration left in the data folder is the service's.
        ShareWithServiceGroup(RegistryRoot());
        GiveToServiceAccount(ServiceDataDir(), false);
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
  ClearConnectorCommonTexts();
  EndGlobalLogging();
  if (install && exitCode == 0) {
    // The installer's own log file is written by now: it goes to the service's user as well, so
    // the service can go on writing the day's log.
    try {
      GiveToServiceAccount(ProgramLogDir(), false);
    } catch (const std::exception& e) {
      std::cerr << ExceptionClassName(e) << ": " << ExceptionMessage(e) << std::endl;
      exitCode = 1;
    }
  }
  return exitCode;
}

}  // namespace norvo
