#pragma once
// Names the configurator offers in the attribute grid of each dataset, and the
// process-wide values of the connector service.
//
// Threads: the flags below are atomic and may be read and set from any thread (the signal
// listener raises ServiceClosing). The texts are written only by the service thread (the
// connector logic at start-up, ClearConnectorCommonTexts at shutdown) and read by it; no other
// thread may touch them.
#include <sys/types.h>

#include <array>
#include <atomic>
#include <string>
#include <string_view>

#include "foundation/stop_request.h"

namespace norvo {

extern const std::array<std::string_view, 60> CustomerAttributeNames;
extern const std::array<std::string_view, 27> CustomerAddressAttributeNames;
extern const std::array<std::string_view, 137> InventoryAttributeNames;
extern const std::array<std::string_view, 78> InvoiceAttributeNames;
extern const std::array<std::string_view, 142> InvoiceItemAttributeNames;
extern const std::array<std::string_view, 36> InvoiceTenderAttributeNames;

// Set by the "debug" switch, then by the configuration at every tick: feed runs log
// their generated SQL while it is set.
extern std::atomic<bool> DebugMode;
// The service runs in the foreground ("console" switch).
extern std::atomic<bool> ConsoleMode;
// ServiceClosing, the stop request has arrived (ticks and store loops end early), lives with the
// stop request itself in foundation/stop_request.h.

// The schema and build version of the Retail Pro database that the start-up database check
// reads are the shared database session's RProSchemaVersion and RProBuildVersion
// (retailpro/connector_sqls.h); ClearConnectorCommonTexts clears them too.
// Product version cut to major and minor, and the four-part file version.
extern std::string ProductVersionText;
extern std::string BuildVersion;

// The mode of the batch files and zip archives the service writes (customers, sales): the owner
// writes, the service's group reads, nobody else.
inline constexpr mode_t BatchFileMode = 0640;

// Clears the four texts (program shutdown).
void ClearConnectorCommonTexts();

}  // namespace norvo
