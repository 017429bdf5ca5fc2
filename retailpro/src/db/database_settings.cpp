/*
 * Reads the database connection settings, each one falling back to its default when it is not set.
 */
#include "retailpro/database_settings.h"

#include "foundation/paths_and_flags.h"
#include "foundation/registry.h"
#include "foundation/string_utils.h"
#include "retailpro/norvo_connection.h"

namespace norvo {

TDatabaseDriverKind DatabaseDriverSetting() {
  // Only "SQLite", trimmed and compared without case, selects SQLite; any other value, including
  // an empty one, selects Oracle.
  const std::string v = Trim(ReadSettingString(kSettingDatabaseDriver, "Oracle"));
  return SameText(v, "SQLite") ? TDatabaseDriverKind::SQLite : TDatabaseDriverKind::Oracle;
}

std::string DatabaseFileSetting() {
  return ReadSettingString(kSettingDatabaseFile, PathCombine(AppDir, kDefaultDatabaseFileName));
}

std::string DatabaseUserSetting() { return ReadSettingString(kSettingDatabaseUser, kDefaultDatabaseUser); }

std::string DatabasePasswordSetting() {
  return ReadSettingString(kSettingDatabasePassword, kDefaultDatabasePassword);
}

std::string OracleODBCDriverSetting() {
  return ReadSettingString(kSettingOracleODBCDriver, kDefaultOracleODBCDriver);
}

std::string ODBCAttributesSetting() { return ReadSettingString(kSettingODBCAttributes, ""); }

int ConnectTimeoutSetting() {
  const auto v = ReadSettingInteger(kSettingConnectTimeout, kDefaultConnectTimeout);
  // A negative setting falls back to the default; zero is passed through unchanged.
  return v < 0 ? kDefaultConnectTimeout : static_cast<int>(v);
}

int CommandTimeoutSetting() {
  const auto v = ReadSettingInteger(kSettingCommandTimeout, kDefaultCommandTimeout);
  return v < 0 ? kDefaultCommandTimeout : static_cast<int>(v);
}

}  // namespace norvo
