// Upload speed of the three transports against the standard clients, on loopback.
//
//   upload_speed_bench [--rounds N] [--sizes 10M,100M] [--protocols sftp,ftp,http,http-no100,php]
//
// Starts its own servers on 127.0.0.1: OpenSSH's sshd (SFTP) and the pyftpdlib FTP server of the
// tests, and an HTTP sink of its own that takes a request with a Content-Length body as fast as the
// socket delivers it (the tests' recording receiver keeps whole requests in Python and is not
// built for 100 MB bodies). Each upload is one process from start to exit, login included:
//
//   sftp   ours (TSFTP)          OpenSSH sftp           curl -T sftp://
//   ftp    ours (TFTPClient)     curl -T ftp://
//   http   ours (UploadFile)     curl -F file=@...
//
// Two more HTTP servers, asked for by name, never answer "Expect: 100-continue" (as PHP's own
// server and some proxies do), so a client that waits for that answer loses its wait per upload:
//
//   http-no100   the sink below, told not to answer "100 Continue"
//   php          PHP's built-in web server (testsupport's PhpTestServer, package php-cli);
//                left out when /usr/bin/php is missing
//
// Small sizes show the wait best: --protocols http,http-no100,php --sizes 100K,10M.
//
// "ours" is this program started again in client mode, so every client pays for its own process
// start. Rounds are interleaved (every client of every protocol and size once per round, the
// order rotated from round to round), so that load from other work on the machine spreads over
// all clients alike. Every upload is checked: the file on the server (or the file part of the
// multipart body) must equal the local file byte for byte. Sizes are in bytes with an optional
// K or M suffix (10^3, 10^6); MB/s means 10^6 bytes per second.
//
// Printed per protocol and size: the median, lowest and highest MB/s of each client, its median
// time and the median CPU time of its processes (user and system), and the median over the rounds
// of our speed divided by the other client's speed in the same round.
// The machine's load average is printed at the start and the end.

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "connector/ftp_client.h"
#include "connector/norvo_http.h"
#include "connector/sftp_client.h"
#include "foundation/descriptor_stream.h"
#include "foundation/mutex.h"
#include "foundation/no_follow.h"
#include "foundation/paths_and_flags.h"
#include "testsupport/ftp_test_server.h"
#include "testsupport/php_test_server.h"
#include "testsupport/server_process.h"
#include "testsupport/sftp_test_server.h"
#include "testsupport/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace nt = norvo::testing;

// ---------------------------------------------------------------------------------------------
// Client mode: one upload with our own client, then exit (0 on success).
//   --client sftp HOST PORT USER PASSWORD LOCAL REMOTE APPDIR
//   --client ftp  HOST PORT USER PASSWORD LOCAL REMOTE
//   --client http URL LOCAL NAME

int RunOurClient(const std::vector<std::string>& a) {
  try {
    if (a[0] == "sftp" && a.size() == 8) {
      norvo::AppDir = a[7];  // known_hosts
      norvo::TSFTP sftp(a[1], std::stoi(a[2]));
      if (!sftp.Connect(a[3], a[4]) || !sftp.Put(a[5], a[6])) {
        std::fprintf(stderr, "sftp: %s\n", sftp.LastErrorMessage().c_str());
        return 1;
      }
      sftp.Disconnect();
      return 0;
    }
    if (a[0] == "ftp" && a.size() == 7) {
      norvo::TFTPClient ftp;
      ftp.Host = a[1] + ":" + a[2];
      ftp.Username = a[3];
      ftp.Password = a[4];
      ftp.Connect();
      // The file as the service's delivery reads it: opened once, through its descriptor.
      norvo::TDescriptorStream in(norvo::OpenRegularFile(AT_FDCWD, a[5], O_RDONLY));
      ftp.Put(in, a[6]);
      ftp.Disconnect();
      return 0;
    }
    if (a[0] == "http" && a.size() == 4) {
      norvo::TNorvoHTTP http;
      norvo::TDescriptorStream in(norvo::OpenRegularFile(AT_FDCWD, a[2], O_RDONLY));
      const std::string answer = http.UploadFile(a[1], a[3], &in);
      if (answer != "OK") {
        std::fprintf(stderr, "http: %s\n", answer.c_str());
        return 1;
      }
      return 0;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", a[0].c_str(), e.what());
    return 1;
  }
  std::fprintf(stderr, "bad client arguments\n");
  return 2;
}

// ---------------------------------------------------------------------------------------------
// HTTP sink: one connection at a time; reads the head, answers "100 Continue" when asked (unless
// told not to), reads Content-Length bytes straight into memory and answers 200 "OK". The last
// body is kept.

class HttpSink {
 public:
  explicit HttpSink(bool answerContinue = true) : answerContinue_(answerContinue) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(fd_, 16) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      throw std::runtime_error("HTTP sink cannot listen");
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Loop(); });
  }
  ~HttpSink() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // The body and content type of the last complete request (emptied by the call).
  std::pair<std::string, std::string> TakeLast() {
    norvo::TMutexLock lock(mutex_);
    auto out = std::make_pair(std::move(body_), std::move(contentType_));
    body_.clear();
    contentType_.clear();
    return out;
  }

 private:
  void Loop() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 100) != 1) continue;
      int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      Serve(c);
      close(c);
    }
  }

  static bool SendAll(int fd, const std::string& s) {
    size_t done = 0;
    while (done < s.size()) {
      ssize_t n = send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

  void Serve(int c) {
    std::string head;
    char buf[65536];
    size_t end;
    while ((end = head.find("\r\n\r\n")) == std::string::npos) {
      ssize_t n = recv(c, buf, sizeof(buf), 0);
      if (n <= 0) return;
      head.append(buf, static_cast<size_t>(n));
    }
    std::string rest = head.substr(end + 4);
    head.resize(end + 2);
    size_t length = 0;
    bool expect = false;
    std::string contentType;
    std::istringstream lines(head);
    std::string line;
    while (std::getline(lines, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string name = line.substr(0, colon);
      std::transform(name.begin(), name.end(), name.begin(), ::tolower);
      std::string value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(' '));
      if (name == "content-length") length = std::stoull(value);
      if (name == "expect") expect = true;
      if (name == "content-type") contentType = value;
    }
    if (expect && answerContinue_ && rest.empty() && !SendAll(c, "HTTP/1.1 100 Continue\r\n\r\n")) return;
    std::string body(length, '\0');
    size_t got = std::min(rest.size(), length);
    std::memcpy(body.data(), rest.data(), got);
    while (got < length) {
      ssize_t n = recv(c, body.data() + got, length - got, 0);
      if (n <= 0) return;
      got += static_cast<size_t>(n);
    }
    {
      norvo::TMutexLock lock(mutex_);
      body_ = std::move(body);
      contentType_ = contentType;
    }
    SendAll(c, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\nConnection: close\r\n\r\nOK");
  }

  bool answerContinue_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  norvo::TMutex mutex_;
  std::string body_ GUARDED_BY(mutex_);
  std::string contentType_ GUARDED_BY(mutex_);
};

// ---------------------------------------------------------------------------------------------

std::string ReadFileBytes(const std::string& path) { return nt::ReadWholeFile(path); }

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0 || sa.st_size != sb.st_size) return false;
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  std::vector<char> ba(1 << 20), bb(1 << 20);
  while (fa && fb) {
    fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
    fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
    if (fa.gcount() != fb.gcount() || std::memcmp(ba.data(), bb.data(), static_cast<size_t>(fa.gcount())) != 0)
      return false;
  }
  return fa.eof() && fb.eof();
}

// The file part of a one-part multipart body equals the content.
bool MultipartCarries(const std::string& body, const std::string& contentType, const std::string& content) {
  auto at = contentType.find("boundary=");
  if (at == std::string::npos) return false;
  std::string boundary = contentType.substr(at + 9);
  if (boundary.size() >= 2 && boundary.front() == '"') boundary = boundary.substr(1, boundary.size() - 2);
  const std::string first = "--" + boundary + "\r\n";
  const std::string last = "\r\n--" + boundary + "--\r\n";
  if (body.compare(0, first.size(), first) != 0) return false;
  auto start = body.find("\r\n\r\n");
  if (start == std::string::npos) return false;
  start += 4;
  if (body.size() != start + content.size() + last.size()) return false;
  return body.compare(start, content.size(), content) == 0 &&
         body.compare(start + content.size(), last.size(), last) == 0;
}

size_t ParseSize(const std::string& text) {
  size_t pos = 0;
  double v = std::stod(text, &pos);
  std::string unit = text.substr(pos);
  if (unit == "M" || unit == "m") v *= 1e6;
  else if (unit == "K" || unit == "k") v *= 1e3;
  else if (!unit.empty()) throw std::runtime_error("bad size " + text);
  return static_cast<size_t>(v);
}

std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream s(text);
  std::string item;
  while (std::getline(s, item, ',')) if (!item.empty()) out.push_back(item);
  return out;
}

std::string SizeName(size_t bytes) {
  char b[32];
  if (bytes >= 1000000) std::snprintf(b, sizeof(b), "%g MB", bytes / 1e6);
  else std::snprintf(b, sizeof(b), "%zu B", bytes);
  return b;
}

std::string LoadAverage() {
  std::string s = nt::ReadWholeFile("/proc/loadavg");
  auto cut = s.find(' ', s.find(' ', s.find(' ') + 1) + 1);
  return s.substr(0, cut);
}

// User and system time of every child process waited for so far.
double ChildrenCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Client {
  std::string protocol;
  std::string name;
  bool ours;
};

struct Bench {
  std::string self;
  nt::TempDir work;
  std::string appDir;
  std::unique_ptr<nt::SftpTestServer> sftp;
  std::unique_ptr<nt::FtpTestServer> ftp;
  std::unique_ptr<HttpSink> http;
  std::unique_ptr<HttpSink> httpNo100;
  std::unique_ptr<nt::PhpTestServer> php;
  int phpUploads = 0;
  std::string knownHosts;
  int counter = 0;
  double lastCpuSeconds = 0;  // user and system time of the last upload's client processes

  // Runs one upload of the local file; returns seconds, or -1 when it failed or arrived changed.
  double Upload(const Client& c, const std::string& local, const std::string& content) {
    const std::string name = "u" + std::to_string(++counter) + ".bin";
    std::vector<std::string> argv;
    std::string input;
    std::string arrived;  // path of the uploaded file on the server (SFTP, FTP)
    if (c.protocol == "sftp") {
      arrived = sftp->root() + "out/" + name;
      const std::string remote = "/out/" + name;
      const std::string port = std::to_string(sftp->port());
      if (c.ours)
        argv = {self, "--client", "sftp", sftp->host(), port, sftp->user(), sftp->password(), local, remote, appDir};
      else if (c.name == "OpenSSH sftp") {
        argv = {"/usr/bin/sftp", "-q", "-P", port, "-o", "UserKnownHostsFile=" + knownHosts,
                "-o", "StrictHostKeyChecking=yes", "-o", "PubkeyAuthentication=no",
                "-o", "PreferredAuthentications=password", "-o", "BatchMode=no",
                sftp->user() + "@" + sftp->host()};
        input = "put " + local + " " + remote + "\n";
      } else {
        argv = {"/usr/bin/curl", "-sS", "-k", "-u", sftp->user() + ":" + sftp->password(), "-T", local,
                "sftp://" + sftp->host() + ":" + port + remote};
      }
    } else if (c.protocol == "ftp") {
      arrived = ftp->home() + name;
      const std::string port = std::to_string(ftp->port());
      if (c.ours)
        argv = {self, "--client", "ftp", ftp->host(), port, ftp->user(), ftp->password(), local, name};
      else
        argv = {"/usr/bin/curl", "-sS", "-u", ftp->user() + ":" + ftp->password(), "-T", local,
                "ftp://" + ftp->host() + ":" + port + "/" + name};
    } else if (c.protocol == "php") {
      arrived = php->inbox() + std::to_string(++phpUploads) + ".bin";
      const std::string url = php->url("/upload");
      if (c.ours)
        argv = {self, "--client", "http", url, local, name};
      else
        argv = {"/usr/bin/curl", "-sS", "-o", "/dev/null", "-F", "file=@" + local + ";type=text/plain;filename=" + name, url};
    } else {
      const std::string url = (c.protocol == "http" ? http : httpNo100)->url("/upload");
      if (c.ours)
        argv = {self, "--client", "http", url, local, name};
      else
        argv = {"/usr/bin/curl", "-sS", "-o", "/dev/null", "-F", "file=@" + local + ";type=text/plain;filename=" + name, url};
    }
    const std::string log = work.file("client.log");
    const double cpuBefore = ChildrenCpuSeconds();
    const auto start = Clock::now();
    int rc = nt::RunCommand(argv, log, input);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    lastCpuSeconds = ChildrenCpuSeconds() - cpuBefore;
    bool whole;
    if (c.protocol == "http" || c.protocol == "http-no100") {
      auto [body, type] = (c.protocol == "http" ? http : httpNo100)->TakeLast();
      whole = MultipartCarries(body, type, content);
    } else {
      whole = SameFile(local, arrived);
      std::remove(arrived.c_str());
    }
    if (rc != 0 || !whole) {
      std::fprintf(stderr, "%s %s: exit %d, %s\n%s\n", c.protocol.c_str(), c.name.c_str(), rc,
                   whole ? "arrived whole" : "did NOT arrive whole", ReadFileBytes(log).c_str());
      return -1;
    }
    return seconds;
  }
};

int RunBench(int argc, char** argv) {
  int rounds = 7;
  std::vector<size_t> sizes = {10000000, 100000000};
  std::vector<std::string> protocols = {"sftp", "ftp", "http"};
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string value = i + 1 < argc ? argv[i + 1] : "";
    if (arg == "--rounds" && !value.empty()) rounds = std::stoi(value), ++i;
    else if (arg == "--sizes" && !value.empty()) {
      sizes.clear();
      for (const auto& s : Split(value)) sizes.push_back(ParseSize(s));
      ++i;
    } else if (arg == "--protocols" && !value.empty()) protocols = Split(value), ++i;
    else {
      std::fprintf(stderr, "usage: %s [--rounds N] [--sizes 10M,100M] [--protocols sftp,ftp,http,http-no100,php]\n",
                   argv[0]);
      return 2;
    }
  }
  auto wants = [&](const std::string& p) { return std::find(protocols.begin(), protocols.end(), p) != protocols.end(); };

  Bench b;
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  if (n <= 0) return 1;
  b.self.assign(exe, static_cast<size_t>(n));
  b.appDir = b.work.path() + "app/";
  mkdir(b.appDir.c_str(), 0700);
  setenv("NORVO_REGISTRY_ROOT", b.work.file("registry").c_str(), 1);
  setenv("PROGRAMDATA", b.work.file("programdata").c_str(), 1);

  std::vector<Client> clients;
  if (wants("sftp")) {
    b.sftp = std::make_unique<nt::SftpTestServer>();
    b.sftp->MakeDir("out");
    b.knownHosts = b.work.file("known_hosts");
    std::ofstream(b.knownHosts) << "[" << b.sftp->host() << "]:" << b.sftp->port() << " " << b.sftp->hostPublicKey()
                                << "\n";
    const std::string askpass = b.work.file("askpass.sh");
    std::ofstream(askpass) << "#!/bin/sh\necho '" << b.sftp->password() << "'\n";
    chmod(askpass.c_str(), 0700);
    setenv("SSH_ASKPASS", askpass.c_str(), 1);
    setenv("SSH_ASKPASS_REQUIRE", "force", 1);
    clients.push_back({"sftp", "ours", true});
    clients.push_back({"sftp", "OpenSSH sftp", false});
    clients.push_back({"sftp", "curl", false});
  }
  if (wants("ftp")) {
    b.ftp = std::make_unique<nt::FtpTestServer>();
    clients.push_back({"ftp", "ours", true});
    clients.push_back({"ftp", "curl", false});
  }
  if (wants("http")) {
    b.http = std::make_unique<HttpSink>();
    clients.push_back({"http", "ours", true});
    clients.push_back({"http", "curl", false});
  }
  if (wants("http-no100")) {
    b.httpNo100 = std::make_unique<HttpSink>(false);
    clients.push_back({"http-no100", "ours", true});
    clients.push_back({"http-no100", "curl", false});
  }
  if (wants("php") && access("/usr/bin/php", X_OK) == 0) {
    b.php = std::make_unique<nt::PhpTestServer>();
    clients.push_back({"php", "ours", true});
    clients.push_back({"php", "curl", false});
  } else if (wants("php")) {
    std::fprintf(stderr, "php: /usr/bin/php is missing (package php-cli), left out\n");
    protocols.erase(std::find(protocols.begin(), protocols.end(), "php"));
  }

  std::printf("load average at start: %s\n", LoadAverage().c_str());
  std::vector<std::string> files;
  std::vector<std::string> contents;
  std::mt19937_64 rng(42);
  for (size_t size : sizes) {
    std::string data(size, '\0');
    for (size_t i = 0; i + 8 <= size; i += 8) {
      uint64_t v = rng();
      std::memcpy(data.data() + i, &v, 8);
    }
    files.push_back(b.work.file("data_" + std::to_string(size) + ".bin"));
    std::ofstream(files.back(), std::ios::binary) << data;
    contents.push_back(std::move(data));
  }

  // One warm-up upload per client and size (first logins, page cache), not counted.
  for (size_t s = 0; s < sizes.size(); ++s)
    for (const auto& c : clients)
      if (b.Upload(c, files[s], contents[s]) < 0) return 1;

  // seconds[size][client index] per round
  std::vector<std::vector<std::vector<double>>> seconds(sizes.size(), std::vector<std::vector<double>>(clients.size()));
  auto cpu = seconds;
  for (int r = 0; r < rounds; ++r) {
    for (size_t s = 0; s < sizes.size(); ++s) {
      for (const std::string& p : protocols) {
        std::vector<size_t> order;
        for (size_t i = 0; i < clients.size(); ++i)
          if (clients[i].protocol == p) order.push_back(i);
        if (order.empty()) continue;
        std::rotate(order.begin(), order.begin() + static_cast<long>(r % order.size()), order.end());
        for (size_t i : order) {
          double t = b.Upload(clients[i], files[s], contents[s]);
          if (t < 0) return 1;
          seconds[s][i].push_back(t);
          cpu[s][i].push_back(b.lastCpuSeconds);
        }
      }
    }
    std::fprintf(stderr, "round %d of %d done\n", r + 1, rounds);
  }

  std::printf("%d interleaved rounds; MB/s = 10^6 bytes per second, whole process, login included\n", rounds);
  for (size_t s = 0; s < sizes.size(); ++s) {
    const double mb = sizes[s] / 1e6;
    for (const std::string& p : protocols) {
      size_t ours = clients.size();
      for (size_t i = 0; i < clients.size(); ++i)
        if (clients[i].protocol == p && clients[i].ours) ours = i;
      if (ours == clients.size()) continue;
      std::printf("\n%s, %s\n", p.c_str(), SizeName(sizes[s]).c_str());
      std::printf("  %-14s %10s %10s %10s %10s %10s\n", "client", "median", "lowest", "highest", "ms median",
                  "CPU ms");
      for (size_t i = 0; i < clients.size(); ++i) {
        if (clients[i].protocol != p) continue;
        std::vector<double> speeds;
        for (double t : seconds[s][i]) speeds.push_back(mb / t);
        std::printf("  %-14s %10.1f %10.1f %10.1f %10.1f %10.1f\n", clients[i].name.c_str(), Median(speeds),
                    *std::min_element(speeds.begin(), speeds.end()), *std::max_element(speeds.begin(), speeds.end()),
                    Median(seconds[s][i]) * 1000, Median(cpu[s][i]) * 1000);
      }
      for (size_t i = 0; i < clients.size(); ++i) {
        if (clients[i].protocol != p || i == ours) continue;
        std::vector<double> ratios;
        for (int r = 0; r < rounds; ++r) ratios.push_back(seconds[s][i][static_cast<size_t>(r)] / seconds[s][ours][static_cast<size_t>(r)]);
        std::printf("  ours / %-12s %.2f (median of the rounds' ratios, %.2f to %.2f)\n", clients[i].name.c_str(),
                    Median(ratios), *std::min_element(ratios.begin(), ratios.end()),
                    *std::max_element(ratios.begin(), ratios.end()));
      }
    }
  }
  std::printf("\nload average at the end: %s\n", LoadAverage().c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]) == "--client")
    return argc >= 3 ? RunOurClient(std::vector<std::string>(argv + 2, argv + argc)) : 2;
  try {
    return RunBench(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "upload_speed_bench: %s\n", e.what());
    return 1;
  }
}
