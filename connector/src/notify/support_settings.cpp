/*
 * Reads the support service's host, port and envelope key, and the installation's identity, from
 * the settings. An empty host or key, or a port out of range, falls back to the built-in default.
 */
#include "connector/support_settings.h"

#include <fstream>

#include "foundation/registry.h"

namespace norvo {

std::string SupportServiceHost() {
  std::string host = ReadSettingString(SupportHostSetting, DefaultSupportHost);
  return host.empty() ? DefaultSupportHost : host;
}

int SupportServicePort() {
  auto port = ReadSettingInteger(SupportPortSetting, DefaultSupportPort);
  // A stored port of 0 or 70000, for example, gives DefaultSupportPort.
  return port >= 1 && port <= 65535 ? static_cast<int>(port) : DefaultSupportPort;
}

std::string SupportServiceURL() {
  std::string host = SupportServiceHost();
  // A bare IPv6 address needs its brackets in a URL.
  if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
  return "http://" + host + ":" + std::to_string(SupportServicePort());
}

std::string SupportEnvelopeKey() {
  std::string key = ReadSettingString(SupportEnvelopeKeySetting, DefaultSupportEnvelopeKey);
  return key.empty() ? DefaultSupportEnvelopeKey : key;
}

TInstallationIdentity InstallationIdentity() {
  TInstallationIdentity id;
  id.ClientID = ReadSettingString("ClientID", "");
  id.SerialNumber = ReadSettingString("SerialNumber", "");
  id.LicenseInfo = ReadSettingString("LicenseInfo", "");
  id.HardwareSignature = ReadSettingString("HardwareSignature", "");
  // Without a stored signature, the first line of /etc/machine-id is used with trailing CR and
  // spaces trimmed; a file that cannot be read leaves it empty.
  if (id.HardwareSignature.empty()) {
    std::ifstream in("/etc/machine-id");
    std::getline(in, id.HardwareSignature);
    while (!id.HardwareSignature.empty() && (id.HardwareSignature.back() == '\r' || id.HardwareSignature.back() == ' '))
      id.HardwareSignature.pop_back();
  }
  return id;
}

}  // namespace norvo
