#pragma once
// The database host a user types for "Reconnect": only a host name or an IP address reaches the
// connection string.
#include <string>

namespace norvo {

// A DNS host name (labels of letters, digits and "-", not beginning or ending with "-", at most
// 63 characters each and 253 in all), an IPv4 address or an IPv6 address (bare or in brackets).
bool IsValidDatabaseHost(const std::string& AHost);

}  // namespace norvo
