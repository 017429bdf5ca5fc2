#pragma once

// The drivers behind TNorvoConnection and TNorvoDataset: a small interface that the SQLite driver
// (native libsqlite3) and the ODBC driver (unixODBC) implement. Application code uses
// TNorvoConnection / TNorvoDataset (norvo_connection.h), not this interface.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/exception.h"
#include "foundation/field_types.h"
#include "foundation/stop_request.h"

namespace norvo {

// A database error: connecting, preparing, executing or fetching failed.
class EDatabaseError : public Exception {
 public:
  using Exception::Exception;
  std::string ClassName() const override { return "EDatabaseError"; }
};

// The message of the EDatabaseError a statement raises when a stop request (RequestStop) ended it
// while it ran. Every driver ends a running statement so, whatever thread raised the stop, and
// raises it as EQueryCancelled: an EDatabaseError that carries the stop's mark (CausedByStop).
inline constexpr const char* kQueryCancelledMessage = "The query was cancelled";
using EQueryCancelled = EStopCaused<EDatabaseError>;

// One value as a driver hands it over.
struct TDbValue {
  enum class Kind : std::uint8_t { Null, Integer, Float, Text };
  Kind Type = Kind::Null;
  std::int64_t Int = 0;
  double Real = 0;
  std::string Text;

  bool IsNull() const { return Type == Kind::Null; }
  void SetNull() { Type = Kind::Null; }
  void SetInteger(std::int64_t v) {
    Type = Kind::Integer;
    Int = v;
  }
  void SetFloat(double v) {
    Type = Kind::Float;
    Real = v;
  }
  void SetText(std::string_view v) {
    Type = Kind::Text;
    Text.assign(v.data(), v.size());
  }
};

// One column of a result set.
struct TDbColumn {
  std::string Name;
  TFieldType DataType = ftUnknown;
  int Size = 0;       // characters of a text column, 0 otherwise
  int Precision = 0;  // digits of a number column, 0 when unconstrained
  int Scale = 0;      // decimals of a number column
};

// A parameter value bound by name (":name" in the statement text). Output, when set, receives the
// value a statement hands back in the parameter (the variable of a "returning ... into" clause).
struct TDbParam {
  std::string Name;
  TDbValue Value;
  TDbValue* Output = nullptr;
};

// A parameter reference in a statement text: ":name" outside literals, quoted names and comments.
struct TSqlParamRef {
  std::string Name;
  size_t Begin = 0;  // position of the colon
  size_t End = 0;    // one past the name
};
std::vector<TSqlParamRef> ScanSqlParameters(std::string_view sql);

// A "returning <column> into :<name>" clause that ends a statement.
struct TReturningClause {
  std::string Statement;  // the statement without the clause
  std::string Column;
  std::string Parameter;
  std::string InsertTable;  // the table of an "insert into <table>"; empty for any other statement
};
// The clause ending sql, if it has one (literals, quoted names and comments are not looked into).
std::optional<TReturningClause> FindReturningClause(std::string_view sql);
// The field type of a declared column type ("NUMBER(16,4)", "VARCHAR2(60)", "DATE"...), with the
// size, precision and scale it declares. Oracle's rules: NUMBER(p,0) with p below 10 is an integer,
// other NUMBERs are decimals (BCD up to 18 digits and 4 decimals, FMTBcd beyond).
TFieldType FieldTypeOfDeclaredType(std::string_view declared, int* size, int* precision, int* scale);

// The catalog rowsets a connection hands out (their columns are listed in db/catalog_rowset.h).
enum class TCatalogRowset { Tables, Procedures, Columns, Indexes };

// A result set being read forward.
class IDbCursor {
 public:
  virtual ~IDbCursor() = default;
  virtual const std::vector<TDbColumn>& Columns() const = 0;
  // Reads the next row into row (one value per column); false at the end.
  virtual bool Fetch(std::vector<TDbValue>& row) = 0;
  // Rows changed by a statement that is not a query.
  virtual std::int64_t RowsAffected() const = 0;
};

class IDbConnection {
 public:
  virtual ~IDbConnection() = default;
  // Runs a statement; a query answers with its result set (positioned before its first row).
  // timeoutSeconds bounds each call into the database (0: no bound).
  virtual std::unique_ptr<IDbCursor> Execute(const std::string& sql, const std::vector<TDbParam>& params,
                                             int timeoutSeconds) = 0;
  virtual std::string DriverName() const = 0;

  // A transaction: the statements after StartTransaction are made permanent together by Commit or
  // undone together by Rollback. Outside a transaction each statement commits on its own. A
  // connection that closes inside a transaction rolls it back.
  virtual void StartTransaction() = 0;
  virtual void Commit() = 0;
  virtual void Rollback() = 0;
  virtual bool InTransaction() const = 0;

  // True when the data source resolves names without regard to case (it folds unquoted names to
  // one case, as PostgreSQL and Oracle do): the names of its catalog rowsets then compare so.
  virtual bool CatalogNamesIgnoreCase() const { return false; }

  // A catalog rowset. An empty schema restricts nothing; the table (columns and indexes) is a name,
  // never a pattern, and is required.
  virtual std::unique_ptr<IDbCursor> OpenCatalog(TCatalogRowset kind, const std::string& schema,
                                                 const std::string& table) {
    (void)kind, (void)schema, (void)table;
    throw EDatabaseError("The " + DriverName() + " driver has no catalog");
  }
};

// "returning ... into" where the database has none (SQLite): runs the insert of the clause on
// connection, then reads the column of the row it inserted, on the same connection, into the
// output parameter of the clause. Only a single-row insert qualifies; anything else raises
// EDatabaseError.
std::unique_ptr<IDbCursor> EmulateReturning(IDbConnection& connection, const TReturningClause& clause,
                                            const std::vector<TDbParam>& params, int timeoutSeconds);

// The embedded database: an SQLite file, which must exist. The Oracle functions are registered
// and statements pass through RewriteOracleSql; column names come back in upper case.
// busyTimeoutSeconds bounds the wait for a lock held by another connection.
std::unique_ptr<IDbConnection> OpenSQLiteConnection(const std::string& path, int busyTimeoutSeconds);

// An ODBC data source through unixODBC, connected with an ODBC connection string
// ("DRIVER={...};DBQ=...;UID=...;PWD=...;"). loginTimeoutSeconds bounds the connect.
std::unique_ptr<IDbConnection> OpenODBCConnection(const std::string& odbcConnectionString,
                                                  int loginTimeoutSeconds);

}  // namespace norvo
