// The ODBC driver (unixODBC): the road to a Retail Pro 9 Oracle database through Oracle's ODBC
// driver. Result sets are read forward only, one row at a time from the server's fetch buffer.

#include <sql.h>
#include <sqlext.h>

#include <atomic>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <strings.h>

#include "db/odbc_catalog.h"
#include "db/oracle_column_names.h"
#include "foundation/mutex.h"
#include "foundation/stop_request.h"
#include "retailpro/database_driver.h"
#include "retailpro/oracle_sql_functions.h"

namespace norvo {

namespace {

// Diagnostic records of a handle as one text: "[state] message; [state] message".
std::string Diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
  std::string out;
  for (SQLSMALLINT i = 1; i < 20; ++i) {
    SQLCHAR state[8] = {0};
    SQLCHAR text[1024] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    const SQLRETURN rc = SQLGetDiagRec(type, handle, i, state, &native, text, sizeof text, &len);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) break;
    if (!out.empty()) out += "; ";
    out += "[" + std::string(reinterpret_cast<char*>(state)) + "] " + reinterpret_cast<char*>(text);
  }
  return out.empty() ? "unknown ODBC error" : out;
}

bool Ok(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

void Check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const char* what) {
  if (!Ok(rc)) throw EDatabaseError(std::string(what) + ": " + Diagnostics(type, handle));
}

TFieldType FieldTypeOfSqlType(SQLSMALLINT sqlType, SQLULEN size, SQLSMALLINT digits) {
  switch (sqlType) {
    case SQL_CHAR:
    case SQL_VARCHAR:
      return ftString;
    case SQL_WCHAR:
    case SQL_WVARCHAR:
      return ftWideString;
    case SQL_LONGVARCHAR:
    case SQL_WLONGVARCHAR:
      return ftMemo;
    case SQL_DECIMAL:
    case SQL_NUMERIC:
      if (digits == 0 && size > 0 && size < 10) return ftInteger;
      if (size > 0 && size <= 18 && digits <= 4) return ftBCD;
      return ftFMTBcd;
    case SQL_INTEGER:
    case SQL_SMALLINT:
    case SQL_TINYINT:
      return ftInteger;
    case SQL_BIGINT:
      return ftLargeint;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
      return ftFloat;
    case SQL_BIT:
      return ftBoolean;
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIMESTAMP:
    case SQL_DATE:
    case SQL_TIMESTAMP:
      return ftDateTime;
    case SQL_TYPE_TIME:
    case SQL_TIME:
      return ftTime;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
      return ftBlob;
    default:
      return ftString;
  }
}

// Declared types of table columns as the data source's catalog holds them ("NUMBER(16,4)"), looked
// up once per column and connection.
class TDeclaredTypes {
 public:
  explicit TDeclaredTypes(SQLHDBC dbc) : dbc_(dbc) {}

  // "" when the catalog does not know the column.
  const std::string& Of(const std::string& table, const std::string& column) {
    const std::string key = table + "\n" + column;
    auto it = cache_.find(key);
    if (it == cache_.end()) it = cache_.emplace(key, LookUp(table, column)).first;
    return it->second;
  }

 private:
  std::string LookUp(const std::string& table, const std::string& column) {
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    if (!Ok(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt))) return "";
    std::string found;
    std::string t = table, c = column;
    if (Ok(SQLColumns(stmt, nullptr, 0, nullptr, 0, reinterpret_cast<SQLCHAR*>(t.data()), SQL_NTS,
                      reinterpret_cast<SQLCHAR*>(c.data()), SQL_NTS))) {
      // the names are patterns ("_" matches any character): only the exact column counts
      while (found.empty() && Ok(SQLFetch(stmt))) {
        SQLCHAR tableName[256] = {0}, columnName[256] = {0}, typeName[128] = {0};
        SQLLEN ind = 0;
        if (Ok(SQLGetData(stmt, 3, SQL_C_CHAR, tableName, sizeof tableName, &ind)) &&
            Ok(SQLGetData(stmt, 4, SQL_C_CHAR, columnName, sizeof columnName, &ind)) &&
            Ok(SQLGetData(stmt, 6, SQL_C_CHAR, typeName, sizeof typeName, &ind)) && ind != SQL_NULL_DATA &&
            strcasecmp(reinterpret_cast<char*>(tableName), table.c_str()) == 0 &&
            strcasecmp(reinterpret_cast<char*>(columnName), column.c_str()) == 0)
          found = reinterpret_cast<char*>(typeName);
      }
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return found;
  }

  SQLHDBC dbc_;
  std::map<std::string, std::string> cache_;
};

// Ends a statement's running call when a stop is requested: SQLCancel is the one call ODBC allows on
// a statement from another thread while a call on it runs. Destroyed before the statement is freed.
class TStatementStop {
 public:
  explicit TStatementStop(SQLHSTMT stmt)
      : hook_([this, stmt] {
          stopped_ = true;
          SQLCancel(stmt);
        }) {}
  bool Stopped() const { return stopped_.load(); }
  // Raises the cancel error when a stop came; otherwise Check's error for a failed call.
  void Check(SQLRETURN rc, SQLHSTMT stmt, const char* what) const {
    if (Stopped()) throw EQueryCancelled(kQueryCancelledMessage);
    norvo::Check(rc, SQL_HANDLE_STMT, stmt, what);
  }

 private:
  std::atomic<bool> stopped_{false};
  TStopHook hook_;
};

class TODBCCursor : public IDbCursor {
 public:
  // oracleNames: hand column names out in upper case, as Oracle does (for an SQLite data source).
  // declaredTypes: where a column the driver describes as text may find its declared number type.
  // lock: the connection's; held for every call on the statement.
  TODBCCursor(SQLHSTMT stmt, bool oracleNames, const std::string& sql, TDeclaredTypes* declaredTypes,
              std::shared_ptr<TRecursiveMutex> lock, std::unique_ptr<TStatementStop> stop)
      : stmt_(stmt), lock_(std::move(lock)), stop_(std::move(stop)) {
    SQLSMALLINT count = 0;
    Check(SQLNumResultCols(stmt_, &count), SQL_HANDLE_STMT, stmt_, "Cannot describe the result");
    SQLLEN changed = 0;
    if (Ok(SQLRowCount(stmt_, &changed))) changes_ = changed;
    columns_.resize(static_cast<size_t>(count));
    fetchKind_.resize(static_cast<size_t>(count));
    const TOracleColumnNames names(oracleNames ? sql : std::string());
    for (SQLSMALLINT i = 0; i < count; ++i) {
      SQLCHAR name[512] = {0};
      SQLSMALLINT nameLen = 0, sqlType = 0, digits = 0, nullable = 0;
      SQLULEN size = 0;
      Check(SQLDescribeCol(stmt_, static_cast<SQLUSMALLINT>(i + 1), name, sizeof name, &nameLen, &sqlType, &size,
                           &digits, &nullable),
            SQL_HANDLE_STMT, stmt_, "Cannot describe a column");
      TDbColumn& c = columns_[static_cast<size_t>(i)];
      c.Name = reinterpret_cast<char*>(name);
      // the label is the name as the statement gives it (some drivers cut a name at its last dot)
      SQLCHAR label[512] = {0};
      SQLSMALLINT labelLen = 0;
      if (Ok(SQLColAttribute(stmt_, static_cast<SQLUSMALLINT>(i + 1), SQL_DESC_LABEL, label, sizeof label, &labelLen,
                             nullptr)) &&
          label[0])
        c.Name = reinterpret_cast<char*>(label);
      if (oracleNames) c.Name = names.Name(c.Name);
      c.DataType = FieldTypeOfSqlType(sqlType, size, digits);
      if (c.DataType == ftString || c.DataType == ftWideString) c.Size = static_cast<int>(size);
      if (sqlType == SQL_DECIMAL || sqlType == SQL_NUMERIC) {
        c.Precision = static_cast<int>(size);
        c.Scale = digits;
      } else if (c.DataType == ftString && declaredTypes) {
        DeclaredNumber(static_cast<SQLUSMALLINT>(i + 1), *declaredTypes, c);
      }
      switch (sqlType) {
        case SQL_INTEGER:
        case SQL_SMALLINT:
        case SQL_TINYINT:
        case SQL_BIGINT:
        case SQL_BIT:
          fetchKind_[static_cast<size_t>(i)] = TDbValue::Kind::Integer;
          break;
        case SQL_REAL:
        case SQL_FLOAT:
        case SQL_DOUBLE:
          fetchKind_[static_cast<size_t>(i)] = TDbValue::Kind::Float;
          break;
        default:
          // texts, exact numbers and dates come as text ("2024-01-31 08:00:00" for a date)
          fetchKind_[static_cast<size_t>(i)] = TDbValue::Kind::Text;
      }
    }
  }

  ~TODBCCursor() override {
    stop_.reset();
    TRecursiveMutexLock hold(*lock_);
    SQLCloseCursor(stmt_);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
  }

  const std::vector<TDbColumn>& Columns() const override { return columns_; }

  bool Fetch(std::vector<TDbValue>& row) override {
    if (done_ || columns_.empty()) return false;
    TRecursiveMutexLock hold(*lock_);
    if (stop_->Stopped()) {
      done_ = true;
      throw EQueryCancelled(kQueryCancelledMessage);
    }
    const SQLRETURN rc = SQLFetch(stmt_);
    if (rc == SQL_NO_DATA && !stop_->Stopped()) {
      done_ = true;
      return false;
    }
    if (!Ok(rc)) done_ = true;
    stop_->Check(rc, stmt_, "Cannot fetch a row");
    row.resize(columns_.size());
    for (size_t i = 0; i < columns_.size(); ++i) Read(static_cast<SQLUSMALLINT>(i + 1), fetchKind_[i], row[i]);
    return true;
  }

  std::int64_t RowsAffected() const override { return changes_; }

 private:
  // A driver that does not know Oracle's NUMBER (the SQLite ODBC driver) describes such a column as
  // text named "NUMBER", without its digits; the catalog's declared type ("NUMBER(16,4)") tells the
  // number it holds. The values are still read as text, which keeps every digit of a decimal. A
  // column the catalog does not know (an alias, an expression) stays text.
  void DeclaredNumber(SQLUSMALLINT col, TDeclaredTypes& declaredTypes, TDbColumn& c) {
    auto attribute = [&](SQLUSMALLINT field) {
      SQLCHAR text[256] = {0};
      SQLSMALLINT len = 0;
      return Ok(SQLColAttribute(stmt_, col, field, text, sizeof text, &len, nullptr))
                 ? std::string(reinterpret_cast<char*>(text))
                 : std::string();
    };
    const TFieldType described = FieldTypeOfDeclaredType(attribute(SQL_DESC_TYPE_NAME), nullptr, nullptr, nullptr);
    if (described != ftBCD && described != ftFMTBcd && described != ftInteger) return;
    const std::string table = attribute(SQL_DESC_BASE_TABLE_NAME), column = attribute(SQL_DESC_BASE_COLUMN_NAME);
    if (table.empty() || column.empty()) return;
    const std::string& declared = declaredTypes.Of(table, column);
    if (declared.empty()) return;
    int size = 0, precision = 0, scale = 0;
    const TFieldType t = FieldTypeOfDeclaredType(declared, &size, &precision, &scale);
    if (t != ftInteger && t != ftLargeint && t != ftBCD && t != ftFMTBcd) return;
    c.DataType = t;
    c.Size = 0;
    c.Precision = precision;
    c.Scale = scale;
  }

  void Read(SQLUSMALLINT col, TDbValue::Kind kind, TDbValue& out) {
    SQLLEN indicator = 0;
    if (kind == TDbValue::Kind::Integer) {
      SQLBIGINT v = 0;
      Check(SQLGetData(stmt_, col, SQL_C_SBIGINT, &v, sizeof v, &indicator), SQL_HANDLE_STMT, stmt_,
            "Cannot read a value");
      if (indicator == SQL_NULL_DATA)
        out.SetNull();
      else
        out.SetInteger(v);
      return;
    }
    if (kind == TDbValue::Kind::Float) {
      double v = 0;
      Check(SQLGetData(stmt_, col, SQL_C_DOUBLE, &v, sizeof v, &indicator), SQL_HANDLE_STMT, stmt_,
            "Cannot read a value");
      if (indicator == SQL_NULL_DATA)
        out.SetNull();
      else
        out.SetFloat(v);
      return;
    }
    // Text in pieces: a long value arrives over several calls.
    out.Type = TDbValue::Kind::Text;
    out.Text.clear();
    char buffer[4096];
    for (;;) {
      const SQLRETURN rc = SQLGetData(stmt_, col, SQL_C_CHAR, buffer, sizeof buffer, &indicator);
      if (rc == SQL_NO_DATA) break;
      Check(rc, SQL_HANDLE_STMT, stmt_, "Cannot read a value");
      if (indicator == SQL_NULL_DATA) {
        out.SetNull();
        return;
      }
      if (rc == SQL_SUCCESS_WITH_INFO && (indicator == SQL_NO_TOTAL || indicator >= static_cast<SQLLEN>(sizeof buffer))) {
        out.Text.append(buffer, sizeof buffer - 1);
        continue;
      }
      out.Text.append(buffer, indicator >= 0 ? static_cast<size_t>(indicator) : std::strlen(buffer));
      break;
    }
  }

  SQLHSTMT stmt_;
  std::vector<TDbColumn> columns_;
  std::vector<TDbValue::Kind> fetchKind_;
  std::shared_ptr<TRecursiveMutex> lock_;
  std::unique_ptr<TStatementStop> stop_;
  bool done_ = false;
  std::int64_t changes_ = 0;
};

class TODBCConnection : public IDbConnection {
 public:
  TODBCConnection(SQLHENV env, SQLHDBC dbc) : env_(env), dbc_(dbc), declaredTypes_(dbc) {
    // An SQLite data source (the stand-in for Oracle in tests and demos) gets the rewrites of the
    // Oracle dialect that SQLite cannot parse; its functions come from the loaded extension.
    SQLCHAR name[128] = {0};
    SQLSMALLINT len = 0;
    if (Ok(SQLGetInfo(dbc_, SQL_DBMS_NAME, name, sizeof name, &len)))
      rewrite_ = std::strstr(reinterpret_cast<char*>(name), "SQLite") != nullptr;
    namesIgnoreCase_ = ODBCNamesIgnoreCase(dbc_, rewrite_);
  }
  ~TODBCConnection() override {
    TRecursiveMutexLock hold(*lock_);
    // a transaction still open is undone, never left to the driver's choice at the disconnect
    if (inTransaction_) SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
    SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
  }

  std::unique_ptr<IDbCursor> Execute(const std::string& sql, const std::vector<TDbParam>& params,
                                     int timeoutSeconds) override {
    TRecursiveMutexLock hold(*lock_);
    // an SQLite data source has no "returning ... into"
    const auto returning = FindReturningClause(sql);
    if (returning && rewrite_) return EmulateReturning(*this, *returning, params, timeoutSeconds);
    // ":name" parameters become positional markers, bound in the order they appear. The variable
    // of a returning clause is an output parameter.
    const std::string original = rewrite_ ? RewriteOracleSql(sql) : sql;
    const std::string& sqlText = original;
    const std::vector<TSqlParamRef> refs = ScanSqlParameters(sqlText);
    std::string text;
    std::vector<const TDbValue*> values;
    std::vector<TDbValue*> outputs;
    size_t at = 0;
    for (const TSqlParamRef& r : refs) {
      const TDbParam* found = nullptr;
      for (const TDbParam& p : params)
        if (strcasecmp(p.Name.c_str(), r.Name.c_str()) == 0) found = &p;
      if (!found) throw EDatabaseError("No value given for parameter '" + r.Name + "'");
      text.append(sqlText, at, r.Begin - at);
      text += "?";
      at = r.End;
      values.push_back(&found->Value);
      const bool output = returning && &r == &refs.back();
      if (output && !found->Output) throw EDatabaseError("No output parameter given for '" + r.Name + "'");
      outputs.push_back(output ? found->Output : nullptr);
    }
    text.append(sqlText, at, std::string::npos);

    SQLHSTMT stmt = SQL_NULL_HSTMT;
    Check(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt), SQL_HANDLE_DBC, dbc_, "Cannot create a statement");
    std::unique_ptr<TStatementStop> stop;
    try {
      SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_FORWARD_ONLY), 0);
      SQLSetStmtAttr(stmt, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(SQL_CONCUR_READ_ONLY), 0);
      if (timeoutSeconds > 0)
        SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeoutSeconds)), 0);
      Check(SQLPrepare(stmt, reinterpret_cast<SQLCHAR*>(text.data()), static_cast<SQLINTEGER>(text.size())),
            SQL_HANDLE_STMT, stmt, "Cannot prepare the statement");
      std::vector<SQLLEN> indicators(values.size());
      std::vector<std::vector<char>> outputBuffers(values.size());
      for (size_t i = 0; i < values.size(); ++i) {
        const TDbValue& v = *values[i];
        const auto n = static_cast<SQLUSMALLINT>(i + 1);
        SQLRETURN rc;
        if (outputs[i]) {
          // the returned value arrives as text (an identifier of up to 38 digits, or any text)
          outputBuffers[i].assign(4001, '\0');
          indicators[i] = 0;
          rc = SQLBindParameter(stmt, n, SQL_PARAM_OUTPUT, SQL_C_CHAR, SQL_VARCHAR, outputBuffers[i].size() - 1, 0,
                                outputBuffers[i].data(), static_cast<SQLLEN>(outputBuffers[i].size()), &indicators[i]);
          Check(rc, SQL_HANDLE_STMT, stmt, "Cannot bind a parameter");
          continue;
        }
        switch (v.Type) {
          case TDbValue::Kind::Integer:
            indicators[i] = 0;
            rc = SQLBindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0,
                                  const_cast<std::int64_t*>(&v.Int), 0, &indicators[i]);
            break;
          case TDbValue::Kind::Float:
            indicators[i] = 0;
            rc = SQLBindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0,
                                  const_cast<double*>(&v.Real), 0, &indicators[i]);
            break;
          case TDbValue::Kind::Text:
            indicators[i] = static_cast<SQLLEN>(v.Text.size());
            rc = SQLBindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                                  v.Text.empty() ? 1 : v.Text.size(), 0, const_cast<char*>(v.Text.data()),
                                  static_cast<SQLLEN>(v.Text.size()), &indicators[i]);
            break;
          default:
            indicators[i] = SQL_NULL_DATA;
            rc = SQLBindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 1, 0, nullptr, 0,
                                  &indicators[i]);
        }
        Check(rc, SQL_HANDLE_STMT, stmt, "Cannot bind a parameter");
      }
      stop = std::make_unique<TStatementStop>(stmt);
      if (stop->Stopped()) throw EQueryCancelled(kQueryCancelledMessage);
      const SQLRETURN rc = SQLExecute(stmt);
      // a statement that completed although a stop came meanwhile stands; its cursor reports the stop
      if (rc != SQL_NO_DATA && !Ok(rc)) stop->Check(rc, stmt, "Cannot execute the statement");
      for (size_t i = 0; i < outputs.size(); ++i) {
        if (!outputs[i]) continue;
        if (indicators[i] == SQL_NULL_DATA)
          outputs[i]->SetNull();
        else
          outputs[i]->SetText(std::string_view(outputBuffers[i].data()));
      }
      // the parameters are read by SQLExecute; the cursor does not need them afterwards
      return std::make_unique<TODBCCursor>(stmt, rewrite_, text, rewrite_ ? &declaredTypes_ : nullptr, lock_,
                                           std::move(stop));
    } catch (...) {
      stop.reset();
      SQLFreeHandle(SQL_HANDLE_STMT, stmt);
      throw;
    }
  }

  std::string DriverName() const override { return "ODBC"; }

  // Autocommit off for the length of the transaction; SQLEndTran ends it.
  void StartTransaction() override {
    TRecursiveMutexLock hold(*lock_);
    if (inTransaction_) throw EDatabaseError("A transaction is already active");
    Check(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
          SQL_HANDLE_DBC, dbc_, "Cannot start a transaction");
    inTransaction_ = true;
  }
  void Commit() override {
    TRecursiveMutexLock hold(*lock_);
    if (!inTransaction_) throw EDatabaseError("No transaction is active");
    EndTransaction(SQL_COMMIT, "Cannot commit the transaction");
  }
  void Rollback() override {
    TRecursiveMutexLock hold(*lock_);
    if (inTransaction_) EndTransaction(SQL_ROLLBACK, "Cannot roll back the transaction");
  }
  bool InTransaction() const override { return inTransaction_; }

  std::unique_ptr<IDbCursor> OpenCatalog(TCatalogRowset kind, const std::string& schema,
                                         const std::string& table) override {
    TRecursiveMutexLock hold(*lock_);
    return OpenODBCCatalog(dbc_, rewrite_, kind, schema, table);
  }
  bool CatalogNamesIgnoreCase() const override { return namesIgnoreCase_; }

 private:
  void EndTransaction(SQLSMALLINT completion, const char* what) {
    const SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, dbc_, completion);
    if (!Ok(rc)) {
      const std::string message = Diagnostics(SQL_HANDLE_DBC, dbc_);
      // a commit that failed leaves nothing half-done behind
      if (completion == SQL_COMMIT) SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
      inTransaction_ = false;
      SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
      throw EDatabaseError(std::string(what) + ": " + message);
    }
    inTransaction_ = false;
    Check(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0),
          SQL_HANDLE_DBC, dbc_, "Cannot return to autocommit");
  }

  // One call at a time on the connection (its statements' calls included): pooled connections are
  // shared between threads, and a driver (MariaDB's) loses its place in the protocol when the
  // calls of two threads' statements interleave. Cursors hold it too, so it outlives the object.
  std::shared_ptr<TRecursiveMutex> lock_ = std::make_shared<TRecursiveMutex>();
  SQLHENV env_;
  SQLHDBC dbc_;
  bool rewrite_ = false;
  bool namesIgnoreCase_ = false;
  bool inTransaction_ = false;
  TDeclaredTypes declaredTypes_;
};

}  // namespace

std::unique_ptr<IDbConnection> OpenODBCConnection(const std::string& odbcConnectionString, int loginTimeoutSeconds) {
  SQLHENV env = SQL_NULL_HENV;
  if (!Ok(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
    throw EDatabaseError("Cannot create the ODBC environment");
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLHDBC dbc = SQL_NULL_HDBC;
  if (!Ok(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) {
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    throw EDatabaseError("Cannot create an ODBC connection");
  }
  if (loginTimeoutSeconds > 0) {
    SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(loginTimeoutSeconds)), 0);
    SQLSetConnectAttr(dbc, SQL_ATTR_CONNECTION_TIMEOUT,
                      reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(loginTimeoutSeconds)), 0);
  }
  std::string in = odbcConnectionString;
  SQLCHAR out[2048];
  SQLSMALLINT outLen = 0;
  const SQLRETURN rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(in.data()),
                                        static_cast<SQLSMALLINT>(in.size()), out, sizeof out, &outLen,
                                        SQL_DRIVER_NOPROMPT);
  if (!Ok(rc)) {
    std::string message = Diagnostics(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    throw EDatabaseError("Cannot connect: " + message);
  }
  return std::make_unique<TODBCConnection>(env, dbc);
}

}  // namespace norvo
