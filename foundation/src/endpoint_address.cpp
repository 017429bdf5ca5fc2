#include "foundation/endpoint_address.h"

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

std::string HostForUrl(const std::string& AHost) {
  return AHost.find(':') != std::string::npos ? "[" + AHost + "]" : AHost;
}

}  // namespace norvo
