#pragma once
// What "Reconnect" tells once the store rows are read again.
#include <string>

#include "retailpro/database_settings.h"

namespace norvo {

// Users and support know the first line word for word; the driver, and what it made of the
// host, follow on a line of their own.
std::string ReconnectedMessage(const std::string& AHost, TDatabaseDriverKind ADriver,
                               const std::string& ADatabaseFile);

}  // namespace norvo
