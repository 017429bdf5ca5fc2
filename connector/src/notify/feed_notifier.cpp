/*
 * Builds the connector's support notifier from the installation's identity, the product code and
 * the build version, and returns the installation's client identifier.
 */
#include "notify/feed_notifier.h"

#include "connector/connector_common.h"
#include "connector/support_settings.h"

namespace norvo {

std::unique_ptr<TSupportNotifier> NewFeedNotifier() {
  const TInstallationIdentity id = InstallationIdentity();
  return std::make_unique<TSupportNotifier>(id.SerialNumber, "NORVOV9", BuildVersion, id.LicenseInfo,
                                            id.HardwareSignature);
}

std::string InstallationClientID() { return InstallationIdentity().ClientID; }

}  // namespace norvo
