#pragma once
// Sends one event of the connector to the maker's support service: a log request (see
// support_envelope.h) filled with the event and the installation's identity, posted over HTTP to
// SupportServiceURL(). The reply is deciphered and its outcome logged. Nothing is raised to the
// caller and nothing is retried: a notification that cannot be delivered is only logged.
//
// Each notification blocks the calling thread for at most the connect limit (10 s) plus the read
// limit (2 s without any byte moving once connected), and never longer than TotalLimitMs in all;
// a stop request (RequestStop, foundation/stop_request.h) that arrives meanwhile ends the wait at once.
//
//   TInstallationIdentity id = InstallationIdentity();          // connector/support_settings.h
//   TSupportNotifier notifier(id.SerialNumber, "NORVOV9", BuildVersion, id.LicenseInfo,
//                             id.HardwareSignature);
//   notifier.Alert(id.ClientID, 1, "The Norvo service has restarted.", "Connector.Enable");
#include <exception>
#include <string>

namespace norvo {

class TSupportNotifier {
 public:
  static constexpr long ConnectTimeoutMs = 10000;
  static constexpr long ReadTimeoutMs = 2000;
  static constexpr long TotalLimitMs = 20000;

  TSupportNotifier(const std::string& ASerialNumber, const std::string& AProductID, const std::string& AVersion,
                   const std::string& ALicenseInfo, const std::string& AHardwareSignature);
  virtual ~TSupportNotifier();

  const std::string& LicenseInfo() const { return FLicenseInfo; }
  void SetLicenseInfo(const std::string& Value) { FLicenseInfo = Value; }

  // Log type "ALERT", "INFO", "WARNING" with the caller's level.
  void Alert(const std::string& AClientID, int ALevel, const std::string& AMessage, const std::string& AArea) noexcept;
  void Info(const std::string& AClientID, int ALevel, const std::string& AMessage, const std::string& AArea) noexcept;
  void Warning(const std::string& AClientID, int ALevel, const std::string& AMessage,
               const std::string& AArea) noexcept;
  // Log type "ERROR", level 0.
  void Error(const std::string& AClientID, const std::string& AMessage, const std::string& AArea) noexcept;
  // Log type "EXCEPTION", level 0, message "<class name>: <message>" of E.
  void Exc(const std::string& AClientID, const std::exception& E, const std::string& AArea) noexcept;

  // The common worker of the five above. Double quotes in AMessage are sent as apostrophes.
  void Log(const std::string& AClientID, int ALevel, const std::string& AMessage, const std::string& ALogType,
           const std::string& AArea) noexcept;

 private:
  std::string FLicenseInfo;
  std::string FHardwareSignature;
  std::string FSerialNumber;
  std::string FProductID;
  std::string FVersion;
};

}  // namespace norvo
