#pragma once
// The endpoints a feed's configuration names, as a delivery reaches them (delivery.h) and as the
// record of delivered rows tells the accounts that took its rows apart (delivered_rows.h).
#include <string>

namespace norvo {

class TFeedConfig;

enum class TDeliveryKind { FTP, SFTP, HTTP, VRG };

// "FTP", "SFTP", "HTTP", "VRG".
std::string DeliveryKindName(TDeliveryKind AKind);

struct TDeliveryEndpoint {
  TDeliveryKind Kind = TDeliveryKind::FTP;
  std::string Address;    // FTP, SFTP: the host ("host:port" for another port); HTTP, VRG: the URL
  std::string Username;   // FTP, SFTP
  std::string Password;   // FTP, SFTP
  std::string Directory;  // SFTP: the remote folder below "/"; not used by the others
};

// The feed's FTP or SFTP server (Address empty when the feed names no host).
TDeliveryEndpoint FileServerEndpoint(const TFeedConfig& AFeed);
// The feed's HTTP endpoint, plain or "VRG" (Address empty when the feed names none; the URL is
// otherwise passed as configured).
TDeliveryEndpoint HTTPEndpoint(const TFeedConfig& AFeed);

}  // namespace norvo
