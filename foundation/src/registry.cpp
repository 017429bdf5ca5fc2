#include "foundation/registry.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <utility>

#include "foundation/exception.h"
#include "foundation/mutex.h"
#include "foundation/string_utils.h"

namespace fs = std::filesystem;

namespace norvo {

namespace {

// Serializes reading and writing the value files between the threads of this process.
TMutex g_registry_mutex;

const char kValuesFile[] = "values.ini";

using ValueList = std::vector<std::pair<std::string, std::string>>;

// Serializes the read-modify-write of a key between processes (the service and the
// configurator) as the mutex does between threads.
class StoreLock {
 public:
  StoreLock() {
    std::error_code ec;
    fs::create_directories(RegistryRoot(), ec);
    fd_ = ::open((fs::path(RegistryRoot()) / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~StoreLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;

 private:
  int fd_ = -1;
};

std::string UserName(uid_t uid) {
  const struct passwd* pw = ::getpwuid(uid);
  return pw ? pw->pw_name : std::to_string(uid);
}

std::string GroupName(gid_t gid) {
  const struct group* gr = ::getgrgid(gid);
  return gr ? gr->gr_name : std::to_string(gid);
}

// A settings file or key folder that exists but that this process may not read: reading it as
// empty would make every value silently fall back to its default (an empty program folder...).
[[noreturn]] void RaiseUnreadable(const fs::path& path, int err) {
  std::string found;
  struct stat st {};
  bool folder = false;
  if (::stat(path.c_str(), &st) == 0) {
    folder = S_ISDIR(st.st_mode);
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    found = " (owner " + UserName(st.st_uid) + ", group " + GroupName(st.st_gid) + ", mode " + mode + ")";
  }
  throw EInOutError("Cannot read the settings " + std::string(folder ? "folder" : "file") + " \"" + path.string() +
                    "\"" + found + ": " + std::strerror(err) + ". The user " + UserName(::geteuid()) +
                    " must be able to read it: make that user its owner, or give it to a group of that user with mode " +
                    (folder ? "0750" : "0640") + " or wider for the group (Norvo9Service install gives the settings to the "
                    "service's user and group).");
}

// The components of a key path; a leading hive name is dropped. Components that would leave the
// root ("." and "..") make the key invalid.
std::optional<std::vector<std::string>> KeyParts(const std::string& key) {
  std::vector<std::string> parts;
  for (std::string& part : SplitString(ReplaceAll(key, "/", "\\"), '\\')) {
    if (part.empty()) continue;
    if (part == "." || part == "..") return std::nullopt;
    parts.push_back(part);
  }
  if (!parts.empty() && (SameText(parts[0], "HKEY_LOCAL_MACHINE") || SameText(parts[0], "HKLM")))
    parts.erase(parts.begin());
  return parts;
}

// The folder of a key, matching existing folders without regard to case; when Create is set the
// missing levels are created with the spelling given.
std::optional<fs::path> KeyFolder(const std::string& key, bool create) {
  auto parts = KeyParts(key);
  if (!parts) return std::nullopt;
  fs::path dir = RegistryRoot();
  std::error_code ec;
  if (create) {
    fs::create_directories(dir, ec);
    if (ec) return std::nullopt;
  }
  for (const std::string& part : *parts) {
    fs::path next = dir / part;
    if (!fs::is_directory(next, ec)) {
      if (ec == std::errc::permission_denied) RaiseUnreadable(dir, EACCES);
      bool found = false;
      fs::directory_iterator it(dir, ec);
      if (ec == std::errc::permission_denied) RaiseUnreadable(dir, EACCES);
      for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        if (it->is_directory(ec) && SameText(it->path().filename().string(), part)) {
          next = it->path();
          found = true;
          break;
        }
      }
      if (!found) {
        if (!create) return std::nullopt;
        ec.clear();
        fs::create_directory(next, ec);
        if (ec) return std::nullopt;
      }
    }
    dir = next;
  }
  return dir;
}

std::string Escape(const std::string& s, bool isName) {
  std::string out;
  if (isName && !s.empty() && (s[0] == ';' || s[0] == '[')) out += '\\';  // not a comment or section
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '=':
        if (isName) {
          out += "\\=";
          break;
        }
        [[fallthrough]];
      default: out += c;
    }
  }
  return out;
}

// Splits one stored line into name and value, undoing the escapes.
bool ParseLine(const std::string& line, std::string& name, std::string& value) {
  name.clear();
  value.clear();
  std::string* target = &name;
  bool sawSeparator = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '\\' && i + 1 < line.size()) {
      char n = line[++i];
      *target += n == 'n' ? '\n' : n == 'r' ? '\r' : n;
    } else if (c == '=' && !sawSeparator) {
      sawSeparator = true;
      target = &value;
    } else {
      *target += c;
    }
  }
  return sawSeparator && !name.empty();
}

// Raises when the file exists but cannot be read; a missing file is a key without values.
ValueList ReadValues(const fs::path& dir) REQUIRES(g_registry_mutex) {
  ValueList values;
  const fs::path file = dir / kValuesFile;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    if (err == ENOENT) return values;
    // A key folder that may not be entered is named rather than the file behind it.
    if (err == EACCES && ::faccessat(AT_FDCWD, dir.c_str(), X_OK, AT_EACCESS) != 0) RaiseUnreadable(dir, err);
    RaiseUnreadable(file, err);
  }
  ::close(fd);
  std::ifstream in(file, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';' || line[0] == '[') continue;
    std::string name, value;
    if (ParseLine(line, name, value)) values.emplace_back(std::move(name), std::move(value));
  }
  return values;
}

bool WriteValues(const fs::path& dir, const ValueList& values) REQUIRES(g_registry_mutex) {
  std::string text = "; registry key\n";
  for (const auto& [name, value] : values) text += Escape(name, true) + "=" + Escape(value, false) + "\n";
  fs::path target = dir / kValuesFile;
  std::string tmp = (dir / (std::string(kValuesFile) + ".tmp")).string();
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // The new file keeps the owner, group and mode of the one it replaces, so a write by root or
  // by a member of the service's group does not take the settings away from the service.
  struct stat old {};
  if (::stat(target.c_str(), &old) == 0) {
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
      if (::fchown(fd, old.st_uid, old.st_gid) != 0 && ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
        // Not permitted: the file becomes this user's own.
      }
    }
    ::fchmod(fd, old.st_mode & 0777);
  }
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) {
      ::close(fd);
      ::unlink(tmp.c_str());
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  bool ok = ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (!ok || std::rename(tmp.c_str(), target.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

ValueList::iterator FindValue(ValueList& values, const std::string& name) {
  return std::find_if(values.begin(), values.end(), [&](const auto& v) { return SameText(v.first, name); });
}

std::optional<std::string> ReadRaw(const std::string& key, const std::string& name) {
  TMutexLock lock(g_registry_mutex);
  auto dir = KeyFolder(key, false);
  if (!dir) return std::nullopt;
  ValueList values = ReadValues(*dir);
  auto it = FindValue(values, name);
  if (it == values.end()) return std::nullopt;
  return it->second;
}

bool WriteRaw(const std::string& key, const std::string& name, const std::string& value) try {
  if (name.empty()) return false;
  TMutexLock lock(g_registry_mutex);
  StoreLock storeLock;
  auto dir = KeyFolder(key, true);
  if (!dir) return false;
  ValueList values = ReadValues(*dir);
  auto it = FindValue(values, name);
  if (it != values.end())
    it->second = value;
  else
    values.emplace_back(name, value);
  return WriteValues(*dir, values);
} catch (const EInOutError&) {
  return false;  // an unreadable key is not replaced: its other values would be lost
}

}  // namespace

std::string RegistryRoot() {
  const char* env = std::getenv("NORVO_REGISTRY_ROOT");
  if (env && *env) return env;
  return "/etc/norvo/registry";
}

std::string RegistryReadString(const std::string& Key, const std::string& Name, const std::string& Default) {
  auto raw = ReadRaw(Key, Name);
  return raw ? *raw : Default;
}

bool RegistryWriteString(const std::string& Key, const std::string& Name, const std::string& Value) {
  return WriteRaw(Key, Name, Value);
}

std::int64_t RegistryReadInteger(const std::string& Key, const std::string& Name, std::int64_t Default) {
  auto raw = ReadRaw(Key, Name);
  return raw ? StrToInt64Def(*raw, Default) : Default;
}

bool RegistryWriteInteger(const std::string& Key, const std::string& Name, std::int64_t Value) {
  return WriteRaw(Key, Name, std::to_string(Value));
}

bool RegistryReadBool(const std::string& Key, const std::string& Name, bool Default) {
  auto raw = ReadRaw(Key, Name);
  return raw ? StrToBoolean(*raw) : Default;
}

bool RegistryWriteBool(const std::string& Key, const std::string& Name, bool Value) {
  return WriteRaw(Key, Name, Value ? "1" : "0");
}

bool RegistryDeleteValue(const std::string& Key, const std::string& Name) try {
  TMutexLock lock(g_registry_mutex);
  StoreLock storeLock;
  auto dir = KeyFolder(Key, false);
  if (!dir) return false;
  ValueList values = ReadValues(*dir);
  auto it = FindValue(values, Name);
  if (it == values.end()) return false;
  values.erase(it);
  return WriteValues(*dir, values);
} catch (const EInOutError&) {
  return false;
}

bool RegistryDeleteKey(const std::string& Key) {
  TMutexLock lock(g_registry_mutex);
  StoreLock storeLock;
  auto parts = KeyParts(Key);
  if (!parts || parts->empty()) return false;  // never the root itself
  auto dir = KeyFolder(Key, false);
  if (!dir) return false;
  std::error_code ec;
  fs::remove_all(*dir, ec);
  return !ec;
}

bool RegistryKeyExists(const std::string& Key) {
  TMutexLock lock(g_registry_mutex);
  return KeyFolder(Key, false).has_value();
}

bool RegistryValueExists(const std::string& Key, const std::string& Name) {
  return ReadRaw(Key, Name).has_value();
}

std::vector<std::string> RegistryValueNames(const std::string& Key) {
  TMutexLock lock(g_registry_mutex);
  std::vector<std::string> names;
  auto dir = KeyFolder(Key, false);
  if (!dir) return names;
  for (auto& v : ReadValues(*dir)) names.push_back(v.first);
  return names;
}

std::vector<std::string> RegistrySubKeyNames(const std::string& Key) {
  TMutexLock lock(g_registry_mutex);
  std::vector<std::string> names;
  auto dir = KeyFolder(Key, false);
  if (!dir) return names;
  std::error_code ec;
  for (fs::directory_iterator it(*dir, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_directory(ec)) names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadSettingString(const std::string& Name, const std::string& Default) {
  return RegistryReadString(SettingsKey, Name, Default);
}

std::int64_t ReadSettingInteger(const std::string& Name, std::int64_t Default) {
  return RegistryReadInteger(SettingsKey, Name, Default);
}

bool ReadSettingBool(const std::string& Name, bool Default) { return RegistryReadBool(SettingsKey, Name, Default); }

}  // namespace norvo
