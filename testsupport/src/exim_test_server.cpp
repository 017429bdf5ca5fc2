/*
 * Runs the system's exim4 as a mail daemon in a temporary folder, listening on three local ports:
 * one offering STARTTLS, one speaking TLS on connect and one without TLS. The constructor ends
 * daemons left by dead test processes, prepares folders and a certificate owned by exim's user,
 * writes a configuration and waits for all three ports. The destructor kills the daemon's whole
 * process group. Accepted mail lands in a Maildir, which Messages turns into records through a
 * Python reader script and ReadRecordedMessages; WaitForDeliveries first polls the Maildir's file
 * count.
 */
#include "testsupport/exim_test_server.h"

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace norvo::testing {

namespace {

constexpr const char* kExim = "/usr/sbin/exim4";
constexpr const char* kEximUser = "Debian-exim";

// Hands a path to exim's own user (the daemon works as that user).
void HandToExim(const std::string& path) {
  // Throws when the user is unknown or chown fails, so the daemon never starts with folders it
  // cannot write.
  const passwd* pw = getpwnam(kEximUser);
  if (!pw || chown(path.c_str(), pw->pw_uid, pw->pw_gid) != 0)
    throw std::runtime_error("cannot hand " + path + " to the user " + kEximUser);
}

// A text of the configuration's list syntax: items separated by " : ".
std::string ListOf(const std::vector<std::string>& items) {
  std::string out;
  // The separator goes only between items: {"a", "b"} gives "a : b", and an empty list gives "".
  for (const auto& item : items) out += (out.empty() ? "" : " : ") + item;
  return out;
}

// Exim is started set-user-ID, which drops the signal that would end it with the test process. A
// test process that died without stopping its server left it running: its folder names the test
// process ("owner"), and a server whose owner is gone is ended here, its folder removed.
void SweepLeftovers() {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    // Only all-digit names under /proc are processes.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string cmdline = ReadWholeFile((entry.path() / "cmdline").string());
    std::vector<std::string> args;
    // cmdline holds the arguments separated by NUL bytes; a last piece without a trailing NUL is
    // kept as well.
    for (size_t at = 0; at < cmdline.size();) {
      const size_t end = cmdline.find('\0', at);
      args.push_back(cmdline.substr(at, end == std::string::npos ? std::string::npos : end - at));
      if (end == std::string::npos) break;
      at = end + 1;
    }
    // Skips processes whose program name lacks "exim4" or that have fewer than three arguments.
    if (args.size() < 3 || args[0].find("exim4") == std::string::npos) continue;
    const auto config = std::find(args.begin(), args.end(), "-C");
    if (config == args.end() || config + 1 == args.end()) continue;
    // The folder holding the -C configuration is the test folder, where the owner file sits beside
    // it.
    const fs::path folder = fs::path(*(config + 1)).parent_path();
    long owner = 0;
    std::istringstream(ReadWholeFile((folder / "owner").string())) >> owner;
    // A daemon is ended only when its owner file names a positive process ID and kill reports
    // ESRCH for it; an unreadable owner file reads as 0 and is skipped, and any other kill error
    // leaves the daemon running.
    if (owner <= 0 || kill(static_cast<pid_t>(owner), 0) == 0 || errno != ESRCH) continue;
    // name was checked to be all digits above, so stoi does not fail on it.
    kill(std::stoi(name), SIGKILL);
    fs::remove_all(folder, ec);
  }
}

// True while a process of the group lives (zombies, which hold nothing, aside).
bool GroupAlive(pid_t group) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string stat = ReadWholeFile((entry.path() / "stat").string());
    // The process name in stat sits in parentheses and may itself contain spaces or ')', so
    // parsing starts after the last ')'; the next fields are state, parent and process group.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 1));
    std::string state;
    long parent = 0, processGroup = 0;
    if (fields >> state >> parent >> processGroup && processGroup == group && state != "Z") return true;
  }
  return false;
}

}  // namespace

EximTestServer::EximTestServer(const Options& options) {
  // Root is needed to start the daemon and to chown its folders to exim's user.
  if (geteuid() != 0) throw std::runtime_error("the test mail server needs root");
  if (access(kExim, X_OK) != 0) throw std::runtime_error(std::string(kExim) + " is not installed");
  SweepLeftovers();
  // SweepLeftovers in a later process reads this to tell whether this test process is still alive.
  std::ofstream(dir_.file("owner")) << getpid() << "\n";
  // Lets exim's user reach the folder's contents.
  chmod(dir_.path().c_str(), 0755);
  for (const char* sub : {"spool", "log", "Maildir"}) {
    fs::create_directories(dir_.file(sub));
    HandToExim(dir_.file(sub));
  }
  MakeLocalhostCertificate(dir_.path());
  // The private key must be readable by the daemon after it switches to exim's user.
  HandToExim(dir_.file("key.pem"));
  // Up to five tries: a port picked as free may still collide with another of the three or be
  // taken before exim binds it.
  for (int attempt = 0; attempt < 5; ++attempt) {
    startTlsPort_ = PickFreePort();
    implicitTlsPort_ = PickFreePort();
    plainPort_ = PickFreePort();
    // PickFreePort may hand back the same number twice, and three distinct ports are needed.
    if (startTlsPort_ == implicitTlsPort_ || startTlsPort_ == plainPort_ || implicitTlsPort_ == plainPort_) continue;
    // The configuration embeds the ports, so it is rewritten on every try.
    WriteConfiguration(options);
    process_.Start({kExim, "-C", dir_.file("exim.conf"), "-bdf"}, dir_.file("exim.out"));
    // The implicit-TLS port sends nothing in clear text before the handshake, so only the other
    // two are checked for a "220" greeting.
    if (WaitForPort(startTlsPort_, process_, std::chrono::seconds(10), "220") &&
        WaitForPort(implicitTlsPort_, process_, std::chrono::seconds(10)) &&
        WaitForPort(plainPort_, process_, std::chrono::seconds(10), "220"))
      return;
    // Stopped before the next try, so a half-started daemon does not hold the ports.
    process_.Stop();
  }
  // The message carries exim's own output and its main log to show why it failed.
  throw std::runtime_error("exim did not start: " + ReadWholeFile(dir_.file("exim.out")) + log());
}

EximTestServer::~EximTestServer() {
  // The process ID is taken before Stop, which may no longer report it afterwards.
  const pid_t group = process_.pid();
  process_.Stop();
  // deliveries still under way run in the daemon's process group: gone before the object is
  if (group > 0) {
    // A negative ID sends the signal to the whole process group, reaching delivery processes the
    // daemon forked.
    kill(-group, SIGKILL);
    WaitUntil([&] { return !GroupAlive(group); }, std::chrono::seconds(10));
  }
}

void EximTestServer::WriteConfiguration(const Options& options) {
  const std::string d = dir_.path();
  const std::string starttls = std::to_string(startTlsPort_), implicit = std::to_string(implicitTlsPort_),
                    plain = std::to_string(plainPort_);
  std::ofstream out(d + "exim.conf", std::ios::trunc);
  // TLS is advertised on every port but the plain one. Recipients that routing cannot verify get
  // "Unknown user"; then an authenticated sender, or any sender on the plain port, is accepted,
  // and all others are denied. Both login methods compare against Options' user and password and
  // are offered only once TLS is active.
  out << "primary_hostname = localhost\n"
      << "qualify_domain = example.test\n"
      << "domainlist local_domains = example.test\n"
      << "local_interfaces = <; 127.0.0.1." << starttls << " ; 127.0.0.1." << implicit << " ; 127.0.0.1." << plain
      << "\n"
      << "tls_on_connect_ports = " << implicit << "\n"
      << "tls_advertise_hosts = ${if =={$received_port}{" << plain << "}{}{*}}\n"
      << "tls_certificate = " << d << "cert.pem\n"
      << "tls_privatekey = " << d << "key.pem\n"
      << "spool_directory = " << d << "spool\n"
      << "log_file_path = " << d << "log/%slog\n"
      << "pid_file_path = " << d << "exim.pid\n"
      << "exim_user = " << kEximUser << "\n"
      << "exim_group = " << kEximUser << "\n"
      << "keep_environment =\n"
      << "host_lookup =\n"
      << "rfc1413_hosts =\n"
      << "message_size_limit = " << options.sizeLimit << "\n"
      << "acl_smtp_rcpt = acl_rcpt\n"
      << "\nbegin acl\n\n"
      << "acl_rcpt:\n"
      << "  deny message = Unknown user\n"
      << "       !verify = recipient\n"
      << "  accept authenticated = *\n"
      << "  accept condition = ${if =={$received_port}{" << plain << "}}\n"
      << "  deny message = Authentication required\n"
      << "\nbegin routers\n\n"
      << "mailbox:\n"
      << "  driver = accept\n"
      << "  domains = +local_domains\n";
  // With unknownLocalParts {"x", "y"}, the router gets "! x : ! y : *", so it accepts every local
  // part except those.
  if (!options.unknownLocalParts.empty()) {
    std::vector<std::string> refused;
    for (const auto& p : options.unknownLocalParts) refused.push_back("! " + p);
    out << "  local_parts = " << ListOf(refused) << " : *\n";
  }
  out << "  transport = maildir\n"
      << "\nbegin transports\n\n"
      << "maildir:\n"
      << "  driver = appendfile\n"
      << "  maildir_format\n"
      << "  directory = " << d << "Maildir\n"
      << "  create_directory\n"
      << "  delivery_date_add\n"
      << "  envelope_to_add\n"
      << "  return_path_add\n"
      << "  user = " << kEximUser << "\n"
      << "  group = " << kEximUser << "\n"
      << "  mode = 0644\n"
      << "\nbegin authenticators\n\n"
      << "plain:\n"
      << "  driver = plaintext\n"
      << "  public_name = PLAIN\n"
      << "  server_prompts = :\n"
      << "  server_condition = ${if and{{eq{$auth2}{" << options.user << "}}{eq{$auth3}{" << options.password
      << "}}}}\n"
      << "  server_set_id = $auth2\n"
      << "  server_advertise_condition = ${if def:tls_in_cipher}\n"
      << "login:\n"
      << "  driver = plaintext\n"
      << "  public_name = LOGIN\n"
      << "  server_prompts = Username:: : Password::\n"
      << "  server_condition = ${if and{{eq{$auth1}{" << options.user << "}}{eq{$auth2}{" << options.password
      << "}}}}\n"
      << "  server_set_id = $auth1\n"
      << "  server_advertise_condition = ${if def:tls_in_cipher}\n";
}

// Counts regular files in new and cur, where delivered mail ends up whether read or not; a missing
// folder counts as 0.
size_t EximTestServer::DeliveryCount() const {
  size_t n = 0;
  std::error_code ec;
  for (const char* sub : {"Maildir/new", "Maildir/cur"})
    for (const auto& entry : fs::directory_iterator(dir_.file(sub), ec)) n += entry.is_regular_file() ? 1 : 0;
  return n;
}

std::vector<SmtpRecordedMessage> EximTestServer::Messages() const {
  // The records folder is emptied on each call, so records from an earlier read never mix with
  // this one.
  const std::string records = dir_.file("records/");
  std::error_code ec;
  fs::remove_all(records, ec);
  fs::create_directories(records);
  const std::string script = std::string(NORVO_SOURCE_DIR) + "/testsupport/servers/maildir_reader.py";
  // A non-zero exit throws with the reader's log.
  if (RunCommand({"/usr/bin/python3", script, dir_.file("Maildir"), records}, dir_.file("reader.log")) != 0)
    throw std::runtime_error("the Maildir could not be read: " + ReadWholeFile(dir_.file("reader.log")));
  return ReadRecordedMessages(records);
}

// Returns whatever has been delivered when the 30 seconds run out, even if fewer than count.
std::vector<SmtpRecordedMessage> EximTestServer::WaitForDeliveries(size_t count) const {
  WaitUntil([&] { return DeliveryCount() >= count; }, std::chrono::seconds(30));
  return Messages();
}

std::string EximTestServer::log() const { return ReadWholeFile(dir_.file("log/mainlog")); }

}  // namespace norvo::testing
