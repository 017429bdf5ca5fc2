/*
 * Builds a feed's delivery endpoints from its configuration fields and gives each endpoint kind a
 * printable name.
 */
#include "connector/delivery_endpoint.h"

#include "connector/config_model.h"
#include "foundation/string_utils.h"

namespace norvo {

std::string DeliveryKindName(TDeliveryKind AKind) {
  switch (AKind) {
    case TDeliveryKind::FTP:
      return "FTP";
    case TDeliveryKind::SFTP:
      return "SFTP";
    case TDeliveryKind::HTTP:
      return "HTTP";
    case TDeliveryKind::VRG:
      return "VRG";
  }
  // Reached only for a kind value that none of the four cases names.
  return "?";
}

TDeliveryEndpoint FileServerEndpoint(const TFeedConfig& AFeed) {
  TDeliveryEndpoint endpoint;
  // FTP and SFTP share the same FTP fields; only the SFTP switch decides the kind.
  endpoint.Kind = AFeed.SFTP ? TDeliveryKind::SFTP : TDeliveryKind::FTP;
  endpoint.Address = AFeed.FTPHost;
  endpoint.Username = AFeed.FTPUsername;
  endpoint.Password = AFeed.FTPPassword;
  endpoint.Directory = AFeed.FTPDirectory;
  return endpoint;
}

TDeliveryEndpoint HTTPEndpoint(const TFeedConfig& AFeed) {
  TDeliveryEndpoint endpoint;
  endpoint.Kind = AFeed.VRGUpload ? TDeliveryKind::VRG : TDeliveryKind::HTTP;
  // A REST endpoint that is empty or only blanks leaves Address at its default.
  if (!Trim(AFeed.RESTEndpoint).empty()) endpoint.Address = AFeed.RESTEndpoint;
  return endpoint;
}

}  // namespace norvo
