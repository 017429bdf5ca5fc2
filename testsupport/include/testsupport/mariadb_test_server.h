#pragma once
// A private MariaDB server for the tests: a data folder made by mariadb-install-db in a temporary
// folder, the server run as the unprivileged user "mysql", listening only on 127.0.0.1 on a port
// the system picked. It holds the database "rp"; the login "norvo" (a password made for this
// server) may use it from 127.0.0.1. The tests reach it through MariaDB's ODBC driver or the
// mariadb client.
//
// Needs root (it hands the data to the user "mysql" and sets the server up through root's socket
// login). The server stops when the object goes, and dies with the test process.
#include <string>
#include <vector>

#include "testsupport/server_process.h"
#include "testsupport/temp_dir.h"

namespace norvo::testing {

class MariaDbTestServer {
 public:
  // Starts the server; throws std::runtime_error with its output when it does not start.
  MariaDbTestServer();
  ~MariaDbTestServer();
  MariaDbTestServer(const MariaDbTestServer&) = delete;
  MariaDbTestServer& operator=(const MariaDbTestServer&) = delete;

  int port() const { return port_; }
  std::string password() const { return password_; }
  // "DRIVER=<MariaDB ODBC>;Server=127.0.0.1;Port=...;Database=rp;UID=norvo;PWD=...;" (password
  // given for the login, or this server's when empty)
  std::string OdbcConnectionString(const std::string& password = "") const;

  // Runs SQL (several statements separated by ";") in "rp" as "norvo"; throws
  // std::runtime_error with the client's output when one fails.
  void Execute(const std::string& sql) const;
  // The rows of a query in "rp", one text per row, its fields separated by "|" (NULL as "NULL").
  std::vector<std::string> Query(const std::string& sql) const;
  std::string log() const;

 private:
  std::string Client(const std::vector<std::string>& arguments, const std::string& input) const;

  TempDir dir_;
  ServerProcess process_;
  std::string password_;
  int port_ = 0;
};

// MariaDB's ODBC driver library (odbc-mariadb), or its name in odbcinst.ini.
std::string MariaDbODBCDriver();

}  // namespace norvo::testing
