#include "foundation/endpoint_address.h"

#include <arpa/inet.h>

#include <cctype>

namespace norvo {

namespace {

// A port number from 1 to 65535, or 0.
int ParsePort(const std::string& text) {
  if (text.empty() || text.size() > 5) return 0;
  for (unsigned char c : text)
    if (!std::isdigit(c)) return 0;
  int port = std::stoi(text);
  return port >= 1 && port <= 65535 ? port : 0;
}

}  // namespace

TEndpointAddress SplitHostAndPort(const std::string& AHost, int ADefaultPort) {
  TEndpointAddress out{AHost, ADefaultPort};
  if (!AHost.empty() && AHost.front() == '[') {
    auto close = AHost.find(']');
    if (close == std::string::npos) return out;
    out.Host = AHost.substr(1, close - 1);
    if (close + 1 < AHost.size() && AHost[close + 1] == ':') {
      int port = ParsePort(AHost.substr(close + 2));
      if (port) out.Port = port;
    }
    return out;
  }
  auto colon = AHost.find(':');
  if (colon == std::string::npos || AHost.find(':', colon + 1) != std::string::npos) return out;
  int port = ParsePort(AHost.substr(colon + 1));
  if (port) {
    out.Host = AHost.substr(0, colon);
    out.Port = port;
  }
  return out;
}

bool IsHostNameOrAddress(const std::string& AHost) {
  if (AHost.empty() || AHost.size() > 254) return false;
  unsigned char address[16];
  std::string bare = AHost;
  if (bare.size() > 2 && bare.front() == '[' && bare.back() == ']') bare = bare.substr(1, bare.size() - 2);
  if (inet_pton(AF_INET6, bare.c_str(), address) == 1) return true;
  if (inet_pton(AF_INET, AHost.c_str(), address) == 1) return true;
  // A fully qualified name may end in one "." (host.example.com.).
  const std::string name = AHost.back() == '.' ? AHost.substr(0, AHost.size() - 1) : AHost;
  if (name.empty() || name.size() > 253) return false;
  std::size_t labelStart = 0;
  bool allDigits = true;
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '.') {
      const std::size_t length = i - labelStart;
      if (length == 0 || length > 63) return false;
      if (name[labelStart] == '-' || name[i - 1] == '-') return false;
      labelStart = i + 1;
      continue;
    }
    // ASCII only, whatever the locale takes for a letter. "_" is no DNS letter, but names in
    // /etc/hosts and local zones carry it (ftp_srv.corp) and the resolver takes them.
    const char c = name[i];
    const bool digit = c >= '0' && c <= '9';
    if (!digit && !(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z') && c != '-' && c != '_') return false;
    if (!digit) allDigits = false;
  }
  // Digits and dots only, yet no IPv4 address ("10.0.0.300", "1.2.3"): not a host either.
  return !allDigits;
}

std::string HostForUrl(const std::string& AHost) {
  return AHost.find(':') != std::string::npos ? "[" + AHost + "]" : AHost;
}

}  // namespace norvo
