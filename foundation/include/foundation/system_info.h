#pragma once
// Facts about the machine and the process: environment, the ProgramData folder, the time since
// the machine started, and what the log header reports (language, locale, computer, domain,
// processor, firmware, system, network adapters and file systems).
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/date_time.h"

namespace norvo {

// The environment variable's value, empty when it is not set.
std::string GetEnvVar(const std::string& Name);

// $PROGRAMDATA, read on the first call and kept; while it is unset every call reads it again and
// gives /var/lib meanwhile. (ProgramDataDir() of paths_and_flags.h reads it at every call.)
std::string GetProgramDataFolder();
// Forgets the kept value (tests).
void ResetProgramDataFolder();

// Milliseconds since the machine started (CLOCK_BOOTTIME: suspended time included).
std::uint64_t TickCount64();
// TickCount64 modulo 4294967295 (hexadecimal FFFFFFFF).
std::uint32_t TickCount32();
// Fixes the value TickCount64 returns until cleared (tests of the start-up wait).
void SetFixedTickCount64(std::uint64_t Value);
void ClearFixedTickCount64();

// The language of the system's locale in that language ("English", "Deutsch"...), with the
// locale's name; the C and POSIX locales are English.
std::string SystemLanguageName();
// The English name of the language of the system's default locale.
std::string SystemLocaleEnglishName();
std::string ComputerName();
// The domain of the account the process runs under: the NIS/DNS domain when the machine has
// one, else the computer name (a local account's domain).
std::string DomainName();

// The drive type names: "Floppy", "Fixed", "Network", "CDROM", "RAM" for 2 to 6, else "Unknown".
std::string DriveTypeName(int DriveType);

// Whether the file system holding Path (a mount point or any folder on it) answers for its size;
// false when it does not (no medium, a dead share, no such path).
bool DriveHasMedia(const std::string& Path);
// Whether nothing can be written at Path: true when its file system is mounted read-only, else
// true exactly when a temporary file "RWRO..." made in Path cannot be removed again (or cannot be
// made at all). The file is removed.
bool IsDriveReadOnly(const std::string& Path);

// One mounted file system, as the header's drive block lists it.
struct TDriveInfo {
  std::string MountPoint;
  std::string TypeName;     // DriveTypeName
  std::string VolumeLabel;  // the label, else the device
  std::string SerialNo;     // "%8.8X" of the file-system id
  std::string ReadWrite;    // "R/O", "R/W" (IsDriveReadOnly) or "n/a" (no DriveHasMedia)
  std::uint64_t SizeBytes = 0;  // fixed file systems only
  std::uint64_t FreeBytes = 0;
};
// The real file systems mounted (block devices, network shares, optical media), "/" first.
std::vector<TDriveInfo> GetDriveInfoList();

// The file system mounted at MountPoint (exactly); false, with Info untouched, when none is.
bool GetDriveInfo(const std::string& MountPoint, TDriveInfo& Info);

// A file's last-write time as a local TDateTime; 0 when the file does not exist.
TDateTime GetFileDateTime(const std::string& FileName);

// The machine block of the log header: processor, firmware, system, owner, network adapters and
// file systems, labelled as the header lays them out.
std::vector<std::string> MachineInfoLines();

// The hardware addresses of the network adapters ("00:11:22:33:44:55"), loopback left out.
std::vector<std::string> MacAddresses();

}  // namespace norvo
