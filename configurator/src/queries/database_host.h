#pragma once
// The database host a user types for "Reconnect": only a host name or an IP address reaches the
// connection string.
#include <string>

#include "retailpro/database_settings.h"

namespace norvo {

// A DNS host name (labels of letters, digits and "-", not beginning or ending with "-", at most
// 63 characters each and 253 in all), an IPv4 address or an IPv6 address (bare or in brackets).
bool IsValidDatabaseHost(const std::string& AHost);

// What "Reconnect" tells once the stores are read. Users and support know the first line word for
// word; the driver, and what it made of the host, follow on a line of their own.
std::string ReconnectedMessage(const std::string& AHost, TDatabaseDriverKind ADriver,
                               const std::string& ADatabaseFile);

}  // namespace norvo
