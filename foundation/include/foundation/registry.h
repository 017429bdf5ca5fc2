#pragma once
// The registry: a file-backed store of keys and named values.
//
// Keys are spelled as on Windows, with backslashes ("SOFTWARE\BrevikSoftware\NorvoV9\Settings"),
// HKEY_LOCAL_MACHINE implied (a leading "HKEY_LOCAL_MACHINE\" or "HKLM\" is accepted and
// dropped). Key and value names are compared without regard to case. Each key is a folder under
// the registry root holding a small INI-style file "values.ini" of "name=value" lines; the root
// is /etc/norvo/registry unless the environment variable NORVO_REGISTRY_ROOT names another
// folder (tests point it into a temporary folder). Writes replace the file atomically.
#include <cstdint>
#include <string>
#include <vector>

namespace norvo {

// The key of our own settings: one value per setting, defaults in the code.
inline constexpr const char* SettingsKey = "SOFTWARE\\BrevikSoftware\\NorvoV9\\Settings";

// The root folder (NORVO_REGISTRY_ROOT or /etc/norvo/registry), read at every call.
std::string RegistryRoot();

// Reads return Default when the key or the value is missing (or, for integers, when the stored
// text is not a whole number); a key whose folder or values file exists but cannot be read raises
// EInOutError naming the file, its owner and mode and what the reader needs. Writes create the key
// as needed, keep the owner, group and mode of the file they replace, and return false when the
// store cannot be read or written.
std::string RegistryReadString(const std::string& Key, const std::string& Name, const std::string& Default = "");
bool RegistryWriteString(const std::string& Key, const std::string& Name, const std::string& Value);
std::int64_t RegistryReadInteger(const std::string& Key, const std::string& Name, std::int64_t Default = 0);
bool RegistryWriteInteger(const std::string& Key, const std::string& Name, std::int64_t Value);
// Boolean values are read with StrToBoolean and written as "1" or "0".
bool RegistryReadBool(const std::string& Key, const std::string& Name, bool Default = false);
bool RegistryWriteBool(const std::string& Key, const std::string& Name, bool Value);

// True when the value existed and is gone.
bool RegistryDeleteValue(const std::string& Key, const std::string& Name);
// Deletes the key with its values and sub-keys; true when it existed and is gone.
bool RegistryDeleteKey(const std::string& Key);
bool RegistryKeyExists(const std::string& Key);
bool RegistryValueExists(const std::string& Key, const std::string& Name);
// The value names of a key (in the order stored) and the names of its sub-keys (sorted).
std::vector<std::string> RegistryValueNames(const std::string& Key);
std::vector<std::string> RegistrySubKeyNames(const std::string& Key);

// Our own settings under SettingsKey.
std::string ReadSettingString(const std::string& Name, const std::string& Default);
std::int64_t ReadSettingInteger(const std::string& Name, std::int64_t Default);
bool ReadSettingBool(const std::string& Name, bool Default);

}  // namespace norvo
