#pragma once
// The demo database with the catalog objects the catalog tests read, and a connection to it
// through either driver: "SQLite" (embedded) or "ODBC" (Debian's SQLite ODBC driver).

#include <sqlite3.h>

#include <stdexcept>
#include <string>

#include "support/db_test_support.h"

namespace norvo::testing {

// Runs SQL on the database file with SQLite itself.
inline void ExecOnFile(const std::string& file, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  char* error = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  const std::string message = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  if (rc != SQLITE_OK) throw std::runtime_error(message);
}

// A table with a primary key, a unique and a plain index and a NOT NULL column with a default, a
// view, and a table whose name differs from the demo's cust_address only where that has "_".
inline const char* const kCatalogObjects =
    "create table cust_loyalty (loyalty_sid NUMBER(19,0) not null, cust_sid NUMBER(19,0) not null, "
    "card_no NUMBER(5,0) default 1 not null, card_name VARCHAR2(60) default 'n/a', points NUMBER(16,4), "
    "issued_date DATE, primary key (loyalty_sid));"
    "create unique index cust_loyalty_uk on cust_loyalty (cust_sid, card_no);"
    "create index cust_loyalty_name on cust_loyalty (card_name);"
    "create table custxaddress (x_sid NUMBER(19,0), note VARCHAR2(10));"
    "create view cust_loyalty_v as select loyalty_sid, card_name from cust_loyalty;";

inline std::string CatalogDemoDatabase(const TempDir& dir, const std::string& name = "rp9.db") {
  TDemoDatabaseOptions options;
  options.Items = 20;
  const std::string file = MakeDemoDatabase(dir, options, name);
  ExecOnFile(file, kCatalogObjects);
  return file;
}

// The connection string of a road to the database file.
inline std::string RoadConnectionString(const std::string& road, const std::string& file) {
  if (road == "ODBC") return "DRIVER=" + SQLiteODBCDriver() + ";" + SQLiteODBCAttributes(file);
  return "Provider=SQLite;Data Source=" + file + ";";
}

}  // namespace norvo::testing
