#pragma once
// The host text of an FTP or SFTP endpoint may carry its own port: "host:port", or "[v6]:port"
// for an IPv6 address. The port then wins over the transport's usual one (21 or 22).
#include <string>

namespace norvo {

struct TEndpointAddress {
  std::string Host;  // without brackets
  int Port = 0;
};

// Splits AHost into host and port; without a port (or with a port that is no number from 1 to
// 65535) the whole text, brackets removed, is the host and ADefaultPort the port. A bare IPv6
// address ("::1") is a host without port.
TEndpointAddress SplitHostAndPort(const std::string& AHost, int ADefaultPort);

// A host name (labels of the letters A to Z, digits, "-" and "_", not beginning or ending with
// "-", at most 63 characters each and 253 in all, with one "." at the end or none), an IPv4
// address or an IPv6 address (bare or in brackets). Nothing else reaches a connection string or a
// URL as a host.
bool IsHostNameOrAddress(const std::string& AHost);

// The host as a URL writes it: an IPv6 address in brackets.
std::string HostForUrl(const std::string& AHost);

}  // namespace norvo
