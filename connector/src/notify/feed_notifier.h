#pragma once
// The support notifier as the connector creates it: the installation's identity texts, the
// product code "NORVOV9" and the build version.

#include <memory>
#include <string>

#include "notify/support_notifier.h"

namespace norvo {

std::unique_ptr<TSupportNotifier> NewFeedNotifier();
// The installation's own client identifier, which notifications not tied to a store carry.
std::string InstallationClientID();

}  // namespace norvo
