// The SQLite driver: the embedded database in the Oracle dialect the system's SQL is written in.

#include <sqlite3.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <memory>
#include <strings.h>

#include "db/oracle_column_names.h"
#include "db/sqlite_catalog.h"
#include "foundation/date_time.h"
#include "foundation/stop_request.h"
#include "retailpro/database_driver.h"
#include "retailpro/oracle_sql_functions.h"

namespace norvo {

namespace {

// sysdate follows the program's clock, which tests can fix.
TOraDate ProgramClock() {
  int y, m, d, h, n, s, ms;
  DecodeDateTime(Now(), y, m, d, h, n, s, ms);
  TOraDate r;
  r.Year = y;
  r.Month = m;
  r.Day = d;
  r.Hour = h;
  r.Minute = n;
  r.Second = s;
  return r;
}

// A prepared statement, finalized on every path.
struct TStatementFinalizer {
  void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using TStatement = std::unique_ptr<sqlite3_stmt, TStatementFinalizer>;

// Bounds one call into SQLite: the progress handler interrupts a statement past its deadline.
// Atomic, since a connection may be used from another thread than the one that opened it.
// Cancelled points at the stop flag of the statement stepping, so that a stop raised just before a
// step (whose start clears an earlier sqlite3_interrupt) still ends it.
struct TDeadline {
  std::atomic<std::int64_t> AtNs{0};
  std::atomic<bool> Active{false};
  std::atomic<bool> Expired{false};
  std::atomic<const std::atomic<bool>*> Cancelled{nullptr};
};

std::int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int ProgressHandler(void* arg) {
  auto* d = static_cast<TDeadline*>(arg);
  if (const std::atomic<bool>* cancelled = d->Cancelled.load(); cancelled && cancelled->load()) return 1;
  if (d->Active.load() && SteadyNs() > d->AtNs.load()) {
    d->Expired = true;
    return 1;
  }
  return 0;
}

// Holds an SQLite mutex for its lifetime (none in a build without mutexes).
class TMutexHold {
 public:
  explicit TMutexHold(sqlite3_mutex* AMutex) : mutex_(AMutex) { sqlite3_mutex_enter(mutex_); }
  ~TMutexHold() { sqlite3_mutex_leave(mutex_); }
  TMutexHold(const TMutexHold&) = delete;
  TMutexHold& operator=(const TMutexHold&) = delete;

 private:
  sqlite3_mutex* mutex_;
};

class TSQLiteCursor : public IDbCursor {
 public:
  TSQLiteCursor(sqlite3* db, TStatement stmt, TDeadline* deadline, int timeout, std::string sql)
      : db_(db), statement_(std::move(stmt)), stmt_(statement_.get()), deadline_(deadline), timeout_(timeout),
        sql_(std::move(sql)) {
    // A stop request ends the statement (sqlite3_interrupt may be called from any thread); the
    // hook is gone before the statement is finalized.
    stopHook_ = std::make_unique<TStopHook>([this] {
      stopped_ = true;
      sqlite3_interrupt(db_);
    });
    pendingRow_ = Step();
    changes_ = sqlite3_changes64(db_);
    const int n = sqlite3_column_count(stmt_);
    columns_.resize(static_cast<size_t>(n));
    const TOracleColumnNames names(sql_);
    for (int i = 0; i < n; ++i) {
      TDbColumn& c = columns_[static_cast<size_t>(i)];
      const char* raw = sqlite3_column_name(stmt_, i);
      c.Name = names.Name(raw ? raw : "");
      const char* decl = sqlite3_column_decltype(stmt_, i);
      if (decl) {
        c.DataType = FieldTypeOfDeclaredType(decl, &c.Size, &c.Precision, &c.Scale);
      } else {
        // An expression: what Oracle would describe, judged by the first row's value. Numbers are
        // Oracle NUMBERs (decimals); everything else, to_char() and null included, is text.
        const int t = pendingRow_ ? sqlite3_column_type(stmt_, i) : SQLITE_NULL;
        c.DataType = (t == SQLITE_INTEGER || t == SQLITE_FLOAT) ? ftFMTBcd : ftString;
      }
    }
  }

  ~TSQLiteCursor() override { stopHook_.reset(); }

  const std::vector<TDbColumn>& Columns() const override { return columns_; }

  bool Fetch(std::vector<TDbValue>& row) override {
    if (done_) return false;
    if (!pendingRow_) {
      if (!Step()) {
        done_ = true;
        return false;
      }
    }
    pendingRow_ = false;
    const size_t n = columns_.size();
    row.resize(n);
    // The connection's mutex held once for the whole row. That makes each column's value safe to read
    // through the sqlite3_value_* calls, which (unlike the sqlite3_column_* calls) do not take the
    // mutex again: one mutex-taking call per column instead of three.
    const TMutexHold hold(sqlite3_db_mutex(db_));
    for (size_t i = 0; i < n; ++i) {
      sqlite3_value* v = sqlite3_column_value(stmt_, static_cast<int>(i));
      switch (sqlite3_value_type(v)) {
        case SQLITE_INTEGER:
          row[i].SetInteger(sqlite3_value_int64(v));
          break;
        case SQLITE_FLOAT:
          row[i].SetFloat(sqlite3_value_double(v));
          break;
        case SQLITE_NULL:
          row[i].SetNull();
          break;
        default: {
          const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
          row[i].SetText(std::string_view(p ? p : "", static_cast<size_t>(sqlite3_value_bytes(v))));
        }
      }
    }
    return true;
  }

  std::int64_t RowsAffected() const override { return changes_; }

 private:
  // One step; true when it produced a row.
  bool Step() {
    if (timeout_ > 0) {
      deadline_->AtNs = SteadyNs() + static_cast<std::int64_t>(timeout_) * 1000000000;
      deadline_->Active = true;
      deadline_->Expired = false;
    }
    if (stopped_) {
      done_ = true;
      throw EQueryCancelled(kQueryCancelledMessage);
    }
    deadline_->Cancelled = &stopped_;
    const int rc = sqlite3_step(stmt_);
    deadline_->Cancelled = nullptr;
    deadline_->Active = false;
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) {
      done_ = true;
      return false;
    }
    done_ = true;
    if (stopped_ && rc == SQLITE_INTERRUPT) throw EQueryCancelled(kQueryCancelledMessage);
    if (deadline_->Expired) throw EDatabaseError("Statement timed out after " + std::to_string(timeout_) + " seconds");
    throw EDatabaseError(sqlite3_errmsg(db_));
  }

  sqlite3* db_;
  TStatement statement_;
  sqlite3_stmt* stmt_;
  TDeadline* deadline_;
  int timeout_;
  std::string sql_;
  std::vector<TDbColumn> columns_;
  bool pendingRow_ = false;
  bool done_ = false;
  std::int64_t changes_ = 0;
  std::atomic<bool> stopped_{false};
  std::unique_ptr<TStopHook> stopHook_;
};

class TSQLiteConnection : public IDbConnection {
 public:
  explicit TSQLiteConnection(sqlite3* db) : db_(db) {
    sqlite3_progress_handler(db_, 1000, ProgressHandler, &deadline_);
  }
  ~TSQLiteConnection() override {
    if (InTransaction()) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close_v2(db_);
  }

  std::unique_ptr<IDbCursor> Execute(const std::string& sql, const std::vector<TDbParam>& params,
                                     int timeoutSeconds) override {
    if (const auto returning = FindReturningClause(sql)) return EmulateReturning(*this, *returning, params, timeoutSeconds);
    return Run(sql, params, timeoutSeconds);
  }

  std::string DriverName() const override { return "SQLite"; }

  std::unique_ptr<IDbCursor> OpenCatalog(TCatalogRowset kind, const std::string& schema,
                                         const std::string& table) override {
    return OpenSQLiteCatalog(db_, kind, schema, table);
  }

  // BEGIN IMMEDIATE takes the write lock at once (waiting up to the busy time-out), so a
  // transaction never fails half-way because another connection started writing first.
  void StartTransaction() override {
    if (InTransaction()) throw EDatabaseError("A transaction is already active");
    ExecPlain("BEGIN IMMEDIATE");
  }
  void Commit() override {
    if (!InTransaction()) throw EDatabaseError("No transaction is active");
    ExecPlain("COMMIT");
  }
  void Rollback() override {
    if (InTransaction()) ExecPlain("ROLLBACK");
  }
  bool InTransaction() const override { return sqlite3_get_autocommit(db_) == 0; }

 private:
  void ExecPlain(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
      std::string message = error ? error : sqlite3_errmsg(db_);
      sqlite3_free(error);
      throw EDatabaseError(message);
    }
  }

  std::unique_ptr<IDbCursor> Run(const std::string& sql, const std::vector<TDbParam>& params, int timeoutSeconds) {
    const std::string text = RewriteOracleSql(sql);
    sqlite3_stmt* prepared = nullptr;
    const int rc = sqlite3_prepare_v2(db_, text.c_str(), static_cast<int>(text.size()), &prepared, nullptr);
    TStatement stmt(prepared);
    if (rc != SQLITE_OK) throw EDatabaseError(sqlite3_errmsg(db_));
    if (!stmt) throw EDatabaseError("The statement is empty");
    Bind(stmt.get(), params);
    return std::make_unique<TSQLiteCursor>(db_, std::move(stmt), &deadline_, timeoutSeconds, text);
  }

  static void Bind(sqlite3_stmt* stmt, const std::vector<TDbParam>& params) {
    const int count = sqlite3_bind_parameter_count(stmt);
    for (int i = 1; i <= count; ++i) {
      const char* raw = sqlite3_bind_parameter_name(stmt, i);
      std::string name = raw ? raw + 1 : "";
      const TDbParam* found = nullptr;
      for (const TDbParam& p : params)
        if (strcasecmp(p.Name.c_str(), name.c_str()) == 0) found = &p;
      if (!found) throw EDatabaseError("No value given for parameter '" + name + "'");
      const TDbValue& v = found->Value;
      switch (v.Type) {
        case TDbValue::Kind::Null:
          sqlite3_bind_null(stmt, i);
          break;
        case TDbValue::Kind::Integer:
          sqlite3_bind_int64(stmt, i, v.Int);
          break;
        case TDbValue::Kind::Float:
          sqlite3_bind_double(stmt, i, v.Real);
          break;
        case TDbValue::Kind::Text:
          sqlite3_bind_text(stmt, i, v.Text.data(), static_cast<int>(v.Text.size()), SQLITE_TRANSIENT);
          break;
      }
    }
  }

  sqlite3* db_;
  TDeadline deadline_;
};

}  // namespace

std::unique_ptr<IDbConnection> OpenSQLiteConnection(const std::string& path, int busyTimeoutSeconds) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    throw EDatabaseError("Cannot open database \"" + path + "\": " + message);
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, busyTimeoutSeconds > 0 ? busyTimeoutSeconds * 1000 : 0);
  if (RegisterOracleFunctions(db, ProgramClock) != SQLITE_OK) {
    std::string message = sqlite3_errmsg(db);
    sqlite3_close_v2(db);
    throw EDatabaseError("Cannot register the Oracle functions: " + message);
  }
  // Prove that the file is a database now rather than at the first query.
  char* error = nullptr;
  if (sqlite3_exec(db, "select count(*) from sqlite_master", nullptr, nullptr, &error) != SQLITE_OK) {
    std::string message = error ? error : sqlite3_errmsg(db);
    sqlite3_free(error);
    sqlite3_close_v2(db);
    throw EDatabaseError("Cannot open database \"" + path + "\": " + message);
  }
  return std::make_unique<TSQLiteConnection>(db);
}

}  // namespace norvo
