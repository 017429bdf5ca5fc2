#pragma once
// The real Norvo9Service program in a test: copied into the program folder as an installation
// would have it, started with its switches, stopped with SIGTERM; and what the end-to-end tests
// read of it (its log, the configuration it saved).

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "connector/config_model.h"
#include "service/connector_logic.h"
#include "support/connector_test_environment.h"
#include "foundation/registry.h"

namespace norvo::testing {

// Polls the condition until it holds or the time is up; its last answer.
inline bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return condition();
}

// The log the service (or a connector logic object of the test) writes in the environment, all
// of it.
inline std::string ServiceLog(const ConnectorTestEnvironment& env) {
  std::string all;
  const std::string folder = env.dir().path() + "programdata/BrevikSoftware/Corvane/Logs/";
  for (const auto& name : FileNames(folder)) {
    if (StartsWith(name, "Norvo9Service_")) all += ReadWholeFile(folder + name);
  }
  return all;
}

class ServiceRun {
 public:
  explicit ServiceRun(const std::string& appDir) : exe_(appDir + "Norvo9Service") {
    namespace fs = std::filesystem;
    fs::copy_file(std::string(NORVO_BINARY_DIR) + "/connector/Norvo9Service", exe_,
                  fs::copy_options::overwrite_existing);
    fs::permissions(exe_, fs::perms::owner_all);
  }
  ~ServiceRun() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }
  ServiceRun(const ServiceRun&) = delete;
  ServiceRun& operator=(const ServiceRun&) = delete;

  // The next starts run the program as this user and group (the test runs as root), with its
  // standard error in a file of its own (Errors()).
  void RunAs(uid_t uid, gid_t gid) {
    uid_ = uid;
    gid_ = gid;
  }
  void SeparateErrors() { separateErrors_ = true; }

  void Start(const std::string& consoleSwitch = "console") { Start(std::vector<std::string>{consoleSwitch}); }
  void Start(const std::vector<std::string>& args) {
    const std::string out = exe_ + ".out";
    const std::string err = separateErrors_ ? exe_ + ".err" : out;
    // Everything the child needs is made before the fork: it only calls async-signal-safe code.
    std::vector<char*> argv{const_cast<char*>(exe_.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);  // the service dies with a test process that aborts
      const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (fd >= 0) dup2(fd, 1);
      const int efd = open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (efd >= 0) dup2(efd, 2);
      if (uid_ != 0 && (setgroups(0, nullptr) != 0 || setgid(gid_) != 0 || setuid(uid_) != 0)) _exit(126);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      execv(exe_.c_str(), argv.data());
      _exit(127);
    }
  }
  // Sends SIGTERM and waits for the exit; the exit status, or -1 when it did not end in time.
  int Terminate(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    kill(pid_, SIGTERM);
    return WaitForExit(timeout);
  }
  int WaitForExit(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      const pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
  }
  bool Running() { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
  const std::string& exe() const { return exe_; }
  std::string Output() const { return ReadWholeFile(exe_ + ".out"); }
  std::string Errors() const { return ReadWholeFile(exe_ + ".err"); }
  pid_t pid() const { return pid_; }

 private:
  std::string exe_;
  pid_t pid_ = -1;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  bool separateErrors_ = false;
};

// A run-immediately inventory feed (CSV, its item identifier and ALU) of the two store entries
// "1.1=C1" and "2.1=C2", its batch files named by AFileNameSpec, that runs only when asked to; its
// endpoints are the caller's.
inline TFeedConfig& AddTwoStoreCsvFeed(TConfig& AConfig, const std::string& ADescription,
                                       const std::string& AFileNameSpec) {
  TFeedConfig& feed = AConfig.AddFeed();
  feed.Enabled = true;
  feed.Tablename = "Inventory";
  feed.Description = ADescription;
  feed.Format = etCSV;
  feed.FileNameSpec = AFileNameSpec;
  feed.RunImmediate = true;
  feed.ScanInterval = 1000000;
  feed.Attributes.Add("Item Sid", "", 1);
  feed.Attributes.Add("ALU", "ALU", 2);
  feed.ClientIDs.Add("1.1=C1");
  feed.ClientIDs.Add("2.1=C2");
  return feed;
}

// The tick interval of the services the tests run: short, so a test waits little for the next tick.
inline constexpr int TestProcessTimerMilliseconds = 200;

// An end-to-end test: the test environment with no settle pause and a short tick interval, the
// configuration file of the program folder, and the service's log.
class ServiceProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegistryWriteInteger(SettingsKey, OracleSettleSecondsSetting, 0);
    RegistryWriteInteger(SettingsKey, ProcessTimerIntervalSetting, TestProcessTimerMilliseconds);
    configPath_ = env_.AppFolder() + "NorvoConnector.xml";
  }

  // The service's log of today (all of it).
  std::string Log() const { return ServiceLog(env_); }
  size_t LogCount(const std::string& text) const { return Count(Log(), text); }
  bool WaitForLog(const std::string& text, size_t count = 1,
                  std::chrono::milliseconds timeout = std::chrono::seconds(60)) const {
    return WaitFor([&] { return LogCount(text) >= count; }, timeout);
  }
  // The configuration as the service saved it.
  std::unique_ptr<TConfig> Saved() const {
    auto config = std::make_unique<TConfig>();
    config->LoadFromFile(configPath_);
    return config;
  }

  ConnectorTestEnvironment env_;
  std::string configPath_;
};

}  // namespace norvo::testing
