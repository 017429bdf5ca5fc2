/*
 * Sets up a throwaway PostgreSQL cluster for tests, run as the postgres system user from the
 * newest installed server version, and needs root to do so. The constructor runs initdb with SCRAM
 * authentication and a random superuser password. That password passes through a file that is
 * deleted right after. It then starts postgres on a free loopback port with durability settings
 * off and, as the superuser, creates the login role norvo and the database rp. Psql is the single
 * path to the server for setup, Execute and Query; the destructor requests a fast shutdown.
 */
#include "testsupport/postgres_test_server.h"

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace norvo::testing {

namespace {

constexpr const char* kServerUser = "postgres";

// Uses only letters and digits, so the password fits unescaped in SQL quotes and in the psql
// connection URL.
std::string RandomPassword() {
  static const std::string alphabet = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
  std::mt19937_64 rng{std::random_device{}()};
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  std::string out;
  for (int i = 0; i < 20; ++i) out += alphabet[pick(rng)];
  return out;
}

// The newest of Debian's PostgreSQL server installations.
std::string ServerBinDir() {
  std::vector<int> versions;
  std::error_code ec;
  // A missing /usr/lib/postgresql only sets ec, which leaves the list empty and leads to the throw
  // below.
  for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ec)) {
    const std::string name = entry.path().filename().string();
    // Only all-digit folder names holding bin/postgres count; with 15 and 16 present the result is
    // "/usr/lib/postgresql/16/bin/".
    if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos &&
        fs::exists(entry.path() / "bin" / "postgres"))
      versions.push_back(std::stoi(name));
  }
  if (versions.empty()) throw std::runtime_error("no PostgreSQL server is installed (package postgresql)");
  return "/usr/lib/postgresql/" + std::to_string(*std::max_element(versions.begin(), versions.end())) + "/bin/";
}

// Gives a path to the server's user and group, so the server can write to what root created.
void HandTo(const std::string& path, const passwd* pw) {
  if (chown(path.c_str(), pw->pw_uid, pw->pw_gid) != 0)
    throw std::runtime_error("cannot hand " + path + " to the user " + kServerUser);
}

// The command run as the server's user; it dies with this process.
std::vector<std::string> AsServerUser(std::vector<std::string> command) {
  std::vector<std::string> argv = {"/usr/bin/setpriv", "--reuid=" + std::string(kServerUser),
                                   "--regid=" + std::string(kServerUser), "--init-groups", "--pdeathsig", "KILL", "--"};
  argv.insert(argv.end(), command.begin(), command.end());
  return argv;
}

}  // namespace

std::string PostgresODBCDriver() {
  for (const char* p : {"/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so", "/usr/lib/aarch64-linux-gnu/odbc/psqlodbcw.so"})
    if (fs::exists(p)) return p;
  return "PostgreSQL Unicode";
}

PostgresTestServer::PostgresTestServer() {
  if (geteuid() != 0) throw std::runtime_error("the test PostgreSQL server needs root");
  const passwd* pw = getpwnam(kServerUser);
  if (!pw) throw std::runtime_error(std::string("the user ") + kServerUser + " is missing (package postgresql)");
  binDir_ = ServerBinDir();
  // Lets the postgres user pass through the test folder to its subfolders.
  chmod(dir_.path().c_str(), 0755);
  superPassword_ = RandomPassword();
  password_ = RandomPassword();
  for (const char* sub : {"data", "socket"}) {
    fs::create_directory(dir_.file(sub));
    HandTo(dir_.file(sub), pw);
  }
  // Closes the data folder to other users, as PostgreSQL expects for a cluster's data folder.
  chmod(dir_.file("data").c_str(), 0700);
  {
    // The temporary stream is closed at the end of the block, so the password is on disk before
    // the file changes owner and initdb reads it.
    std::ofstream(dir_.file("superpw")) << superPassword_ << "\n";
  }
  HandTo(dir_.file("superpw"), pw);
  // -U postgres names the superuser and --pwfile gives its password; --no-sync skips flushing to
  // disk, since the cluster is thrown away.
  if (RunCommand(AsServerUser({Bin("initdb"), "-D", dir_.file("data"), "-U", "postgres", "--auth=scram-sha-256",
                               "--pwfile=" + dir_.file("superpw"), "--no-sync", "-E", "UTF8", "--locale=C.UTF-8"}),
                 dir_.file("initdb.log")) != 0)
    throw std::runtime_error("initdb failed: " + ReadWholeFile(dir_.file("initdb.log")));
  // The password file is no longer needed once initdb has stored the password.
  fs::remove(dir_.file("superpw"));

  // Up to five ports are tried, each started process being stopped before the next try.
  for (int attempt = 0; attempt < 5 && port_ == 0; ++attempt) {
    const int port = PickFreePort();
    process_.Start(AsServerUser({Bin("postgres"), "-D", dir_.file("data"), "-h", "127.0.0.1", "-p",
                                 std::to_string(port), "-k", dir_.file("socket"), "-c", "fsync=off", "-c",
                                 "full_page_writes=off", "-c", "synchronous_commit=off", "-c", "max_connections=40"}),
                   dir_.file("server.log"));
    // ready when a client gets an answer, not merely a connection
    if (WaitForPort(port, process_, std::chrono::seconds(20)) &&
        WaitUntil([&] {
          // pg_isready exits 0 only when the server accepts connections. The loop also ends once
          // postgres has died, and the Running check after it tells those two cases apart.
          return RunCommand({Bin("pg_isready"), "-q", "-h", "127.0.0.1", "-p", std::to_string(port)}) == 0 ||
                 !process_.Running();
        }, std::chrono::seconds(20)) && process_.Running())
      port_ = port;
    else
      process_.Stop();
  }
  if (port_ == 0) throw std::runtime_error("PostgreSQL did not start: " + log());
  // Runs as the superuser over TCP with its password, since initdb set SCRAM authentication for
  // all connections.
  Psql("postgres", superPassword_, "postgres", {"-c", "create role norvo login password '" + password_ + "'"}, "");
  Psql("postgres", superPassword_, "postgres", {"-c", "create database rp owner norvo encoding 'UTF8'"}, "");
}

PostgresTestServer::~PostgresTestServer() {
  // a fast shutdown: open sessions are ended
  if (process_.Running()) {
    kill(process_.pid(), SIGINT);
    WaitUntil([&] { return !process_.Running(); }, std::chrono::seconds(15));
  }
  process_.Stop();
}

// binDir_ ends with a slash, so Bin("psql") is the full path of that program.
std::string PostgresTestServer::Bin(const std::string& program) const { return binDir_ + program; }

std::string PostgresTestServer::OdbcConnectionString(const std::string& password) const {
  return "DRIVER=" + PostgresODBCDriver() + ";Server=127.0.0.1;Port=" + std::to_string(port_) +
         ";Database=rp;UID=norvo;PWD=" + (password.empty() ? password_ : password) + ";";
}

// The connection URL carries the password, so psql needs no prompt.
std::string PostgresTestServer::Psql(const std::string& user, const std::string& password, const std::string& database,
                                     const std::vector<std::string>& arguments, const std::string& input) const {
  std::vector<std::string> argv = {Bin("psql"),
                                   "postgresql://" + user + ":" + password + "@127.0.0.1:" + std::to_string(port_) +
                                       "/" + database,
                                   "-X", "-q", "-v", "ON_ERROR_STOP=1"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const std::string out = dir_.file("psql.out");
  // The output file is opened for appending, so it is removed first to keep earlier output out of
  // the result.
  fs::remove(out);
  if (RunCommand(argv, out, input) != 0) throw std::runtime_error("psql failed: " + ReadWholeFile(out));
  return ReadWholeFile(out);
}

// "-f -" reads the script from standard input, so several statements can run in one call.
void PostgresTestServer::Execute(const std::string& sql) const { Psql("norvo", password_, "rp", {"-f", "-"}, sql); }

std::vector<std::string> PostgresTestServer::Query(const std::string& sql) const {
  // -A gives unaligned output with '|' between columns and -t drops headers and the row-count
  // footer, so each line is one row, such as "1|ab".
  std::istringstream text(Psql("norvo", password_, "rp", {"-A", "-t", "-c", sql}, ""));
  std::vector<std::string> rows;
  std::string line;
  while (std::getline(text, line)) rows.push_back(line);
  return rows;
}

std::string PostgresTestServer::log() const { return ReadWholeFile(dir_.file("server.log")); }

}  // namespace norvo::testing
