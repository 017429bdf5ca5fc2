/*
 * Collects host facts on Linux: environment values, millisecond tick counts, locale and language
 * names, host and domain names, mounted file systems, MAC addresses, file times and a multi-line
 * machine report. Two pieces of shared state exist: the program-data folder, cached under
 * g_pd_mutex, and an optional fixed tick value that overrides the clock when set. GetDriveInfoList
 * parses /proc/mounts and adds labels from /dev/disk/by-label, removable flags from sysfs and
 * statvfs figures. GetDriveInfo and MachineInfoLines both rescan through it. MachineInfoLines also
 * reads the first processor of /proc/cpuinfo, the DMI files, uname and the effective user's
 * account.
 */
#include "foundation/system_info.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "foundation/account_names.h"
#include "foundation/date_time.h"
#include "foundation/mutex.h"
#include "foundation/string_utils.h"

namespace fs = std::filesystem;

namespace norvo {

// An unset variable and one set to an empty value both come back as "", so callers cannot tell
// them apart.
std::string GetEnvVar(const std::string& Name) {
  const char* v = std::getenv(Name.c_str());
  return v ? std::string(v) : std::string();
}

namespace {
TMutex g_pd_mutex;
// Holds the PROGRAMDATA value read from the environment; empty means it has not been read yet or
// the variable is unset.
std::string g_program_data GUARDED_BY(g_pd_mutex);
// When true, TickCount64 returns g_tick_value instead of reading the clock.
std::atomic<bool> g_tick_fixed{false};
std::atomic<std::uint64_t> g_tick_value{0};
}  // namespace

std::string GetProgramDataFolder() {
  TMutexLock lock(g_pd_mutex);
  // Only a non-empty value is cached, so while PROGRAMDATA stays unset every call reads the
  // environment again.
  if (g_program_data.empty()) g_program_data = GetEnvVar("PROGRAMDATA");
  // The fallback is returned but not stored, which keeps the cache empty so a later environment
  // value is still picked up.
  return g_program_data.empty() ? std::string("/var/lib") : g_program_data;
}

// Clearing the cache makes the next GetProgramDataFolder call read PROGRAMDATA again.
void ResetProgramDataFolder() {
  TMutexLock lock(g_pd_mutex);
  g_program_data.clear();
}

std::uint64_t TickCount64() {
  // The acquire load pairs with the release stores in SetFixedTickCount64, so a reader that sees
  // the flag also sees the value stored before it.
  if (g_tick_fixed.load(std::memory_order_acquire)) return g_tick_value.load(std::memory_order_acquire);
  struct timespec ts;
  // CLOCK_BOOTTIME keeps counting across suspend; CLOCK_MONOTONIC is the fallback where that clock
  // is not available.
  if (clock_gettime(CLOCK_BOOTTIME, &ts) != 0) clock_gettime(CLOCK_MONOTONIC, &ts);
  // Example: tv_sec 12 and tv_nsec 345678901 give 12000 + 345 = 12345 ms; the sub-millisecond part
  // is truncated.
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec / 1000000);
}

std::uint32_t TickCount32() { return static_cast<std::uint32_t>(TickCount64() % 0xFFFFFFFFull); }

// The value is stored before the flag is raised, so TickCount64 never returns the fixed value
// before it has been written.
void SetFixedTickCount64(std::uint64_t Value) {
  g_tick_value.store(Value, std::memory_order_release);
  g_tick_fixed.store(true, std::memory_order_release);
}

void ClearFixedTickCount64() { g_tick_fixed.store(false, std::memory_order_release); }

// ---- language and names ----

namespace {

// One row of the language table, matched by its lower-case code.
struct Language {
  const char* code;
  const char* english;
  const char* native;
};

// "nb" and "no" both map to Norwegian, so either locale prefix finds a name.
const Language kLanguages[] = {
    {"en", "English", "English"},       {"de", "German", "Deutsch"},       {"fr", "French", "Français"},
    {"es", "Spanish", "Español"},       {"it", "Italian", "Italiano"},     {"nl", "Dutch", "Nederlands"},
    {"pt", "Portuguese", "Português"},  {"sv", "Swedish", "Svenska"},      {"da", "Danish", "Dansk"},
    {"nb", "Norwegian", "Norsk"},       {"no", "Norwegian", "Norsk"},      {"fi", "Finnish", "Suomi"},
    {"pl", "Polish", "Polski"},         {"cs", "Czech", "Čeština"},        {"hu", "Hungarian", "Magyar"},
    {"el", "Greek", "Ελληνικά"},        {"ru", "Russian", "Русский"},      {"tr", "Turkish", "Türkçe"},
    {"ja", "Japanese", "日本語"},       {"zh", "Chinese", "中文"},         {"ko", "Korean", "한국어"},
    {"ar", "Arabic", "العربية"},        {"he", "Hebrew", "עברית"},         {"is", "Icelandic", "Íslenska"},
};

// The system's locale name: the environment first, then the system's default locale file.
std::string LocaleName() {
  // Checked in order of precedence, so LC_ALL overrides LC_MESSAGES, which overrides LANG.
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    std::string v = GetEnvVar(var);
    if (!v.empty()) return v;
  }
  for (const char* file : {"/etc/default/locale", "/etc/locale.conf"}) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
      line = Trim(line);
      if (line.rfind("LANG=", 0) == 0) {
        std::string v = line.substr(5);
        // A value that starts with a quote loses its first and last character, so
        // LANG="de_DE.UTF-8" yields de_DE.UTF-8.
        if (v.size() >= 2 && v.front() == '"') v = v.substr(1, v.size() - 2);
        if (!v.empty()) return v;
      }
    }
  }
  return "C";
}

// Returns a pointer into the static table, or null for a code that is not listed.
const Language* FindLanguage(const std::string& locale) {
  // The code is the text before the first '_', '.' or '@'. For example, "de_DE.UTF-8" gives "de",
  // and "C.UTF-8" gives "c", which is then treated as English.
  std::string code = LowerCase(locale.substr(0, locale.find_first_of("_.@")));
  if (code == "c" || code == "posix") code = "en";
  for (const Language& l : kLanguages)
    if (code == l.code) return &l;
  return nullptr;
}

std::string ReadFirstLine(const std::string& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return Trim(line);
}

}  // namespace

std::string SystemLanguageName() {
  std::string locale = LocaleName();
  const Language* l = FindLanguage(locale);
  // An unlisted locale such as "xx_YY" appears twice: "xx_YY (xx_YY)"; a listed one gives, for
  // example, "Deutsch (de_DE.UTF-8)".
  std::string name = l ? l->native : locale;
  return name + " (" + locale + ")";
}

std::string SystemLocaleEnglishName() {
  std::string locale = LocaleName();
  const Language* l = FindLanguage(locale);
  return l ? l->english : locale;
}

std::string ComputerName() {
  char buf[256] = {};
  // The size passed is one less than the zeroed buffer, so a name that fills it still ends with a
  // zero byte.
  if (gethostname(buf, sizeof buf - 1) != 0) return {};
  return buf;
}

std::string DomainName() {
  char buf[256] = {};
  if (getdomainname(buf, sizeof buf - 1) == 0) {
    std::string d = Trim(std::string(buf));
    // "(none)" is what the kernel reports when no NIS domain is set, so it is treated like an
    // empty domain.
    if (!d.empty() && d != "(none)") return d;
  }
  std::string host = ComputerName();
  std::size_t dot = host.find('.');
  // Falls back to the host name after its first dot, so "build01.example.lan" gives "example.lan";
  // a host name without a dot is returned whole.
  return dot == std::string::npos ? host : host.substr(dot + 1);
}

// These codes are the kind values set by GetDriveInfoList: 2 removable, 3 fixed, 4 network file
// system, 5 optical file system.
std::string DriveTypeName(int DriveType) {
  switch (DriveType) {
    case 2: return "Floppy";
    case 3: return "Fixed";
    case 4: return "Network";
    case 5: return "CDROM";
    case 6: return "RAM";
    default: return "Unknown";
  }
}

// ---- file systems ----

namespace {

// Undoes the octal escapes of /proc/mounts ("\040" for a blank).
std::string UnescapeMount(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size()) {
      int v = 0;
      // "%3o" reads up to three octal digits; "\040" gives 32, a blank, and the three digits are
      // then skipped.
      if (std::sscanf(s.c_str() + i + 1, "%3o", &v) == 1) {
        out += static_cast<char>(v);
        i += 3;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

// Maps the resolved device path, for example /dev/sda1, to the label taken from the link's file
// name.
std::map<std::string, std::string> LabelsByDevice() {
  std::map<std::string, std::string> labels;
  std::error_code ec;
  for (fs::directory_iterator it("/dev/disk/by-label", ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code lec;
    fs::path target = fs::canonical(it->path(), lec);
    // Links that cannot be resolved are skipped rather than ending the scan.
    if (!lec) labels[target.string()] = UnescapeMount(it->path().filename().string());
  }
  return labels;
}

bool IsRemovable(const std::string& device) {
  // /dev/sdb1 -> /sys/class/block/sdb1/../removable or /sys/block/sdb/removable
  std::string name = fs::path(device).filename().string();
  std::error_code ec;
  fs::path sys = fs::canonical("/sys/class/block/" + name, ec);
  if (ec) return false;
  // Walks from the device's sysfs directory towards the root; a partition has no removable file of
  // its own, so the first one found, its parent disk's, decides.
  for (fs::path p = sys; !p.empty() && p != p.root_path(); p = p.parent_path()) {
    if (fs::exists(p / "removable", ec)) return ReadFirstLine((p / "removable").string()) == "1";
  }
  return false;
}

}  // namespace

// Reports whether statvfs can query the path; an empty path always gives false.
bool DriveHasMedia(const std::string& Path) {
  struct statvfs st;
  return !Path.empty() && statvfs(Path.c_str(), &st) == 0;
}

// Returns true when the file system is mounted read-only, or when a temporary file cannot be
// created or removed there.
bool IsDriveReadOnly(const std::string& Path) {
  struct statvfs st;
  if (statvfs(Path.c_str(), &st) == 0 && (st.f_flag & ST_RDONLY) != 0) return true;
  std::string name = (fs::path(Path) / "RWROXXXXXX").string();
  const int fd = mkstemp(name.data());
  // If creating the probe file fails for any reason, including missing permission, the drive is
  // reported as read-only.
  if (fd < 0) return true;
  ::close(fd);
  // The probe file is deleted again; if deleting fails, the drive also counts as read-only.
  return ::unlink(name.c_str()) != 0;
}

// Returns one entry per distinct mount point, with the root file system first and the others in
// /proc/mounts order.
std::vector<TDriveInfo> GetDriveInfoList() {
  std::vector<TDriveInfo> drives;
  std::ifstream in("/proc/mounts");
  std::string line;
  std::set<std::string> seen;
  auto labels = LabelsByDevice();
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string device, mount, type, options;
    if (!(fields >> device >> mount >> type >> options)) continue;
    device = UnescapeMount(device);
    mount = UnescapeMount(mount);
    // Kind 0 marks mounts that are not listed, such as pseudo file systems whose source is not
    // under /dev, except for the root mount.
    int kind = 0;
    if (type == "nfs" || type == "nfs4" || type == "cifs" || type == "smb3" || type == "smbfs")
      kind = 4;
    else if (type == "iso9660" || type == "udf")
      kind = 5;
    else if (device.rfind("/dev/", 0) == 0)
      kind = IsRemovable(device) ? 2 : 3;
    else if (mount == "/")
      kind = 3;
    // When a mount point appears more than once, only its first line in /proc/mounts is kept.
    if (kind == 0 || !seen.insert(mount).second) continue;
    TDriveInfo d;
    d.MountPoint = mount;
    d.TypeName = DriveTypeName(kind);
    std::error_code ec;
    std::string canon = fs::canonical(device, ec).string();
    // Labels are keyed by resolved paths, so the device is resolved first; if that fails, the raw
    // device text is looked up, and without a label the device path is shown.
    auto label = labels.find(ec ? device : canon);
    d.VolumeLabel = label != labels.end() ? label->second : device;
    struct statvfs st;
    if (DriveHasMedia(mount) && statvfs(mount.c_str(), &st) == 0) {
      char serial[16];
      // Uses the low 32 bits of the file system id as eight upper-case hex digits; an id of
      // 0x1234ABCD gives "1234ABCD".
      std::snprintf(serial, sizeof serial, "%8.8X", static_cast<unsigned>(st.f_fsid & 0xFFFFFFFFu));
      d.SerialNo = serial;
      d.ReadWrite = IsDriveReadOnly(mount) ? "R/O" : "R/W";
      // Size and free space are filled in only for fixed drives; other kinds keep the values
      // TDriveInfo starts with.
      if (kind == 3) {
        d.SizeBytes = static_cast<std::uint64_t>(st.f_blocks) * st.f_frsize;
        d.FreeBytes = static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
      }
    } else {
      d.SerialNo = "00000000";
      d.ReadWrite = "n/a";
    }
    // Inserting at the front keeps the root entry first even though it may not be the first line
    // in /proc/mounts.
    if (mount == "/")
      drives.insert(drives.begin(), d);
    else
      drives.push_back(d);
  }
  return drives;
}

// Rescans every mount on each call and matches the mount point exactly; Info is changed only on
// success.
bool GetDriveInfo(const std::string& MountPoint, TDriveInfo& Info) {
  for (const TDriveInfo& d : GetDriveInfoList()) {
    if (d.MountPoint == MountPoint) {
      Info = d;
      return true;
    }
  }
  return false;
}

// Returns 0 when the file's modification time cannot be read.
TDateTime GetFileDateTime(const std::string& FileName) {
  std::error_code ec;
  auto mtime = fs::last_write_time(FileName, ec);
  if (ec) return 0;
  // Converts from the file clock to the system clock so the milliseconds count from the Unix epoch
  // before the local-time conversion.
  auto sys = std::chrono::file_clock::to_sys(mtime);
  std::int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(sys.time_since_epoch()).count();
  return UnixMillisToLocalDateTime(ms);
}

// Returns lower-case, colon-separated addresses in the order getifaddrs lists the interfaces.
std::vector<std::string> MacAddresses() {
  std::vector<std::string> macs;
  struct ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return macs;
  for (struct ifaddrs* a = list; a; a = a->ifa_next) {
    // Only AF_PACKET entries carry the link-layer address; the IP entries for the same interface
    // are skipped.
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_PACKET) continue;
    if (a->ifa_flags & IFF_LOOPBACK) continue;
    auto* ll = reinterpret_cast<struct sockaddr_ll*>(a->ifa_addr);
    if (ll->sll_halen != 6) continue;
    bool zero = true;
    // An all-zero address carries no hardware identity, so it is left out.
    for (int i = 0; i < 6; ++i) zero = zero && ll->sll_addr[i] == 0;
    if (zero) continue;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02x:%02x:%02x:%02x:%02x:%02x", ll->sll_addr[0], ll->sll_addr[1],
                  ll->sll_addr[2], ll->sll_addr[3], ll->sll_addr[4], ll->sll_addr[5]);
    macs.emplace_back(buf);
  }
  freeifaddrs(list);
  return macs;
}

namespace {

// Lines without a colon are ignored; values keep only their trimmed text.
std::map<std::string, std::string> CpuInfo() {
  std::map<std::string, std::string> info;
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    // /proc/cpuinfo separates processors with a blank line, so reading stops at the first one.
    if (Trim(line).empty()) break;  // the first processor is enough
    std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    info[Trim(line.substr(0, colon))] = Trim(line.substr(colon + 1));
  }
  return info;
}

// A missing key gives "" rather than inserting an entry.
std::string Get(const std::map<std::string, std::string>& m, const std::string& key) {
  auto it = m.find(key);
  return it == m.end() ? std::string() : it->second;
}

}  // namespace

// Each section heading is followed by indented detail lines; missing sources give empty values or
// 0 rather than dropping lines.
std::vector<std::string> MachineInfoLines() {
  std::vector<std::string> lines;
  auto cpu = CpuInfo();
  std::string vendor = Get(cpu, "vendor_id");
  if (vendor.empty()) vendor = Get(cpu, "CPU implementer");
  // Vendor type: 1 Intel, 2 AMD, 0 any other.
  int vendorType = vendor == "GenuineIntel" ? 1 : vendor == "AuthenticAMD" ? 2 : 0;
  std::string manufacturer = vendorType == 1 ? "Intel" : vendorType == 2 ? "AMD" : vendor;
  std::string name = Get(cpu, "model name");
  // The CPU line shows the numeric vendor type, not its name; fields that are missing or not
  // numeric print as 0 through StrToIntDef.
  lines.push_back("CPU      : " + std::to_string(vendorType));
  lines.push_back("     Processor    : " + std::to_string(StrToIntDef(Get(cpu, "processor"), 0)));
  lines.push_back("     Family       : " + std::to_string(StrToIntDef(Get(cpu, "cpu family"), 0)));
  lines.push_back("     Model        : " + std::to_string(StrToIntDef(Get(cpu, "model"), 0)));
  lines.push_back("     Step         : " + std::to_string(StrToIntDef(Get(cpu, "stepping"), 0)));
  lines.push_back("     Vendor       : " + Utf8Left(vendor, 11));
  lines.push_back("     Manufacturer : " + Utf8Left(manufacturer, 9));
  lines.push_back("     Name         : " + Utf8Left(name, 47));

  const std::string dmi = "/sys/class/dmi/id/";
  lines.push_back("BIOS     : " + ReadFirstLine(dmi + "bios_vendor"));
  lines.push_back("     Copyright    : " + ReadFirstLine(dmi + "sys_vendor"));
  lines.push_back("     Extended     : " + ReadFirstLine(dmi + "bios_version"));
  // A BIOS date that TryStrToDateTime accepts is reformatted; otherwise the raw text from the file
  // is shown.
  std::string biosDate = ReadFirstLine(dmi + "bios_date");
  TDateTime bd = 0;
  lines.push_back("     Date         : " +
                  (TryStrToDateTime(biosDate, bd) ? FormatDateTime("mm/dd/yyyy hh:nn:ss", bd) : biosDate));

  struct utsname u;
  std::string system, build;
  if (uname(&u) == 0) {
    system = std::string(u.sysname) + " " + u.release;
    build = u.version;
  }
  // The "Windows" line holds uname's system name and release, and "Service pack" holds the kernel
  // version string.
  lines.push_back("Windows  : " + system);
  lines.push_back("     Service pack : " + build);
  std::string owner, organization;
  if (const auto user = FindUserById(geteuid())) {
    owner = user->Name;
    // The organization is the first comma-separated field of the effective user's GECOS text.
    organization = SplitString(user->Gecos, ',')[0];
  }
  lines.push_back("     Owner        : " + owner);
  lines.push_back("     Registered to: " + organization);
  lines.push_back("MAC addresses:");
  try {
    for (const std::string& mac : MacAddresses()) lines.push_back("     " + mac);
  } catch (...) {
    // The header is informational: no readable interface, no MAC lines.
  }
  // Each drive section repeats the user name found above as its owner.
  for (const TDriveInfo& d : GetDriveInfoList()) {
    lines.push_back(d.MountPoint + "    :");
    lines.push_back("     Owner        : " + owner);
    lines.push_back("     Type         :" + d.TypeName);
    lines.push_back("     VolumeInfo   :" + d.VolumeLabel);
    lines.push_back("     SerialNo     :" + d.SerialNo);
    lines.push_back("     ReadWrite    :" + d.ReadWrite);
    lines.push_back("     DriveSize    :" + std::to_string(d.SizeBytes));
    lines.push_back("     DriveFree    :" + std::to_string(d.FreeBytes));
  }
  return lines;
}

}  // namespace norvo
