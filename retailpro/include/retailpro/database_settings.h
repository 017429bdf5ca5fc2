#pragma once

// The database settings of the registry layer (values under SettingsKey). Each has a default in
// the code, so an installation without them behaves as before.

#include <string>

namespace norvo {

// Which driver the shared session uses: "Oracle" (the default: Oracle through its ODBC driver, with
// the connect descriptor from tnsnames.ora or a host) or "SQLite" (the embedded database).
inline constexpr const char* kSettingDatabaseDriver = "DatabaseDriver";
// The file of the embedded database (default: "RetailPro9.db" in the program folder).
inline constexpr const char* kSettingDatabaseFile = "DatabaseFile";
// The database account (defaults: the account the product always used).
inline constexpr const char* kSettingDatabaseUser = "DatabaseUser";
inline constexpr const char* kSettingDatabasePassword = "DatabasePassword";
// The name of Oracle's ODBC driver in odbcinst.ini, and further ODBC attributes ("Key=Value;...").
inline constexpr const char* kSettingOracleODBCDriver = "OracleODBCDriver";
inline constexpr const char* kSettingODBCAttributes = "ODBCAttributes";
// Seconds to wait for a connect and for each call of a statement.
inline constexpr const char* kSettingConnectTimeout = "DatabaseConnectTimeout";
inline constexpr const char* kSettingCommandTimeout = "DatabaseCommandTimeout";

inline constexpr const char* kDefaultDatabaseUser = "custom";
inline constexpr const char* kDefaultDatabasePassword = "k48m2q";
inline constexpr const char* kDefaultOracleODBCDriver = "Oracle ODBC Driver";
inline constexpr const char* kDefaultDatabaseFileName = "RetailPro9.db";

enum class TDatabaseDriverKind { Oracle, SQLite };

TDatabaseDriverKind DatabaseDriverSetting();
std::string DatabaseFileSetting();
std::string DatabaseUserSetting();
std::string DatabasePasswordSetting();
std::string OracleODBCDriverSetting();
std::string ODBCAttributesSetting();
int ConnectTimeoutSetting();
int CommandTimeoutSetting();

}  // namespace norvo
