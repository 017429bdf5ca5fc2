#pragma once
// The program Norvo9Service: with "console" ("-console", "/CONSOLE"...) it runs the connector in the foreground of a
// terminal; otherwise it runs as the systemd service Norvo9Connector. "install" and "uninstall"
// write and remove the unit file and the registry values ("silent" keeps the program quiet).
// SIGTERM and SIGINT are the stop request.

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace norvo {

// The service's one name: the systemd unit (ServiceName + ".service") that "install" writes, and
// the service the configurator's service check queries, starts and stops.
inline constexpr const char* ServiceName = "Norvo9Connector";

class TdlgConnectorLogic;

// The service module: maps the service's life onto the connector logic.
class TNorvo9Connector {
 public:
  TNorvo9Connector();
  ~TNorvo9Connector();

  // Creates the connector logic; raises when it cannot be created (no configuration...).
  void ServiceStart(bool& Started);
  // Enable, then the timer loop until the stop request, then Disable. Raises nothing; False
  // when the connector could not be enabled.
  bool ServiceExecute();
  void ServiceStop(bool& Stopped);
  // Writes the registry values; raises when the connector logic cannot be created.
  void ServiceAfterInstall();
  void ServiceBeforeUninstall();
  void ServiceAfterUninstall();

  TdlgConnectorLogic* Logic() const { return FLogic.get(); }

 private:
  std::unique_ptr<TdlgConnectorLogic> FLogic;
};

// The service's data folder, its own user's (configuration, its backup and lock, records of
// delivered rows, batch files): $PROGRAMDATA/BrevikSoftware/Corvane/Norvo9Connector/, PROGRAMDATA
// being /var/lib unless set. "install" names it in ServiceDirectory.
std::string ServiceDataDir();
// The folder systemd unit files go to: $NORVO_SYSTEMD_UNIT_DIR, else /etc/systemd/system.
std::string SystemdUnitDir();
// What the unit file says of one installation.
struct TServiceUnit {
  std::string Executable;
  std::string User;
  std::string Group;
  // The only folders the sandboxed service may write: its data folder and its log folder.
  std::vector<std::string> WritableFolders;
  // Variables the installation ran with that move the settings and the log (NORVO_REGISTRY_ROOT,
  // PROGRAMDATA), so the service reads what was installed.
  std::vector<std::pair<std::string, std::string>> Environment;
};
// The unit file text: the program run as its own user in a sandbox that leaves it the network and
// its two folders.
std::string SystemdUnitText(const TServiceUnit& AUnit);

// The text of "Norvo9Service --help".
std::string ServiceUsageText();

// The program entry: switches, the module start-up, then console, service, install or
// uninstall. Returns the process exit code.
// Registers every business object with the business-object factory, as the start-up does: custom
// SQL (0), customer (5), inventory (27), invoice (8), invoice item (32), tender (19).
void RegisterBusinessObjects();

int Norvo9ServiceMain(int argc, char** argv);

}  // namespace norvo
