#pragma once
// A private PostgreSQL cluster for the tests: made by initdb in a temporary folder and run by
// Debian's server binaries as the unprivileged user "postgres", listening only on 127.0.0.1 on a
// port the system picked. It holds the database "rp", owned by the login "norvo" with a password
// made for this server; the tests reach it through the psqlODBC driver or psql.
//
//   norvo::testing::PostgresTestServer pg;
//   pg.Execute("create table t (a integer)");
//   ... connect with pg.OdbcConnectionString() ...
//
// Needs root (it hands the cluster to the user "postgres"). The server stops when the object goes,
// and dies with the test process.
#include <string>
#include <vector>

#include "testsupport/server_process.h"
#include "testsupport/temp_dir.h"

namespace norvo::testing {

class PostgresTestServer {
 public:
  // Starts the cluster; throws std::runtime_error with the server's output when it does not start.
  PostgresTestServer();
  ~PostgresTestServer();
  PostgresTestServer(const PostgresTestServer&) = delete;
  PostgresTestServer& operator=(const PostgresTestServer&) = delete;

  int port() const { return port_; }
  std::string user() const { return "norvo"; }
  std::string password() const { return password_; }
  std::string database() const { return "rp"; }
  // "DRIVER=<psqlODBC>;Server=127.0.0.1;Port=...;Database=rp;UID=norvo;PWD=...;" (password given
  // for the login, or this server's when empty)
  std::string OdbcConnectionString(const std::string& password = "") const;

  // Runs SQL (several statements allowed) in "rp" as "norvo" through psql, each statement on its
  // own; throws std::runtime_error with psql's output when one fails.
  void Execute(const std::string& sql) const;
  // The rows of a query in "rp", one text per row, its fields separated by "|".
  std::vector<std::string> Query(const std::string& sql) const;
  // The server's log.
  std::string log() const;

 private:
  std::string Bin(const std::string& program) const;
  std::string Psql(const std::string& user, const std::string& password, const std::string& database,
                   const std::vector<std::string>& arguments, const std::string& input) const;

  TempDir dir_;
  ServerProcess process_;
  std::string binDir_;
  std::string superPassword_, password_;
  int port_ = 0;
};

// The psqlODBC driver's library (odbc-postgresql), or its name in odbcinst.ini.
std::string PostgresODBCDriver();

}  // namespace norvo::testing
