#pragma once
// Version texts and build time of our program files, and the name of the operating system.
// Every program built from this tree carries its versions and build time in a marked record;
// the routines below find that record in any file, so a program can report its sibling's
// version as well as its own.
#include <string>

#include "foundation/date_time.h"

namespace norvo {

// The keys of a version record's texts and the captions shown for them, in the same order.
inline constexpr const char* VersionInfoKeys[9] = {"CompanyName",    "FileDescription", "FileVersion",
                                                   "InternalName",   "LegalCopyright",  "OriginalFilename",
                                                   "ProductName",    "ProductVersion",  "Comments"};
inline constexpr const char* VersionInfoCaptions[9] = {"Company Name",    "File Description", "File Version",
                                                       "Internal Name",   "Legal Copyright",  "Original Filename",
                                                       "Product Name",    "Product Version",  "Comments"};

// The versions and build time of the running program (from the build).
std::string ProgramFileVersion();     // e.g. "9.0.0.1"
std::string ProgramProductVersion();  // e.g. "9.0.0"
// Build time (UTC) as "mm/dd/yyyy hh:nn:ss".
std::string ProgramBuildTimeUTC();

// The file version "%d.%d.%d.%d" of one of our program files; empty for a file without our
// version record (or a missing file).
std::string GetFileVersionString(const std::string& FileName);
// The product version of the file, empty the same way.
std::string GetProductVersionString(const std::string& FileName);
// The file's build time in local time; -1 for a file without our version record.
TDateTime GetFileLinkTimeLocal(const std::string& FileName);

// The platform a Windows version belongs to.
enum class TWindowsPlatform { wpOther, wp9x, wpNT };
// The kind of a Windows version: 1 Windows 95, 2 Windows 95 B or C, 3 Windows 98, 6 Windows NT,
// 7 Windows 2000, 8 XP, 9 2003, 10 major version 6, 11 major version 7, 12 major version 10,
// 0 anything else.
int GetWindowsKind(TWindowsPlatform APlatform, int AMajor, int AMinor, const std::string& AServiceText);
// The kind of the system the process runs on: 0, as no Windows runs here.
int GetWindowsKind();
// The name of a kind ("Windows 95", "Windows 98", "Windows NT"... "Windows 10"), "Windows?" for
// 0, 2 and any other number.
std::string WindowsKindName(int AKind);

// "%s %d.%d (Build %d: %s)": the distribution's name, the kernel's major and minor version, its
// patch level and the kernel's build text ("%s %d.%d (Build %d)" without build text).
std::string GetOSVersionString();

}  // namespace norvo
