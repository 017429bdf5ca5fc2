#pragma once

// The Oracle session layer: how every database connection of the system is addressed (the TNS
// alias "RPROODS" from the Oracle client's tnsnames.ora, or a host with port 1521 and service
// "RPROODS"), the database account, and the Oracle-flavoured session, query and dataset that the
// business objects' own sessions use.
//
// On Linux tnsnames.ora is found as an Oracle client user expects: $TNS_ADMIN, then
// $ORACLE_HOME/network/admin, then the Oracle client's registry key (through the registry layer).
// The account comes from the settings DatabaseUser / DatabasePassword (defaults: the account the
// product always used); the DatabaseDriver setting "SQLite" puts the embedded database behind
// every session instead.

#include <memory>
#include <string>

#include "retailpro/norvo_connection.h"

namespace norvo {

class TOracleSession : public TNorvoConnection {};

class TOracleDataset : public TNorvoDataset {
 public:
  using TNorvoDataset::TNorvoDataset;
};

class TOracleQuery : public TNorvoDataset {
 public:
  using TNorvoDataset::TNorvoDataset;

  // Finds the parameter and sets its data type by OracleTypeCode (an unknown code leaves it).
  TNorvoParameter& DeclareVariable(const std::string& AName, int AType);
  void DeclareAndSet(const std::string& AName, int AType, const Variant& AValue);
  void SetVariable(const std::string& AName, const Variant& AValue);
  // Opens the query.
  void Execute() { Open(); }
  std::int32_t FieldAsInteger(const std::string& AName) { return FieldByName(AName).AsInteger(); }
  Variant FieldAsVariant(const std::string& AName) { return FieldByName(AName).Value(); }
  std::int64_t RowsProcessed() const { return RowsAffected(); }
};

// The parameter data type of an Oracle type code (3, 8, 24 integer; 4 float; 5, 10, 96, 97
// string; 12 date; 108 object; 110 reference; 112, 113, -112 blob; 116 cursor; 187 time stamp;
// 252 Boolean); ftUnknown for any other code.
TFieldType OracleTypeCode(int code);

// The TNS alias and service name of the Retail Pro database, and the listener port.
inline constexpr const char* kRProAlias = "RPROODS";
inline constexpr int kOraclePort = 1521;

// A new connected session (DataSource, User and Password are not used: the account comes from
// the settings). It always takes the tnsnames route: the host the shared session may address
// directly (DBHost, connector_sqls.h) is not its. Errors are logged and raised.
std::unique_ptr<TOracleSession> NewSession(const std::string& DataSource, const std::string& User,
                                           const std::string& Password, bool Connect);
// A query / dataset on the session with BCD handling off; nullptr when it cannot be created.
std::unique_ptr<TOracleQuery> TryNewSession(TOracleSession* Session, const std::string& SQL, void* Owner = nullptr);
std::unique_ptr<TOracleDataset> TryNewSessionDataset(TOracleSession* Session, const std::string& CommandText,
                                                     void* Owner = nullptr);

// "Provider=OraOLEDB.Oracle;Data Source=(DESCRIPTION=(ADDRESS_LIST=(ADDRESS= (PROTOCOL=TCP)
// (HOST=<host>)(PORT = <port>)))(CONNECT_DATA=(SERVICE_NAME=<service>)));;User Id=<user>;Password=<pw>;"
std::string ConstructOracleADOConnectionString(const std::string& ServiceName, const std::string& User,
                                               const std::string& Password, const std::string& Host, int Port);
// "Provider=OraOLEDB.Oracle;Data Source=<descriptor>;;User Id=<user>;Password=<pw>;"
std::string TNSADOConnectionString(const std::string& Descriptor, const std::string& User,
                                   const std::string& Password);

// The connect descriptor of an alias in tnsnames.ora (File empty: found as described above).
// Raises when the alias is empty or the file does not exist; an alias not in the file gives "".
void TNSConnectionString(const std::string& Alias, const std::string& File, const std::string& OracleBase,
                         const std::string& HomeName, std::string& Descriptor);
// The path of tnsnames.ora; with OracleBase empty: $TNS_ADMIN, $ORACLE_HOME/network/admin, else
// base and home name from GetOracleBase.
void TNSNamesPath(const std::string& OracleBase, const std::string& HomeName, std::string& Path);
// Reads the Oracle client's registry key (SOFTWARE\ORACLE or SOFTWARE\WOW6432Node\ORACLE, the
// last sub-key named KEY_*): its home name and base folder.
void GetOracleBase(std::string& HomeName, std::string& BaseFolder, const std::string& KeyName = "");

// The connection string of a new session under the current settings: the embedded database
// with DatabaseDriver "SQLite"; otherwise the Oracle road (Host not empty: that host; else the
// descriptor of RPROODS). Logs which road it takes (level 1, area AArea).
std::string SessionConnectionString(const std::string& Host, const std::string& AArea);

}  // namespace norvo
