#pragma once
// Names of batch files and zip archives: the feed's file-name pattern with its tokens replaced.

#include <string>

#include "foundation/date_time.h"

namespace norvo {

// A token value made safe for a file name: path separators ("/" and "\") and control characters
// become "_", so a client identifier or a description can never lead a file out of its folder.
std::string SafeFileNameToken(const std::string& AValue);

// The pattern with "[CLIENTID]", "[DESCRIPTION]", "[DATE]" (yyyymmdd) and "[TIME]" (hhnnss)
// replaced, each everywhere it occurs, exact case, in that order.
std::string BuildBatchFileName(const std::string& AFileNameSpec, const std::string& AClientID,
                               const std::string& ADescription, TDateTime ANow);

}  // namespace norvo
