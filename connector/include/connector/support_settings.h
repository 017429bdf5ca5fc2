#pragma once
// Where the maker's support service listens and the key its envelopes are enciphered with.
// Each is a setting under SettingsKey of the registry layer; an absent or unusable value gives
// the built-in default.
#include <string>

namespace norvo {

inline constexpr const char* SupportHostSetting = "SupportHost";
inline constexpr const char* SupportPortSetting = "SupportPort";
inline constexpr const char* SupportEnvelopeKeySetting = "SupportEnvelopeKey";

inline constexpr const char* DefaultSupportHost = "support.breviksoftware.com";
inline constexpr int DefaultSupportPort = 21502;
inline constexpr const char* DefaultSupportEnvelopeKey = "77planets rings7";

// The host name of the support service.
std::string SupportServiceHost();
// Its port (a value outside 1..65535 gives the default).
int SupportServicePort();
// "http://" host ":" port, with no path: where notifications are posted.
std::string SupportServiceURL();
// The key of the notification envelope. Never log it.
std::string SupportEnvelopeKey();

// The identity texts of this installation that every notification carries. They are opaque to
// the connector: settings "ClientID", "SerialNumber", "LicenseInfo" and "HardwareSignature"
// (empty when absent; the hardware signature falls back to the machine id of /etc/machine-id).
struct TInstallationIdentity {
  std::string ClientID;
  std::string SerialNumber;
  std::string LicenseInfo;
  std::string HardwareSignature;
};
TInstallationIdentity InstallationIdentity();

}  // namespace norvo
