#include "forms/reconnected_message.h"

namespace norvo {

std::string ReconnectedMessage(const std::string& AHost, TDatabaseDriverKind ADriver,
                               const std::string& ADatabaseFile) {
  // What was actually connected to: the embedded database takes no host.
  if (ADriver == TDatabaseDriverKind::SQLite)
    return "Connected to the embedded database \"" + ADatabaseFile + "\"" +
           (AHost.empty() ? std::string() : "\nThe SQLite driver does not use the host name.");
  if (!AHost.empty()) return "Connected to database hosted on " + AHost + "\nDriver: Oracle ODBC";
  return "Connected to RPROODS\nDriver: Oracle ODBC, with the connect descriptor from tnsnames.ora";
}

}  // namespace norvo
