/*
 * Tests version data read from program files, information about the operating system and the
 * machine, and the tick-count and program-data-folder helpers. The test binary itself is expected
 * to carry the version and build time the program reports. Plain files, missing files and a system
 * shell carry no version data. Several helpers have fixed test values, caches or environment
 * inputs. Tests that change these clear them or put them back at the end.
 */
#include "foundation/version_info.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "foundation/paths_and_flags.h"
#include "foundation/system_info.h"
#include "testsupport/temp_dir.h"

namespace norvo {

TEST(VersionInfo, OurProgramsCarryTheirVersions) {
  // Names the test binary under AppDir.
  const std::string self = AppDir + "foundation_tests";
  EXPECT_EQ(GetFileVersionString(self), ProgramFileVersion());
  EXPECT_TRUE(std::regex_match(GetFileVersionString(self), std::regex(R"(\d+\.\d+\.\d+\.\d+)")));
  // The product version read from the file has one more part than ProgramProductVersion, a
  // trailing .0.
  EXPECT_EQ(GetProductVersionString(self), ProgramProductVersion() + ".0");
  TDateTime built = GetFileLinkTimeLocal(self);
  // The link time comes back as local time, so the UTC build stamp is converted before comparing,
  // within 1e-9 of a day.
  EXPECT_NEAR(built, UTCToLocalTime(StrToDateTime(ProgramBuildTimeUTC())), 1e-9);
  // The build time may be at most one day ahead of now.
  EXPECT_LE(built, Now() + 1);
}

TEST(VersionInfo, OtherFilesHaveNone) {
  testing::TempDir dir;
  std::ofstream(dir.file("plain.bin")) << "no record in here";
  // Each of these gives empty version strings and a link time of -1.
  for (const std::string& f : {dir.file("plain.bin"), dir.file("missing"), std::string("/bin/sh")}) {
    EXPECT_EQ(GetFileVersionString(f), "") << f;
    EXPECT_EQ(GetProductVersionString(f), "") << f;
    EXPECT_EQ(GetFileLinkTimeLocal(f), -1) << f;
  }
}

TEST(VersionInfo, OperatingSystemLine) {
  // The line is a name, a major.minor version and a build number in parentheses, with optional
  // text after a colon.
  EXPECT_TRUE(std::regex_match(GetOSVersionString(), std::regex(R"(.+ \d+\.\d+ \(Build \d+(: .+)?\))")))
      << GetOSVersionString();
}

// TickCount32 is the 64-bit count modulo 4294967295 (FFFFFFFF), so that count gives 0, one more
// gives 1, and 180001 passes unchanged.
TEST(SystemInfo, TickCountsWrapAtFFFFFFFF) {
  std::uint64_t real = TickCount64();
  EXPECT_GT(real, 0u);
  SetFixedTickCount64(4294967295ull);
  EXPECT_EQ(TickCount32(), 0u);
  SetFixedTickCount64(4294967296ull);
  EXPECT_EQ(TickCount32(), 1u);
  SetFixedTickCount64(180001);
  EXPECT_EQ(TickCount32(), 180001u);
  // Clearing returns to the real counter, which must not have gone backwards.
  ClearFixedTickCount64();
  EXPECT_GE(TickCount64(), real);
}

// GetProgramDataFolder caches PROGRAMDATA only once it is set. While it is unset the function
// returns /var/lib and reads the variable again on the next call, and ResetProgramDataFolder drops
// the cache.
TEST(SystemInfo, ProgramDataFolderIsReadOnceWhenSet) {
  ResetProgramDataFolder();
  unsetenv("PROGRAMDATA");
  EXPECT_EQ(GetProgramDataFolder(), "/var/lib");
  setenv("PROGRAMDATA", "/tmp/pd1", 1);
  EXPECT_EQ(GetProgramDataFolder(), "/tmp/pd1");  // unset before: read again
  setenv("PROGRAMDATA", "/tmp/pd2", 1);
  EXPECT_EQ(GetProgramDataFolder(), "/tmp/pd1");  // kept
  EXPECT_EQ(ProgramDataDir(), "/tmp/pd2");        // the uncached reader follows the environment
  ResetProgramDataFolder();
  unsetenv("PROGRAMDATA");
  // Both the cache and the variable are cleared so later tests start from scratch.
  EXPECT_EQ(GetEnvVar("PROGRAMDATA"), "");
}

TEST(SystemInfo, NamesAndDrives) {
  struct Case {
    int type;
    const char* name;
  } cases[] = {{2, "Floppy"}, {3, "Fixed"}, {4, "Network"}, {5, "CDROM"}, {6, "RAM"}, {1, "Unknown"}, {7, "Unknown"}};
  for (const auto& c : cases) EXPECT_EQ(DriveTypeName(c.type), c.name);
  EXPECT_FALSE(ComputerName().empty());
  EXPECT_FALSE(DomainName().empty());
  auto drives = GetDriveInfoList();
  ASSERT_FALSE(drives.empty());
  EXPECT_EQ(drives[0].MountPoint, "/");
  EXPECT_EQ(drives[0].TypeName, "Fixed");
  EXPECT_GT(drives[0].SizeBytes, 0u);
  EXPECT_LE(drives[0].FreeBytes, drives[0].SizeBytes);
  // The serial number is 8 characters long.
  EXPECT_EQ(drives[0].SerialNo.size(), 8u);
  // Each MAC address is six lower-case hex pairs joined by colons.
  for (const auto& mac : MacAddresses()) EXPECT_TRUE(std::regex_match(mac, std::regex("([0-9a-f]{2}:){5}[0-9a-f]{2}"))) << mac;
}

TEST(SystemInfo, DriveByMountPointAndFileDates) {
  TDriveInfo info;
  info.MountPoint = "untouched";
  // On failure the output struct is left exactly as it was.
  EXPECT_FALSE(GetDriveInfo("/no/such/mount", info));
  EXPECT_EQ(info.MountPoint, "untouched");
  ASSERT_TRUE(GetDriveInfo("/", info));
  EXPECT_EQ(info.MountPoint, "/");
  testing::TempDir dir;
  // A missing file has date 0.
  EXPECT_EQ(GetFileDateTime(dir.file("missing")), 0);
  std::ofstream(dir.file("f")) << "x";
  // A file just written has a date within a minute of now.
  EXPECT_LT(MilliSecondsBetween(GetFileDateTime(dir.file("f")), Now()), 60000);
}

// The kind depends on platform, version and service-pack text. On 9x, minor 0 to 9 is Windows 95
// unless the text is B (even with spaces around it) or C, which gives kind 2. Minor 10 to 89 is
// Windows 98, and 90 is unknown. On NT, 6.3 gives Windows 7 and 7.0 gives Windows 8. Unmatched
// cases give 0, named "Windows?".
TEST(VersionInfo, WindowsKinds) {
  using P = TWindowsPlatform;
  struct Case {
    P platform;
    int major, minor;
    const char* service;
    int kind;
    const char* name;
  } cases[] = {
      {P::wp9x, 4, 0, "", 1, "Windows 95"},      {P::wp9x, 4, 0, " B ", 2, "Windows?"},
      {P::wp9x, 4, 3, "C", 2, "Windows?"},       {P::wp9x, 4, 9, "A", 1, "Windows 95"},
      {P::wp9x, 4, 10, "", 3, "Windows 98"},     {P::wp9x, 4, 89, "B", 3, "Windows 98"},
      {P::wp9x, 4, 90, "", 0, "Windows?"},       {P::wpNT, 4, 0, "", 6, "Windows NT"},
      {P::wpNT, 5, 0, "", 7, "Windows 2000"},    {P::wpNT, 5, 1, "", 8, "Windows XP"},
      {P::wpNT, 5, 2, "", 9, "Windows 2003"},    {P::wpNT, 5, 3, "", 0, "Windows?"},
      {P::wpNT, 6, 3, "", 10, "Windows 7"},      {P::wpNT, 7, 0, "", 11, "Windows 8"},
      {P::wpNT, 10, 0, "", 12, "Windows 10"},    {P::wpNT, 3, 51, "", 0, "Windows?"},
      {P::wpOther, 10, 0, "", 0, "Windows?"},
  };
  for (const auto& c : cases) {
    const int kind = GetWindowsKind(c.platform, c.major, c.minor, c.service);
    EXPECT_EQ(kind, c.kind) << c.major << "." << c.minor << " " << c.service;
    EXPECT_EQ(WindowsKindName(kind), c.name) << kind;
  }
  // The no-argument form gives 0 on the system running these tests.
  EXPECT_EQ(GetWindowsKind(), 0);
}

TEST(SystemInfo, MediaAndReadOnlyFolders) {
  testing::TempDir dir;
  EXPECT_TRUE(DriveHasMedia(dir.path()));
  EXPECT_TRUE(DriveHasMedia("/"));
  // A missing path or an empty path has no media.
  EXPECT_FALSE(DriveHasMedia(dir.file("missing")));
  EXPECT_FALSE(DriveHasMedia(""));
  EXPECT_FALSE(IsDriveReadOnly(dir.path()));
  // No file can be made in /proc, nor in a folder that does not exist.
  EXPECT_TRUE(IsDriveReadOnly("/proc"));
  EXPECT_TRUE(IsDriveReadOnly(dir.file("missing")));
  // The probe leaves nothing behind.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  TDriveInfo root;
  ASSERT_TRUE(GetDriveInfo("/", root));
  // The ReadWrite text of the root drive agrees with IsDriveReadOnly.
  EXPECT_EQ(root.ReadWrite, IsDriveReadOnly("/") ? "R/O" : "R/W");
}

TEST(SystemInfo, LanguageFromTheLocale) {
  // LC_ALL is saved so it can be put back or unset afterwards.
  const char* old = getenv("LC_ALL");
  std::string saved = old ? old : "";
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  // The language name is the native name followed by the locale in parentheses.
  EXPECT_EQ(SystemLanguageName(), "Deutsch (de_DE.UTF-8)");
  EXPECT_EQ(SystemLocaleEnglishName(), "German");
  setenv("LC_ALL", "C", 1);
  // The C locale maps to English.
  EXPECT_EQ(SystemLocaleEnglishName(), "English");
  if (old)
    setenv("LC_ALL", saved.c_str(), 1);
  else
    unsetenv("LC_ALL");
}

}  // namespace norvo
