/*
 * Builds a driver capability profile in layers. ResetCapabilities sets the baseline,
 * SetDatabaseDriver writes one driver's settings on top, and SetConnectionName re-derives the
 * driver and owner from the process connection list. SetDatabaseDriver only writes the fields its
 * case names, so fields an earlier driver set stay unless the new driver overrides them.
 * LoadSchema attaches either a schema shared from the schema pool or a private one, and
 * UnloadSchema drops only the private kind.
 */
#include "pool/db_info.h"

#include "catalog/schema_pool.h"
#include "foundation/program_constants.h"
#include "pool/connection_list.h"
#include "pool/pooled_connection.h"

namespace norvo {

// SetDBOwner runs last, so ADBOwner, even when empty, replaces the owner the lookup gave. The
// final driver is the listed one, while case-specific fields set by ADatabaseDriver remain unless
// the listed driver writes them.
TDBInfo::TDBInfo(const std::string& AConnectionName, TSQLDatabaseDriver ADatabaseDriver, const std::string& ADBOwner) {
  ResetCapabilities();
  SetDatabaseDriver(ADatabaseDriver);
  SetConnectionName(AConnectionName);
  UseCachedSchema = true;
  SetDBOwner(ADBOwner);
}

void TDBInfo::ResetCapabilities() {
  SingleLineExecution = false;
  fDatabaseDriver = TSQLDatabaseDriver::ddNone;
  DriverName.clear();
  UseBDESyntax = true;
  UsePassword = true;
  SupportsLocking = true;
  SupportsAsync = true;
  SupportsTransactions = true;
  SupportsRowLimit = true;
  UseStaticCursor = false;
  MustCache = false;
  IsUnidirectional = false;
  BlobMemos = false;
  UppercaseUsername = false;
  PrependTableNameToIndexName = false;
  IsolationLevel = 2;
  BrowsingCursor = 1;
  EditingCursor = 1;
  BrowsingConcurrency = 0;
  EditingConcurrency = 0;
  UseCursorLib = 2;
  SupportsCount = TQXCountSupportType::scFull;
  IdentifierDatatype = ftInteger;
  RowVerDatatype = ftInteger;
  Schema = nullptr;
  DBDateFormat = "yyyy-mm-dd";
  DBTimeFormat = "hh:nn:ss";
  // Composed from the two parts: "yyyy-mm-dd hh:nn:ss".
  DBDateTimeFormat = DBDateFormat + " " + DBTimeFormat;
  BrevikUsername = DBDefaultUsername;
  BrevikPassword = DBDefaultPassword;
  PasswordOverridden = DBDefaultPasswordOverridden;
  UseCachedSchema = true;
  PrefersANSIJoins = false;
  ReturnsClobsAsHex = false;
}

void TDBInfo::SetConnectionName(const std::string& AValue) {
  fConnectionName = AValue;
  std::string connectionString, schemaName;
  TSQLDatabaseDriver driver = TSQLDatabaseDriver::ddNone;
  // The return value is ignored: an unlisted name applies ddNone and an empty owner.
  LookupConnection(dmConnectionList().get(), AValue, connectionString, schemaName, driver);
  SetDatabaseDriver(driver);
  SetDBOwner(schemaName);
}

void TDBInfo::SetDatabaseDriver(TSQLDatabaseDriver AValue) {
  using D = TSQLDatabaseDriver;
  fDatabaseDriver = AValue;
  // BDE syntax is on only with no driver. ddMSSQL7 uses date-time identifiers and byte row
  // versions; every other driver uses integers for both.
  UseBDESyntax = AValue == D::ddNone;
  IdentifierDatatype = AValue == D::ddMSSQL7 ? ftDateTime : ftInteger;
  RowVerDatatype = AValue == D::ddMSSQL7 ? ftBytes : ftInteger;
  switch (AValue) {
    case D::ddMySQL:
    case D::ddMySQL5:
      SingleLineExecution = true;
      UsePassword = true;
      UseCursorLib = 0;
      SupportsCount = TQXCountSupportType::scNone;
      SupportsAsync = false;
      SupportsLocking = false;
      BlobMemos = true;
      BrowsingCursor = 0;
      BrowsingConcurrency = 1;
      EditingCursor = 1;
      EditingConcurrency = 1;
      MustCache = true;
      IsUnidirectional = true;
      PrefersANSIJoins = true;
      // ddMySQL5 shares every ddMySQL setting and adds hex CLOBs.
      if (AValue == D::ddMySQL5) ReturnsClobsAsHex = true;
      break;
    case D::ddMSAccess:
      SingleLineExecution = true;
      BrowsingConcurrency = 1;
      EditingConcurrency = 1;
      SupportsAsync = false;
      SupportsCount = TQXCountSupportType::scUnfiltered;
      SupportsTransactions = false;
      break;
    case D::ddOracle:
      SingleLineExecution = true;
      UsePassword = true;
      BrowsingConcurrency = 3;
      EditingConcurrency = 3;
      UppercaseUsername = true;
      SupportsAsync = false;
      BrowsingCursor = 0;
      EditingCursor = 1;
      MustCache = true;
      IsUnidirectional = true;
      DBDateFormat = "dd-mmm-yyyy";
      // For Oracle this gives "dd-mmm-yyyy hh:nn:ss.00000".
      DBDateTimeFormat = DBDateFormat + " " + DBTimeFormat + ".00000";
      SupportsRowLimit = false;
      PrependTableNameToIndexName = true;
      BlobMemos = true;
      PrefersANSIJoins = true;
      break;
    // Any other driver keeps the capability fields as they already stood.
    default:
      break;
  }
}

// An empty owner is taken from the connection's own profile when HDBC is a TQXHDBC with a DBInfo;
// otherwise it stays empty.
void TDBInfo::LoadSchema(THDBC& HDBC) {
  if (fDBOwner.empty())
    if (const auto* pooled = dynamic_cast<const TQXHDBC*>(&HDBC); pooled && pooled->DBInfo)
      fDBOwner = pooled->DBInfo->DBOwner();
  if (UseCachedSchema) {
    // Shared from the schema pool, so UnloadSchema leaves it attached.
    Schema = SchemaPool().AddSchema(HDBC, fDBOwner);
  } else {
    Schema = std::make_shared<TADOSchema>(fDBOwner);
    Schema->SetHDBCName(fConnectionName);
  }
}

// Only a private schema is released; a pooled one stays attached.
void TDBInfo::UnloadSchema() {
  if (!UseCachedSchema) Schema = nullptr;
}

}  // namespace norvo
