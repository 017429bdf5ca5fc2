/*
 * Checks a host typed for "Reconnect" and builds the message shown afterwards. Validation tries
 * IPv6 first, with brackets stripped, then IPv4 through inet_pton, and finally the DNS label
 * rules.
 */
#include "queries/database_host.h"

#include <arpa/inet.h>

#include <cctype>

namespace norvo {

bool IsValidDatabaseHost(const std::string& AHost) {
  if (AHost.empty() || AHost.size() > 253) return false;
  unsigned char address[16];
  std::string bare = AHost;
  // The length test above 2 keeps "[]" from being stripped to an empty string.
  if (bare.size() > 2 && bare.front() == '[' && bare.back() == ']') bare = bare.substr(1, bare.size() - 2);
  if (inet_pton(AF_INET6, bare.c_str(), address) == 1) return true;
  if (inet_pton(AF_INET, AHost.c_str(), address) == 1) return true;
  std::size_t labelStart = 0;
  bool allDigits = true;
  // Running to size() inclusive checks the last label too; "a..b" or a trailing dot gives an empty
  // label and false.
  for (std::size_t i = 0; i <= AHost.size(); ++i) {
    if (i == AHost.size() || AHost[i] == '.') {
      const std::size_t length = i - labelStart;
      if (length == 0 || length > 63) return false;
      if (AHost[labelStart] == '-' || AHost[i - 1] == '-') return false;
      labelStart = i + 1;
      continue;
    }
    const auto c = static_cast<unsigned char>(AHost[i]);
    if (!std::isalnum(c) && c != '-') return false;
    if (!std::isdigit(c)) allDigits = false;
  }
  // Digits and dots only, yet no IPv4 address ("10.0.0.300", "1.2.3"): not a host either.
  return !allDigits;
}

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
