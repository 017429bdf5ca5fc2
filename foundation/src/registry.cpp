#include "foundation/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <utility>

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
      bool found = false;
      for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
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

ValueList ReadValues(const fs::path& dir) REQUIRES(g_registry_mutex) {
  ValueList values;
  std::ifstream in(dir / kValuesFile, std::ios::binary);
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

bool WriteRaw(const std::string& key, const std::string& name, const std::string& value) {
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

bool RegistryDeleteValue(const std::string& Key, const std::string& Name) {
  TMutexLock lock(g_registry_mutex);
  StoreLock storeLock;
  auto dir = KeyFolder(Key, false);
  if (!dir) return false;
  ValueList values = ReadValues(*dir);
  auto it = FindValue(values, Name);
  if (it == values.end()) return false;
  values.erase(it);
  return WriteValues(*dir, values);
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
