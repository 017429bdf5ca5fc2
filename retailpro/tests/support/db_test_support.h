#pragma once
// Helpers of the database tests: a demo database in a temporary folder, environment and
// registry isolation, and the log written while a test runs.

#include <cstdlib>
#include <fstream>
#include <string>

#include "retailpro/demo_database.h"
#include "testsupport/log_capture.h"
#include "testsupport/temp_dir.h"

namespace norvo::testing {

// Sets (or, with nullptr, removes) an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (had_)
      setenv(name_.c_str(), old_.c_str(), 1);
    else
      unsetenv(name_.c_str());
  }

 private:
  std::string name_, old_;
  bool had_ = false;
};

// An empty registry and no Oracle client in the environment.
struct IsolatedSettings {
  TempDir Dir;
  ScopedEnv Registry{"NORVO_REGISTRY_ROOT", (Dir.path() + "registry").c_str()};
  ScopedEnv TnsAdmin{"TNS_ADMIN", nullptr};
  ScopedEnv OracleHome{"ORACLE_HOME", nullptr};
};

inline std::string MakeDemoDatabase(const TempDir& dir, const TDemoDatabaseOptions& options = {},
                                    const std::string& name = "rp9.db") {
  const std::string path = dir.file(name);
  CreateDemoDatabase(path, options);
  return path;
}

}  // namespace norvo::testing

namespace norvo::testing {

// The SQLite ODBC driver (Debian's libsqliteodbc): its library, or its name in odbcinst.ini.
inline std::string SQLiteODBCDriver() {
  for (const char* p : {"/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so", "/usr/lib/aarch64-linux-gnu/odbc/libsqlite3odbc.so",
                        "/usr/lib/odbc/libsqlite3odbc.so"}) {
    std::ifstream f(p);
    if (f) return p;
  }
  return "SQLite3";
}

// ODBC attributes that open an SQLite file with the Oracle functions loaded.
inline std::string SQLiteODBCAttributes(const std::string& databaseFile) {
  return "Database=" + databaseFile + ";LoadExt=" + NORVO_ORACLE_SQLITE_EXTENSION + ";";
}

}  // namespace norvo::testing
