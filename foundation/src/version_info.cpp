/*
 * Reports build versions and the host operating system. The program's own version strings come
 * straight from build-time macros, which are also embedded in one marked, NUL-terminated record.
 * For another file, ReadRecord scans its bytes for that mark and splits the '|'-separated text
 * after it into file version, product version and build time. Version strings are widened to four
 * numeric parts, and the build time is converted from UTC to local time. The OS name comes from
 * os-release files and uname.
 */
#include "foundation/version_info.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "foundation/string_utils.h"
#include "norvo_version.h"

// The version record. Its mark is spelled here once; the reader below builds the mark at run
// time so that it never occurs in a file a second time.
extern "C" {
// The used attribute keeps this otherwise unreferenced array in the binary. Its fields are
// separated, and ended, by '|'.
__attribute__((used)) const char norvo_version_record[] =
    "#NORVO-VERSION-RECORD#" NORVO_FILE_VERSION "|" NORVO_PRODUCT_VERSION "|" NORVO_BUILD_TIME "|";
}

namespace norvo {

namespace {

std::string RecordMark() {
  // "#NORVO-VERSION-RECORD#", each character shifted by one in the source.
  static const char shifted[] = "$OPSWP.WFSTJPO.SFDPSE$";
  volatile int shift = 1;
  std::string mark;
  for (const char* p = shifted; *p; ++p) mark += static_cast<char>(*p - shift);
  return mark;
}

struct Record {
  std::string fileVersion, productVersion, buildTime;
};

bool ReadRecord(const std::string& fileName, Record& record) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) return false;
  const std::string mark = RecordMark();
  std::string carry;
  // The file is scanned in 1 MiB blocks. carry holds the last mark.size() bytes of the previous
  // block, so a mark split across two blocks is still found.
  std::vector<char> buf(1 << 20);
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    std::streamsize got = in.gcount();
    if (got <= 0) break;
    std::string chunk = carry + std::string(buf.data(), static_cast<std::size_t>(got));
    std::size_t pos = chunk.find(mark);
    if (pos != std::string::npos) {
      // Read on from the mark up to the terminating NUL (the record is short).
      std::string rest = chunk.substr(pos + mark.size());
      // The record's tail may lie past the current block. More bytes are read in 256-byte steps
      // until a NUL appears, stopping after 4096 bytes or at end of file.
      while (rest.find('\0') == std::string::npos && in) {
        char more[256];
        in.read(more, sizeof more);
        rest.append(more, static_cast<std::size_t>(in.gcount()));
        if (rest.size() > 4096) break;
      }
      rest = rest.substr(0, rest.find('\0'));
      auto fields = SplitString(rest, '|');
      // Fewer than three fields counts as no record.
      if (fields.size() < 3) return false;
      record.fileVersion = fields[0];
      record.productVersion = fields[1];
      record.buildTime = fields[2];
      return true;
    }
    carry = chunk.size() > mark.size() ? chunk.substr(chunk.size() - mark.size()) : chunk;
  }
  return false;
}

// "9.0.0" or "9.0.0.1" as "%d.%d.%d.%d".
std::string FourPart(const std::string& version) {
  int v[4] = {0, 0, 0, 0};
  auto parts = SplitString(version, '.');
  for (std::size_t i = 0; i < parts.size() && i < 4; ++i) v[i] = StrToIntDef(parts[i], 0);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%d.%d.%d.%d", v[0], v[1], v[2], v[3]);
  return buf;
}

std::string OsReleaseName() {
  for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("PRETTY_NAME=", 0) == 0) {
        std::string v = line.substr(12);
        // A value starting with a quote loses its first and last characters.
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'')) v = v.substr(1, v.size() - 2);
        if (!v.empty()) return v;
      }
    }
  }
  return {};
}

}  // namespace

std::string ProgramFileVersion() { return NORVO_FILE_VERSION; }
std::string ProgramProductVersion() { return NORVO_PRODUCT_VERSION; }
std::string ProgramBuildTimeUTC() { return NORVO_BUILD_TIME; }

std::string GetFileVersionString(const std::string& FileName) {
  Record r;
  return ReadRecord(FileName, r) ? FourPart(r.fileVersion) : std::string();
}

std::string GetProductVersionString(const std::string& FileName) {
  Record r;
  return ReadRecord(FileName, r) ? FourPart(r.productVersion) : std::string();
}

TDateTime GetFileLinkTimeLocal(const std::string& FileName) {
  Record r;
  TDateTime utc = 0;
  // -1 signals that the file has no readable record or that its build time does not parse.
  if (!ReadRecord(FileName, r) || !TryStrToDateTime(r.buildTime, utc)) return -1;
  return UTCToLocalTime(utc);
}

// Returns a numeric kind code from the platform, major and minor version and service text, or 0
// for anything not matched.
int GetWindowsKind(TWindowsPlatform APlatform, int AMajor, int AMinor, const std::string& AServiceText) {
  if (APlatform == TWindowsPlatform::wp9x) {
    if (AMinor < 10) {
      const std::string service = Trim(AServiceText);
      return service == "B" || service == "C" ? 2 : 1;
    }
    return AMinor <= 89 ? 3 : 0;
  }
  if (APlatform == TWindowsPlatform::wpNT) {
    switch (AMajor) {
      case 4: return 6;
      case 5: return AMinor == 0 ? 7 : AMinor == 1 ? 8 : AMinor == 2 ? 9 : 0;
      case 6: return 10;
      case 7: return 11;
      case 10: return 12;
      default: return 0;
    }
  }
  return 0;
}

// Passes wpOther, so it always returns 0.
int GetWindowsKind() { return GetWindowsKind(TWindowsPlatform::wpOther, 0, 0, ""); }

// Codes without a case here, such as 0 and 2, give "Windows?".
std::string WindowsKindName(int AKind) {
  switch (AKind) {
    case 1: return "Windows 95";
    case 3: return "Windows 98";
    case 6: return "Windows NT";
    case 7: return "Windows 2000";
    case 8: return "Windows XP";
    case 9: return "Windows 2003";
    case 10: return "Windows 7";
    case 11: return "Windows 8";
    case 12: return "Windows 10";
    default: return "Windows?";
  }
}

std::string GetOSVersionString() {
  struct utsname u;
  if (uname(&u) != 0) return "Linux?";
  std::string name = OsReleaseName();
  if (name.empty()) name = u.sysname;
  int major = 0, minor = 0, patch = 0;
  // Fields missing from the release string stay 0, and the third number is shown as the build.
  std::sscanf(u.release, "%d.%d.%d", &major, &minor, &patch);
  std::string build = Trim(std::string(u.version));
  char buf[512];
  // The kernel version text is appended only when uname provided a non-blank one.
  if (!build.empty())
    std::snprintf(buf, sizeof buf, "%s %d.%d (Build %d: %s)", name.c_str(), major, minor, patch, build.c_str());
  else
    std::snprintf(buf, sizeof buf, "%s %d.%d (Build %d)", name.c_str(), major, minor, patch);
  return buf;
}

}  // namespace norvo
