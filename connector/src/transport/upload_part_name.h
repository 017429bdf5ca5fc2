#pragma once
// The name a file is uploaded under to an FTP or SFTP server until the server has all of it:
// hidden (a leading dot) and ending in ".part", so that partners' patterns ("*.xml", "C7_*")
// never pick it up, in the same folder as the final name so that a rename moves it there.
#include <string>

namespace norvo {

// "C7_20240309.xml" -> ".C7_20240309.xml.part"; "/out/a.csv" -> "/out/.a.csv.part".
inline std::string UploadPartName(const std::string& AFinalName) {
  const std::size_t slash = AFinalName.find_last_of('/');
  const std::size_t name = slash == std::string::npos ? 0 : slash + 1;
  return AFinalName.substr(0, name) + "." + AFinalName.substr(name) + ".part";
}

// True for a plain name (no folder) of the form UploadPartName gives: ".X.part".
inline bool IsUploadPartName(const std::string& AName) {
  const std::string suffix = ".part";
  return AName.size() > 1 + suffix.size() && AName.front() == '.' && AName.find('/') == std::string::npos &&
         AName.compare(AName.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace norvo
