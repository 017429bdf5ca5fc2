#include "connector/service_host.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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

extern char** environ;

namespace norvo {

namespace {

namespace fs = std::filesystem;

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

// Runs systemctl with the arguments (no shell); its exit status, or -1 when it could not be run
// or was killed. What it printed (standard output and error) goes to AOutput.
int Systemctl(const std::vector<std::string>& AArguments, std::string& AOutput) {
  std::vector<std::string> args{"systemctl"};
  args.insert(args.end(), AArguments.begin(), AArguments.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int channel[2];
  if (::pipe2(channel, O_CLOEXEC) != 0) {
    AOutput = std::strerror(errno);
    return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, channel[1], 1);
  posix_spawn_file_actions_adddup2(&actions, channel[1], 2);
  // The program blocks the stop signals for its listener thread; systemctl gets them back.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, "systemctl", &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(channel[1]);
  if (spawned != 0) {
    ::close(channel[0]);
    AOutput = std::strerror(spawned);
    return -1;
  }
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(channel[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    AOutput.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(channel[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One systemctl step of install or uninstall. When it fails it raises, naming the command, what
// systemctl said and what the administrator runs by hand (ABYHand).
void SystemctlStep(const std::vector<std::string>& AArguments, const std::string& AByHand) {
  std::string output;
  const int status = Systemctl(AArguments, output);
  if (status == 0) return;
  std::string command = "systemctl";
  for (const auto& a : AArguments) command += " " + a;
  output = Trim(output);
  throw EInOutError("\"" + command + "\" failed (" +
                    (status < 0 ? std::string("it could not be run") : "exit status " + std::to_string(status)) +
                    (output.empty() ? std::string() : ": " + output) + "). " + AByHand);
}

// Why install must not go on with this program file: root runs it at every install, so the
// file, its folder and every folder above them must be closed to every user but root (a folder
// above may be one with the sticky bit, such as /tmp, where others cannot move what is root's).
// Empty when they are.
std::string ProgramOpenToOthers() {
  std::error_code ec;
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return "Cannot find the program file (/proc/self/exe): " + ec.message();
  for (fs::path path = program;; path = path.parent_path()) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return "Cannot read \"" + path.string() + "\": " + std::strerror(errno);
    const bool own = path == program || path == program.parent_path();
    bool open = st.st_uid != 0 || (st.st_mode & 0022) != 0;
    if (open && !own && S_ISDIR(st.st_mode) && st.st_uid == 0 && (st.st_mode & S_ISVTX) != 0) open = false;
    if (open) {
      const std::string what = path == program                ? "the program file"
                               : path == program.parent_path() ? "the program folder"
                                                                : "the folder above the program";
      const std::string quoted = "\"" + path.string() + "\"";
      return what + " " + quoted + " may be written by users other than root (" + OwnerAndModeText(path.string()) +
             "), and root runs the program from there at every install. Make it root's and closed to other "
             "users' writes (chown root:root " + quoted + " && chmod go-w " + quoted + ") and run install again.";
    }
    if (path == path.parent_path() || path.parent_path().empty()) break;
  }
  return std::string();
}

// Writes the unit file fresh (mode 0644 whatever the umask) and renames it into place once whole.
void WriteUnitFile(const std::string& APath, const std::string& AText) {
  const fs::path path(APath);
  const std::string folder = path.parent_path().string();
  const std::string name = path.filename().string();
  TFileHandle dir(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!dir.Valid()) throw EInOutError("Unable to write the unit file \"" + APath + "\": " + std::strerror(errno));
  if (!ReplaceFileAt(dir.Get(), name, AText, 0644)) {
    throw EInOutError("Unable to write the unit file \"" + APath + "\": " + std::strerror(errno));
  }
}

// What the installed service must reach as its own user to start: its program, its
// configuration, its settings, its data folder (and Batch) and its log folder.
std::vector<TServiceAccessNeed> ServiceNeeds(const std::string& AProgram) {
  std::vector<TServiceAccessNeed> needs{{AProgram, TServiceAccess::Run}};
  const std::string settings = RegistryRoot();
  needs.push_back({settings, TServiceAccess::ReadFolder});
  std::error_code ec;
  for (fs::recursive_directory_iterator it(settings, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code fec;
    if (it->is_symlink(fec)) continue;
    if (it->is_directory(fec))
      needs.push_back({it->path().string(), TServiceAccess::ReadFolder});
    else if (it->path().filename() == "values.ini")
      needs.push_back({it->path().string(), TServiceAccess::Read});
  }
  const std::string data = ServiceDataDir();
  needs.push_back({data + ConfigFileName, TServiceAccess::Read});
  needs.push_back({data, TServiceAccess::WriteFolder});
  needs.push_back({data + "Batch", TServiceAccess::WriteFolder});
  needs.push_back({ProgramLogDir(), TServiceAccess::WriteFolder});
  return needs;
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
          // A stop waits up to TransferStopGrace for the transfer under way; the minute above it is
          // for the cut, the tidying after it and the final save.
          "TimeoutStopSec=" + std::to_string(TransferStopGrace.count() + 60) + "\n" +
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
  bool enabled = false;
  try {
    try {
      LogMsg(9, "Calling logic.Enable", LogTagInfo, area);
      // In console mode the terminal is the window: its activation starts the connector.
      if (ConsoleMode.load())
        FLogic->FormActivate();
      else
        FLogic->Enable();
      enabled = true;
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
    // In a terminal the reason shows where the user looks, not only in the log.
    if (ConsoleMode.load())
      std::cerr << "Norvo9Service: the connector " << (enabled ? "stopped" : "could not start") << ": "
                << ExceptionClassName(e) << ": " << ExceptionMessage(e) << std::endl;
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
  ConsoleMode = HasSwitch(argc, argv, "console");
  DebugMode = HasSwitch(argc, argv, "debug");
  const bool install = HasSwitch(argc, argv, "install");
  const bool uninstall = HasSwitch(argc, argv, "uninstall");
  const bool silent = HasSwitch(argc, argv, "silent");
  if ((install || uninstall) && ::geteuid() != 0) {
    if (install)
      std::cerr << "Norvo9Service: install needs root: it creates the user norvo, hands over the service's folders "
                   "and writes the unit file. Run it as root (sudo Norvo9Service install)."
                << std::endl;
    else
      std::cerr << "Norvo9Service: uninstall needs root: it stops and disables the service " << ServiceName
                << ", removes its unit file and its settings key. Run it as root (sudo Norvo9Service uninstall)."
                << std::endl;
    return 1;
  }
  if (install) {
    const std::string open = ProgramOpenToOthers();
    if (!open.empty()) {
      std::cerr << "Norvo9Service: install refused: " << open << std::endl;
      return 1;
    }
  }
  // Install and uninstall make their folders and files (settings, data and log folders, the
  // folders above them, the unit file) as under umask 022, whatever the administrator's umask:
  // the service's user must pass through every folder above its own.
  if (install || uninstall) ::umask(022);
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
        WriteUnitFile(unitPath, SystemdUnitText(unit));
        service.ServiceAfterInstall();
        // The settings stay root's (only the installation writes them) and the service's group
        // reads them; whatever reading the configuration left in the data folder is the service's.
        ShareWithServiceGroup(RegistryRoot());
        GiveToServiceAccount(ServiceDataDir(), false);
        // The service starts only when its user reaches all it needs: a folder above its own
        // that an earlier install or the administrator closed stops the install here.
        const std::string unreachable = ServiceAccountAccessFailure(ServiceNeeds(unit.Executable));
        if (!unreachable.empty()) throw EInOutError(unreachable);
        const std::string enable = std::string("systemctl enable ") + ServiceName;
        SystemctlStep({"daemon-reload"},
                      "The unit file and the settings are written; run by hand: systemctl daemon-reload && " + enable);
        SystemctlStep({"enable", ServiceName}, "The unit file and the settings are written; run by hand: " + enable);
        LogMsg(1, "Service enabled.", LogTagInfo, "");
        if (!silent) std::cout << "Service installed successfully." << std::endl;
      } else {
        service.ServiceBeforeUninstall();
        std::error_code ec;
        // A unit file already removed (an uninstall that failed after that step) is not disabled again.
        if (fs::exists(unitPath, ec)) {
          SystemctlStep({"disable", "--now", ServiceName},
                        std::string("Nothing was removed; run by hand: systemctl disable --now ") + ServiceName +
                            ", then Norvo9Service uninstall again.");
        }
        fs::remove(unitPath);
        // The service's own key goes with the service; ServiceDirectory stays.
        RegistryDeleteKey(ServiceDescriptionKey);
        SystemctlStep({"daemon-reload"}, "The service is disabled and its unit file removed; run by hand: systemctl daemon-reload");
        service.ServiceAfterUninstall();
        if (!silent) std::cout << "Service uninstalled successfully." << std::endl;
      }
    } catch (const std::exception& e) {
      LogExc(e, install ? "ServiceAfterInstall" : "ServiceBeforeUninstall", "");
      std::cerr << "Norvo9Service: " << (install ? "install" : "uninstall") << " failed: " << ExceptionMessage(e)
                << std::endl;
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
      std::cerr << "Norvo9Service: the connector could not start: " << ExceptionClassName(e) << ": "
                << ExceptionMessage(e) << std::endl;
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
