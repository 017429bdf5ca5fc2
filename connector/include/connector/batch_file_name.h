#pragma once
// Names of batch files and zip archives: the feed's file-name pattern with its tokens replaced.

#include <string>
#include <vector>

#include "connector/config_model.h"
#include "foundation/date_time.h"

namespace norvo {

// A token value made safe for a file name: path separators ("/" and "\"), control characters and
// the wildcard characters "*", "?", "[" and "]" become "_", so a client identifier or a
// description can never lead a file out of its folder nor stand for other files.
std::string SafeFileNameToken(const std::string& AValue);

// The pattern with "[CLIENTID]", "[DESCRIPTION]", "[DATE]" (yyyymmdd) and "[TIME]" (hhnnss)
// replaced, each everywhere it occurs, exact case, in that order (so a token may be formed by an
// earlier replacement: "[DA[DESCRIPTION]TE]" with an empty description holds the date). The
// result is one plain file name: path separators and control characters of the pattern become
// "_" as well. A name that grows past 4096 characters is cut there (no folder takes it).
std::string BuildBatchFileName(const std::string& AFileNameSpec, const std::string& AClientID,
                               const std::string& ADescription, TDateTime ANow);

// The length in bytes of the name BuildBatchFileName makes, whatever the clock says (the date and
// the time have fixed widths); above 4096 for a name that would be cut.
std::size_t BatchFileNameLength(const std::string& AFileNameSpec, const std::string& AClientID,
                                const std::string& ADescription);

// The ending of a feed's batch files: ".csv", ".xml", ".json", or "-temp.xml" for XSLT (the
// transformed output keeps the name it was written under). A zipped run is one archive ending
// in ".zip".
std::string BatchFileExtension(TExportFormatType AFormat);

// What FindLastRunFiles finds in an open folder: the names (plain, in the folder) of the newest
// run's files, and of the links that stand under a name such a file could have (sorted). A link is
// never chosen nor followed: what it points to is no batch file of the folder.
struct TLastRunFiles {
  std::vector<std::string> Names;
  std::vector<std::string> Links;
};

// The files of the newest run for one client identifier in the open folder AFolder (a descriptor;
// it is listed and its entries looked at through it, never by a path): the names the pattern
// gives for that identifier and description with any date and time, with or without a chunk
// number ("_1", "_2"...) before AEnding, the tokens replaced one after another as
// BuildBatchFileName replaces them. A pattern whose shortest name is longer than a file name can
// be finds nothing. Names are compared literally (the identifier and description are made safe as
// BuildBatchFileName makes them, so "*", "?" or ".." match only themselves or their replacement);
// only regular files directly in the folder count. The newest file (last write, then name)
// decides: a file without a chunk number is returned alone; a chunk is returned with the chunks
// written before it in the same run (from its "_1" on), in chunk order.
TLastRunFiles FindLastRunFiles(int AFolder, const std::string& AFileNameSpec, const std::string& AClientID,
                               const std::string& ADescription, const std::string& AEnding);

// The same in the folder AFolder named by its path: full paths; empty when nothing matches or the
// folder cannot be read.
std::vector<std::string> FindLastRunFiles(const std::string& AFolder, const std::string& AFileNameSpec,
                                          const std::string& AClientID, const std::string& ADescription,
                                          const std::string& AEnding);

}  // namespace norvo
