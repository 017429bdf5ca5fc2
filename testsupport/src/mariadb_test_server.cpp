/*
 * Sets up a throwaway MariaDB server for tests, run as the mysql system user, and needs root to do
 * so. The constructor first initialises a data folder, then starts mariadbd on a free loopback
 * port. Last, it signs in as root over the Unix socket to create the user norvo, with a random
 * password, and the database rp. OdbcConnectionString, Client, Execute and Query all reach the
 * server over TCP as norvo. The destructor asks the server to shut down and waits for it.
 */
#include "testsupport/mariadb_test_server.h"

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace norvo::testing {

namespace {

constexpr const char* kServerUser = "mysql";
constexpr const char* kClient = "/usr/bin/mariadb";

// Draws 20 characters from an alphabet of letters and digits only, so the password can sit inside
// SQL quotes as is.
std::string RandomPassword() {
  static const std::string alphabet = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
  std::mt19937_64 rng{std::random_device{}()};
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  std::string out;
  for (int i = 0; i < 20; ++i) out += alphabet[pick(rng)];
  return out;
}

// The command run as the server's user; it dies with this process.
std::vector<std::string> AsServerUser(std::vector<std::string> command) {
  // setpriv switches real and effective user and group to the server's user with its supplementary
  // groups, and sets a parent-death SIGKILL.
  std::vector<std::string> argv = {"/usr/bin/setpriv", "--reuid=" + std::string(kServerUser),
                                   "--regid=" + std::string(kServerUser), "--init-groups", "--pdeathsig", "KILL", "--"};
  argv.insert(argv.end(), command.begin(), command.end());
  return argv;
}

}  // namespace

// Returns the path of the driver library when one of the known files exists; otherwise it returns
// the driver's registered name for the ODBC driver manager to resolve.
std::string MariaDbODBCDriver() {
  for (const char* p : {"/usr/lib/x86_64-linux-gnu/odbc/libmaodbc.so", "/usr/lib/aarch64-linux-gnu/odbc/libmaodbc.so"})
    if (fs::exists(p)) return p;
  return "MariaDB Unicode";
}

MariaDbTestServer::MariaDbTestServer() {
  if (geteuid() != 0) throw std::runtime_error("the test MariaDB server needs root");
  const passwd* pw = getpwnam(kServerUser);
  if (!pw) throw std::runtime_error(std::string("the user ") + kServerUser + " is missing (package mariadb-server)");
  // Lets the mysql user pass through the test folder to the subfolders handed to it below.
  chmod(dir_.path().c_str(), 0755);
  for (const char* sub : {"data", "run", "tmp"}) {
    fs::create_directory(dir_.file(sub));
    if (chown(dir_.file(sub).c_str(), pw->pw_uid, pw->pw_gid) != 0)
      throw std::runtime_error("cannot hand " + dir_.file(sub) + " to the user mysql");
  }
  // With socket authentication for root, the setup below needs no root password: the client runs
  // as this root process.
  if (RunCommand(AsServerUser({"/usr/bin/mariadb-install-db", "--no-defaults", "--datadir=" + dir_.file("data"),
                               "--auth-root-authentication-method=socket", "--skip-test-db", "--skip-name-resolve",
                               "--innodb-buffer-pool-size=32M", "--tmpdir=" + dir_.file("tmp")}),
                 dir_.file("install.log")) != 0)
    throw std::runtime_error("mariadb-install-db failed: " + ReadWholeFile(dir_.file("install.log")));

  // Up to five ports are tried. A picked port can be taken before mariadbd binds it, so a start
  // that never answers is stopped and another port is picked.
  for (int attempt = 0; attempt < 5 && port_ == 0; ++attempt) {
    const int port = PickFreePort();
    process_.Start(AsServerUser({"/usr/sbin/mariadbd", "--no-defaults", "--datadir=" + dir_.file("data"),
                                 "--socket=" + dir_.file("run/socket"), "--pid-file=" + dir_.file("run/pid"),
                                 // its temporary files in its own folder: servers side by side share no names
                                 "--tmpdir=" + dir_.file("tmp"),
                                 "--port=" + std::to_string(port), "--bind-address=127.0.0.1", "--skip-name-resolve",
                                 "--innodb-buffer-pool-size=32M", "--innodb-flush-log-at-trx-commit=0",
                                 "--max-connections=60"}),
                   dir_.file("server.log"));
    // No banner is given, so any accepted TCP connection counts as ready; WaitForPort also gives
    // up early when the server process has ended.
    if (WaitForPort(port, process_, std::chrono::seconds(30)))
      port_ = port;
    else
      process_.Stop();
  }
  if (port_ == 0) throw std::runtime_error("MariaDB did not start: " + log());
  // Stored for Client and OdbcConnectionString; it is only set once a server is listening.
  password_ = RandomPassword();
  // root logs in through the socket as the system's root
  const std::string setup = "create user norvo@'127.0.0.1' identified by '" + password_ +
                            "'; create database rp character set utf8mb4; grant all on rp.* to norvo@'127.0.0.1';";
  const std::string out = dir_.file("setup.out");
  // The setup statements go to the client on standard input; a non-zero exit, from any failed
  // statement, ends construction.
  if (RunCommand({kClient, "--no-defaults", "-S", dir_.file("run/socket"), "-u", "root"}, out, setup) != 0)
    throw std::runtime_error("the test MariaDB server could not be set up: " + ReadWholeFile(out));
}

// SIGTERM lets mariadbd shut down cleanly within 20 seconds. If it is still running after that,
// Stop sends SIGTERM again and then SIGKILL two seconds later.
MariaDbTestServer::~MariaDbTestServer() {
  if (process_.Running()) {
    kill(process_.pid(), SIGTERM);
    WaitUntil([&] { return !process_.Running(); }, std::chrono::seconds(20));
  }
  process_.Stop();
}

// An empty argument means the server's own password, while a non-empty one, for example "wrong",
// is used instead, so tests can try a bad login.
std::string MariaDbTestServer::OdbcConnectionString(const std::string& password) const {
  return "DRIVER=" + MariaDbODBCDriver() + ";Server=127.0.0.1;Port=" + std::to_string(port_) +
         ";Database=rp;UID=norvo;PWD=" + (password.empty() ? password_ : password) + ";";
}

std::string MariaDbTestServer::Client(const std::vector<std::string>& arguments, const std::string& input) const {
  // The password is attached to -p with no space, the form in which the client takes it from the
  // command line rather than prompting.
  std::vector<std::string> argv = {kClient, "--no-defaults", "-h", "127.0.0.1", "-P", std::to_string(port_),
                                   "-u", "norvo", "-p" + password_, "--skip-ssl", "rp"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const std::string out = dir_.file("client.out");
  // The output file is opened for appending, so it is removed first or an earlier call's output
  // would be returned too.
  fs::remove(out);
  if (RunCommand(argv, out, input) != 0) throw std::runtime_error("mariadb failed: " + ReadWholeFile(out));
  return ReadWholeFile(out);
}

// The SQL is fed on standard input, so several statements can run in one call; errors throw from
// Client.
void MariaDbTestServer::Execute(const std::string& sql) const { Client({}, sql); }

std::vector<std::string> MariaDbTestServer::Query(const std::string& sql) const {
  // -N drops the column names and -B prints tab-separated rows, so each output line is one row.
  std::istringstream text(Client({"-N", "-B", "-e", sql}, ""));
  std::vector<std::string> rows;
  std::string line;
  while (std::getline(text, line)) {
    // Tabs become '|', so a row with values 1 and ab reads "1|ab", the same shape as
    // PostgresTestServer::Query gives.
    for (char& c : line)
      if (c == '\t') c = '|';
    rows.push_back(line);
  }
  return rows;
}

std::string MariaDbTestServer::log() const { return ReadWholeFile(dir_.file("server.log")); }

}  // namespace norvo::testing
