#pragma once
// Names of batch files and zip archives: the feed's file-name pattern with its tokens replaced.

#include <string>

#include "foundation/date_time.h"

namespace norvo {

// A token value made safe for a file name: path separators ("/" and "\"), control characters and
// the wildcard characters "*", "?", "[" and "]" become "_", so a client identifier or a
// description can never lead a file out of its folder nor stand for other files.
std::string SafeFileNameToken(const std::string& AValue);

// The pattern with "[CLIENTID]", "[DESCRIPTION]", "[DATE]" (yyyymmdd) and "[TIME]" (hhnnss)
// replaced, each everywhere it occurs, exact case, in that order. The result is one plain file
// name: path separators and control characters of the pattern become "_" as well.
std::string BuildBatchFileName(const std::string& AFileNameSpec, const std::string& AClientID,
                               const std::string& ADescription, TDateTime ANow);

}  // namespace norvo
