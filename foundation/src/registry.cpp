#include "foundation/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <iterator>
#include <optional>
#include <utility>

#include "foundation/account_names.h"
#include "foundation/exception.h"
#include "foundation/mutex.h"
#include "foundation/no_follow.h"
#include "foundation/string_utils.h"

namespace fs = std::filesystem;

namespace norvo {

namespace {

// Serializes reading and writing the value files between the threads of this process.
TMutex g_registry_mutex;

const char kValuesFile[] = "values.ini";

using ValueList = std::vector<std::pair<std::string, std::string>>;

// The registry root, created when missing and asked for. Its own name is the administrator's
// (NORVO_REGISTRY_ROOT); below it nothing is reached through a link.
TFileHandle OpenRoot(bool create) {
  if (create) {
    std::error_code ec;
    fs::create_directories(RegistryRoot(), ec);
  }
  return TFileHandle(::open(RegistryRoot().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// Serializes the read-modify-write of a key between processes (the service and the
// configurator) as the mutex does between threads. The lock file is opened only as a regular
// file of its own: whatever else stands under its name (a link planted by another user) is
// removed, not followed.
class StoreLock {
 public:
  StoreLock() {
    TFileHandle root = OpenRoot(true);
    if (!root.Valid()) return;
    for (int attempt = 0; attempt < 3 && fd_.Get() < 0; ++attempt) {
      fd_.Reset(OpenRegularFile(root.Get(), ".lock", O_RDWR));
      if (fd_.Valid()) break;
      if (errno == ENOENT) {
        fd_.Reset(CreateNewFile(root.Get(), ".lock", 0600));
      } else if (errno == ELOOP || errno == EINVAL) {
        ::unlinkat(root.Get(), ".lock", 0);
      } else {
        break;
      }
    }
    if (fd_.Valid()) ::flock(fd_.Get(), LOCK_EX);
  }
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;

 private:
  TFileHandle fd_;  // closing it releases the lock
};

// A settings file or key folder that exists but that this process may not read: reading it as
// empty would make every value silently fall back to its default (an empty program folder...).
[[noreturn]] void RaiseUnreadable(const fs::path& path, int err) {
  std::string found;
  struct stat st {};
  bool folder = false;
  if (::lstat(path.c_str(), &st) == 0) {
    folder = S_ISDIR(st.st_mode);
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    found = " (owner " + UserNameOf(st.st_uid) + ", group " + GroupNameOf(st.st_gid) + ", mode " + mode + ")";
  }
  throw EInOutError("Cannot read the settings " + std::string(folder ? "folder" : "file") + " \"" + path.string() +
                    "\"" + found + ": " + std::strerror(err) + ". The user " + UserNameOf(::geteuid()) +
                    " must be able to read it: make that user its owner, or give it to a group of that user with mode " +
                    (folder ? "0750" : "0640") + " or wider for the group (Norvo9Service install keeps the settings root's "
                    "and gives the service's group the right to read them).");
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

// A key's folder, open, with the folder above it and its name there (for deleting it).
struct KeyFolderHandle {
  TFileHandle fd;
  TFileHandle parent;
  std::string name;
  fs::path path;  // for messages
};

// The folder of a key, matching existing folders without regard to case; when Create is set the
// missing levels are created with the spelling given. Every level is opened from the one above
// it without following links: a key folder swapped for a link is not a key.
std::optional<KeyFolderHandle> KeyFolder(const std::string& key, bool create) {
  auto parts = KeyParts(key);
  if (!parts) return std::nullopt;
  KeyFolderHandle folder;
  folder.path = RegistryRoot();
  folder.fd = OpenRoot(create);
  if (!folder.fd.Valid()) {
    if (errno == EACCES) RaiseUnreadable(folder.path, EACCES);
    return std::nullopt;
  }
  for (const std::string& part : *parts) {
    std::string name = part;
    TFileHandle next(OpenFolderPath(folder.fd.Get(), name));
    if (!next.Valid() && errno == EACCES) RaiseUnreadable(folder.path / name, EACCES);
    if (!next.Valid()) {
      if (::faccessat(folder.fd.Get(), ".", R_OK | X_OK, AT_EACCESS) != 0) RaiseUnreadable(folder.path, EACCES);
      for (const auto& [entry, isFolder] : ListFolder(folder.fd.Get())) {
        if (isFolder && SameText(entry, part)) {
          name = entry;
          next.Reset(OpenFolderPath(folder.fd.Get(), name));
          break;
        }
      }
    }
    if (!next.Valid()) {
      if (!create) return std::nullopt;
      name = part;
      if (::mkdirat(folder.fd.Get(), name.c_str(), 0777) != 0) return std::nullopt;
      next.Reset(OpenFolderPath(folder.fd.Get(), name));
      if (!next.Valid()) return std::nullopt;
    }
    folder.parent = std::move(folder.fd);
    folder.fd = std::move(next);
    folder.name = name;
    folder.path /= name;
  }
  return folder;
}

// Removes the folder Name of Parent with everything in it, through descriptors: a sub-folder
// swapped for a link loses the link, never the target's files.
bool RemoveFolderTree(int parent, const std::string& name) {
  TFileHandle dir(OpenFolder(parent, name));
  if (!dir.Valid()) return ::unlinkat(parent, name.c_str(), 0) == 0 || errno == ENOENT;
  for (const auto& [entry, isFolder] : ListFolder(dir.Get())) {
    if (isFolder) {
      RemoveFolderTree(dir.Get(), entry);
    } else {
      ::unlinkat(dir.Get(), entry.c_str(), 0);
    }
  }
  return ::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0;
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
// Only a regular file is read: a link under the name is not followed.
ValueList ReadValues(const KeyFolderHandle& dir) REQUIRES(g_registry_mutex) {
  ValueList values;
  TFileHandle fd(OpenRegularFile(dir.fd.Get(), kValuesFile, O_RDONLY));
  if (!fd.Valid()) {
    const int err = errno;
    if (err == ENOENT) return values;
    // A key folder that may not be entered is named rather than the file behind it.
    if (err == EACCES && ::faccessat(dir.fd.Get(), ".", X_OK, AT_EACCESS) != 0) RaiseUnreadable(dir.path, err);
    RaiseUnreadable(dir.path / kValuesFile, err);
  }
  std::string text;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) RaiseUnreadable(dir.path / kValuesFile, errno);
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';' || line[0] == '[') continue;
    std::string name, value;
    if (ParseLine(line, name, value)) values.emplace_back(std::move(name), std::move(value));
  }
  return values;
}

// The new file is made fresh under the temporary name (whatever stood there, a link planted by
// another user included, is removed first, never written through) and renamed over the old one.
bool WriteValues(const KeyFolderHandle& dir, const ValueList& values) REQUIRES(g_registry_mutex) {
  std::string text = "; registry key\n";
  for (const auto& [name, value] : values) text += Escape(name, true) + "=" + Escape(value, false) + "\n";
  const std::string tmp = std::string(kValuesFile) + ".tmp";
  ::unlinkat(dir.fd.Get(), tmp.c_str(), 0);
  TFileHandle fd(CreateNewFile(dir.fd.Get(), tmp, 0600));
  if (!fd.Valid()) return false;
  // The new file keeps the owner, group and mode of the one it replaces, so a write by root or
  // by a member of the service's group does not take the settings away from the service. They
  // are set on the new file's descriptor, and only a regular file's are taken.
  struct stat old {};
  if (::fstatat(dir.fd.Get(), kValuesFile, &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode)) {
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
      if (::fchown(fd.Get(), old.st_uid, old.st_gid) != 0 && ::fchown(fd.Get(), static_cast<uid_t>(-1), old.st_gid) != 0) {
        // Not permitted: the file becomes this user's own.
      }
    }
    ::fchmod(fd.Get(), old.st_mode & 0777);
  }
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd.Get(), text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      fd.Reset();
      ::unlinkat(dir.fd.Get(), tmp.c_str(), 0);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  bool ok = ::fsync(fd.Get()) == 0;
  ok = ::close(fd.Release()) == 0 && ok;
  if (!ok || ::renameat(dir.fd.Get(), tmp.c_str(), dir.fd.Get(), kValuesFile) != 0) {
    ::unlinkat(dir.fd.Get(), tmp.c_str(), 0);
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
  const TFileHandle parent = std::move(dir->parent);
  const std::string name = dir->name;
  dir.reset();  // the key's own folder is closed before it goes
  return RemoveFolderTree(parent.Get(), name);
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
  for (const auto& [name, isFolder] : ListFolder(dir->fd.Get()))
    if (isFolder) names.push_back(name);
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
