#pragma once
// Files a script may name, read only from inside a folder the settings give: the resolved path
// (symbolic links followed) must stay inside the resolved folder, and only a regular file is read
// (a FIFO does not hang, a directory is not read).
#include <string>

namespace norvo {

enum class TFolderFileStatus {
  Read,        // the content was read
  Missing,     // no such file
  Outside,     // no folder given, or the path resolves outside it
  NotRegular,  // a directory, FIFO, device...
};

// Reads APath (relative to AFolder, or absolute) into AContent. A read error raises EInOutError.
TFolderFileStatus ReadFileInsideFolder(const std::string& AFolder, const std::string& APath, std::string& AContent);

}  // namespace norvo
