#pragma once
// TDBInfo: the profile of what a connection's database driver can do, taken from the driver the
// connection list names for the connection, and the schema of the connection.

#include <memory>
#include <string>

#include "catalog/ado_schema.h"
#include "foundation/field_types.h"
#include "foundation/string_utils.h"

namespace norvo {

enum class TQXCountSupportType { scFull, scUnfiltered, scNone };

class TDBInfo {
 public:
  // The defaults, then ADatabaseDriver, then the connection name (whose lookup sets the driver
  // again, to the listed one or ddNone), then the owner ADBOwner.
  TDBInfo(const std::string& AConnectionName, TSQLDatabaseDriver ADatabaseDriver, const std::string& ADBOwner);

  void ResetCapabilities();

  const std::string& ConnectionName() const { return fConnectionName; }
  // Stores the name and takes the driver and the schema owner the connection list gives it.
  void SetConnectionName(const std::string& AValue);
  TSQLDatabaseDriver DatabaseDriver() const { return fDatabaseDriver; }
  // Applies the driver's settings on top of the current ones.
  void SetDatabaseDriver(TSQLDatabaseDriver AValue);
  const std::string& DBOwner() const { return fDBOwner; }
  void SetDBOwner(const std::string& AValue) { fDBOwner = AValue; }

  // The schema of HDBC: the pooled one of its connection string (UseCachedSchema), or one of this
  // profile's own whose connection the caller attaches.
  void LoadSchema(THDBC& HDBC);
  void UnloadSchema();

  bool SingleLineExecution = false;
  std::string DriverName;
  bool UseBDESyntax = false;
  bool UsePassword = true;
  bool SupportsLocking = true;
  bool SupportsAsync = true;
  bool SupportsTransactions = true;
  bool SupportsRowLimit = true;
  bool UseStaticCursor = false;
  bool MustCache = false;
  bool IsUnidirectional = false;
  bool BlobMemos = false;
  bool UppercaseUsername = false;
  bool PrependTableNameToIndexName = false;
  int IsolationLevel = 2;
  int BrowsingCursor = 1;
  int EditingCursor = 1;
  int BrowsingConcurrency = 0;
  int EditingConcurrency = 0;
  int UseCursorLib = 2;
  TQXCountSupportType SupportsCount = TQXCountSupportType::scFull;
  TFieldType IdentifierDatatype = ftInteger;
  TFieldType RowVerDatatype = ftInteger;
  std::shared_ptr<TADOSchema> Schema;
  std::string DBDateFormat;
  std::string DBTimeFormat;
  std::string DBDateTimeFormat;
  std::string BrevikUsername;
  std::string BrevikPassword;
  bool PasswordOverridden = false;
  bool UseCachedSchema = true;
  bool PrefersANSIJoins = false;
  bool ReturnsClobsAsHex = false;

 private:
  std::string fConnectionName;
  TSQLDatabaseDriver fDatabaseDriver = TSQLDatabaseDriver::ddNone;
  std::string fDBOwner;
};

}  // namespace norvo
