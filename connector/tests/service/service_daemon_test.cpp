// The real Norvo9Service program as a Linux admin meets it: its command line, its settings when it
// may not read them, and its installation as a service of its own user, run as that user.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>

#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>

#include "connector/config_file.h"
#include "connector/config_model.h"
#include "connector/service_host.h"
#include "foundation/account_names.h"
#include "foundation/registry.h"
#include "support/service_process.h"
#include "support/stub_systemctl.h"
#include "support/systemd_analyze.h"
#include "testsupport/as_user.h"
#include "testsupport/http_test_server.h"

namespace norvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Count;
using testing::FileNames;
using testing::ReadWholeFile;
using testing::ServiceRun;
using testing::WaitFor;
using testing::WriteFileBytes;

const char* kStylesheet = R"(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="xml" indent="no"/>
  <xsl:template match="/InventoryItems"><Products><xsl:for-each select="InventoryItem"><P><xsl:value-of select="ATT[@id='ALU']"/></P></xsl:for-each></Products></xsl:template>
</xsl:stylesheet>
)";

struct stat StatOf(const std::string& APath) {
  struct stat st {};
  EXPECT_EQ(::stat(APath.c_str(), &st), 0) << APath;
  return st;
}

class ServiceDaemonTest : public testing::ServiceProcessTest {
 protected:
  void SetUp() override {
    ServiceProcessTest::SetUp();
    systemd_.emplace(env_.dir().path());
  }
  void TearDown() override {
    systemd_.reset();
    unsetenv("JOURNAL_STREAM");
  }

  // A configuration with one inventory feed that is due at once, to the endpoint.
  void WriteConfig(const std::string& AEndpoint, bool AXsltAndZip) {
    TConfig config;
    config.LogLevel = 9;
    TFeedConfig& feed = config.AddFeed();
    feed.Enabled = true;
    feed.Tablename = "Inventory";
    feed.Description = "Stock";
    feed.Format = AXsltAndZip ? etXSLT : etXML;
    feed.RunImmediate = true;
    feed.Attributes.Add("Item Sid", "", 1);
    feed.Attributes.Add("ALU", "ALU", 2);
    feed.ClientIDs.Add("1.1=C1");
    feed.RESTEndpoint = AEndpoint;
    feed.FileNameSpec = "stock_[CLIENTID]";
    if (AXsltAndZip) {
      WriteFileBytes(env_.AppFolder() + "items.xslt", kStylesheet);
      feed.XSLTFilename = env_.AppFolder() + "items.xslt";
      feed.ZipFileBeforeTransmit = true;
    }
    config.SaveToFile(configPath_);
  }

  // Installs the copy of the program in the program folder as root would; the user and group
  // exist afterwards, and the scratch folders may be entered by them.
  void Install(ServiceRun& AService) {
    fs::permissions(env_.dir().path(), fs::perms::owner_all | fs::perms::others_exec);
    // As cmake --install leaves them: root's, readable and runnable by everyone.
    const auto installed = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(env_.AppFolder(), installed);
    fs::permissions(AService.exe(), installed);
    AService.Start(std::vector<std::string>{"install", "silent"});
    ASSERT_EQ(AService.WaitForExit(60s), 0) << AService.Output();
    const struct passwd* pw = ::getpwnam("norvo");
    ASSERT_NE(pw, nullptr);
    uid_ = pw->pw_uid;
    const struct group* gr = ::getgrnam("norvo");
    ASSERT_NE(gr, nullptr);
    gid_ = gr->gr_gid;
    // The demo database is the test's, not the installation's.
    ASSERT_EQ(::chown(env_.DatabasePath().c_str(), uid_, gid_), 0);
    // The service works on the configuration in its data folder from now on.
    data_ = ServiceDataDir();
    configPath_ = data_ + "NorvoConnector.xml";
  }

  std::string LogFolder() const { return env_.dir().path() + "programdata/BrevikSoftware/Corvane/Logs/"; }

  std::optional<testing::StubSystemctl> systemd_;
  std::string data_;  // the service's data folder, once installed
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};

// "--help", "-h", "--version" and anything the program does not know end the program at once:
// no log, no batch file, no delivery, whatever feed is due.
TEST_F(ServiceDaemonTest, HelpVersionAndUnknownArgumentsRunNothing) {
  testing::HttpTestServer http;
  WriteConfig(http.url("/in"), false);
  struct Case {
    std::vector<std::string> args;
    int exit;
    const char* out;  // begins the standard output
    const char* err;  // begins the standard error
  };
  const Case cases[] = {
      {{"--help"}, 0, "Usage: Norvo9Service [console]", ""},
      {{"-h"}, 0, "Usage: Norvo9Service [console]", ""},
      {{"console", "--HELP"}, 0, "Usage: Norvo9Service [console]", ""},
      {{"--version"}, 0, "Norvo9Service 9.", ""},
      {{"--frobnicate"}, 2, "", "Norvo9Service: unknown argument \"--frobnicate\"\n\nUsage: Norvo9Service"},
      {{"console", "now"}, 2, "", "Norvo9Service: unknown argument \"now\"\n\nUsage: Norvo9Service"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    ServiceRun service(env_.AppFolder());
    service.SeparateErrors();
    fs::remove(service.exe() + ".out");
    fs::remove(service.exe() + ".err");
    service.Start(c.args);
    EXPECT_EQ(service.WaitForExit(30s), c.exit);
    EXPECT_EQ(service.Output().rfind(c.out, 0), 0u) << service.Output();
    EXPECT_EQ(service.Errors().rfind(c.err, 0), 0u) << service.Errors();
    if (*c.out == '\0') {
      EXPECT_EQ(service.Output(), "");
    }
    if (*c.err == '\0') {
      EXPECT_EQ(service.Errors(), "");
    }
  }
  EXPECT_TRUE(http.Requests().empty());
  EXPECT_TRUE(FileNames(env_.BatchFolder()).empty());
  EXPECT_EQ(Log(), "") << "nothing started, not even the log";
  EXPECT_TRUE(Saved()->Feeds[0].RunImmediate);
}

// Installed into a scratch root, the service has a user and group of its own that hold its
// folders and read its settings; run as that user for a few ticks it delivers, writes customer data and
// logs for its group only, tells the journal what it does, shrugs off SIGHUP and stops on SIGTERM.
TEST_F(ServiceDaemonTest, TheInstalledServiceRunsAsItsOwnUser) {
  testing::HttpTestServer http;
  WriteConfig(http.url("/in"), true);
  {
    // A second feed whose endpoint refuses: its failure is an error for the journal.
    auto config = Saved();
    TFeedConfig& refused = config->AddFeed();
    refused.Enabled = true;
    refused.Tablename = "Inventory";
    refused.Description = "Refused";
    refused.Format = etCSV;
    refused.RunImmediate = true;
    refused.Attributes.Add("ALU", "", 1);
    refused.ClientIDs.Add("1.1=C9");
    refused.FTPHost = "127.0.0.1:1";
    refused.FileNameSpec = "refused_[CLIENTID]";
    config->SaveToFile(configPath_);
  }
  ServiceRun service(env_.AppFolder());
  Install(service);

  // The unit runs the program as norvo, in a sandbox that leaves it its data and log folders, with
  // the settings and log locations the installation used.
  const std::string unit = ReadWholeFile(systemd_->UnitDir() + "Norvo9Connector.service");
  EXPECT_EQ(data_, env_.dir().path() + "programdata/BrevikSoftware/Corvane/Norvo9Connector/");
  const std::string dataFolder = data_.substr(0, data_.size() - 1);
  for (const std::string& line : std::vector<std::string>{"User=norvo", "Group=norvo", "ReadWritePaths=" + dataFolder + " " + LogFolder().substr(0, LogFolder().size() - 1),
        "Environment=NORVO_REGISTRY_ROOT=" + env_.dir().path() + "registry",
        "Environment=PROGRAMDATA=" + env_.dir().path() + "programdata", "ExecStart=" + service.exe()}) {
    EXPECT_NE(unit.find("\n" + line + "\n"), std::string::npos) << line << "\n" << unit;
  }
  // The programs and their folder stay root's, closed to norvo's writes: a service that could
  // rewrite them would run its code as root at the next install.
  for (const std::string& path : std::vector<std::string>{env_.AppFolder(), service.exe(), env_.AppFolder() + "items.xslt"}) {
    const struct stat st = StatOf(path);
    EXPECT_EQ(st.st_uid, 0u) << path;
    EXPECT_NE(st.st_gid, gid_) << path;
    EXPECT_EQ(st.st_mode & 0022, 0u) << path << " is closed to other users' writes";
  }
  EXPECT_EQ(unit.find(dataFolder + " " + env_.AppFolder()), std::string::npos);
  EXPECT_EQ(unit.find(" " + env_.AppFolder().substr(0, env_.AppFolder().size() - 1) + "\n"), std::string::npos);
  // The configuration beside the program was copied into the data folder.
  EXPECT_EQ(ReadWholeFile(configPath_), ReadWholeFile(env_.AppFolder() + "NorvoConnector.xml"));
  // Its data folder and log folder are norvo's; the configuration is writable by the group. The
  // settings stay root's (only the installation writes them), readable by the group.
  const std::string values = env_.dir().path() + "registry/SOFTWARE/BrevikSoftware/NorvoV9/Norvo9Connector/values.ini";
  for (const std::string& path : std::vector<std::string>{data_, LogFolder(), configPath_, values,
                                 env_.dir().path() + "registry"}) {
    const struct stat st = StatOf(path);
    EXPECT_EQ(st.st_uid, path.find("/registry") == std::string::npos ? uid_ : 0u) << path;
    EXPECT_EQ(st.st_gid, gid_) << path;
    EXPECT_EQ(st.st_mode & 0007, 0u) << path << " is closed to other users";
  }
  EXPECT_EQ(StatOf(configPath_).st_mode & 0777, 0660u);
  EXPECT_EQ(StatOf(values).st_mode & 0777, 0640u);
  EXPECT_EQ(StatOf(env_.dir().path() + "registry").st_mode & 07777, 02750u);
  EXPECT_EQ(StatOf(data_).st_mode & 07777, 02770u);
  if (testing::SystemdAnalyzePresent()) testing::ExpectSystemdApproves(systemd_->UnitDir() + "Norvo9Connector.service", 2.5);

  // As norvo, in service mode (the program folder from the settings), with the journal's stream.
  service.RunAs(uid_, gid_);
  service.SeparateErrors();
  {
    // The journal names the stream the service's standard error is open on.
    WriteFileBytes(service.exe() + ".err", "");
    const struct stat err = StatOf(service.exe() + ".err");
    setenv("JOURNAL_STREAM",
           (std::to_string(static_cast<std::uintmax_t>(err.st_dev)) + ":" +
            std::to_string(static_cast<std::uintmax_t>(err.st_ino))).c_str(), 1);
  }
  service.Start(std::vector<std::string>{});
  ASSERT_TRUE(WaitForLog("======Run completed=======", 3)) << Log() << service.Errors();
  ASSERT_TRUE(WaitFor([&] { return http.Requests().size() == 1; }, 30s));
  kill(service.pid(), SIGHUP);
  ASSERT_TRUE(WaitForLog("SIGHUP received and ignored")) << Log();
  const size_t runs = LogCount("======Run completed=======");
  ASSERT_TRUE(WaitForLog("======Run completed=======", runs + 1)) << "still ticking after SIGHUP";
  EXPECT_EQ(service.Terminate(), 0) << service.Errors();

  // Delivered: the zip of the transformed file.
  EXPECT_NE(http.Requests()[0].body.find("filename=\"stock_C1.zip\""), std::string::npos);
  EXPECT_FALSE(Saved()->Feeds[0].RunImmediate);
  // Batch files, zip and logs: norvo's, readable by its group only; the configuration stays 0660.
  const auto batch = FileNames(data_ + "Batch/");
  ASSERT_GE(batch.size(), 3u) << ::testing::PrintToString(batch);
  EXPECT_TRUE(FileNames(env_.BatchFolder()).empty()) << "nothing is written beside the programs";
  std::vector<std::string> written;
  for (const auto& name : batch) written.push_back(data_ + "Batch/" + name);
  for (const auto& name : FileNames(LogFolder())) written.push_back(LogFolder() + name);
  for (const auto& path : written) {
    const struct stat st = StatOf(path);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << path;
    EXPECT_EQ(st.st_uid, uid_) << path;
    EXPECT_EQ(st.st_gid, gid_) << path;
  }
  EXPECT_EQ(StatOf(configPath_).st_mode & 0777, 0660u);
  EXPECT_EQ(StatOf(configPath_).st_gid, gid_);

  // The journal: status lines as information, the refused feed's failure as error and warning;
  // every line carries its priority. The daily log has them too.
  const std::string journal = service.Errors();
  EXPECT_NE(journal.find("% - Store entry \"1.1=C1\": 1 files delivered\n"), std::string::npos) << journal;
  EXPECT_NE(journal.find("<6>0% - Starting processing of feed \"Stock\""), std::string::npos) << journal;
  EXPECT_NE(journal.find("<3>"), std::string::npos) << journal;
  EXPECT_NE(journal.find("<4>ProcessFeed: Feed \"Refused\": last run stays at"), std::string::npos) << journal;
  for (size_t at = 0; at < journal.size(); at = journal.find('\n', at) + 1) {
    if (journal.find('\n', at) == std::string::npos) break;
    const std::string prefix = journal.substr(at, 3);
    EXPECT_TRUE(prefix == "<3>" || prefix == "<4>" || prefix == "<6>") << journal.substr(at, 80);
  }
  EXPECT_NE(Log().find("Feed \"Refused\": last run stays at"), std::string::npos);
}

// A settings file the service's user cannot read stops the start with a message that names the
// file and what it needs; nothing runs.
TEST_F(ServiceDaemonTest, UnreadableSettingsStopTheStart) {
  testing::HttpTestServer http;
  WriteConfig(http.url("/in"), false);
  ServiceRun service(env_.AppFolder());
  Install(service);
  const std::string values = env_.dir().path() + "registry/SOFTWARE/BrevikSoftware/NorvoV9/Norvo9Connector/values.ini";
  ASSERT_EQ(::chown(values.c_str(), 0, 0), 0);
  ASSERT_EQ(::chmod(values.c_str(), 0600), 0);

  service.RunAs(uid_, gid_);
  service.SeparateErrors();
  service.Start(std::vector<std::string>{});
  EXPECT_EQ(service.WaitForExit(30s), 1);
  const std::string errors = service.Errors();
  EXPECT_NE(errors.find("Cannot read the settings file \"" + values + "\" (owner root, group root, mode 0600)"),
            std::string::npos)
      << errors;
  EXPECT_NE(errors.find("The user norvo must be able to read it"), std::string::npos) << errors;
  EXPECT_NE(Log().find(values), std::string::npos) << "the log says it too\n" << Log() << errors;
  EXPECT_TRUE(http.Requests().empty());
  EXPECT_TRUE(FileNames(data_ + "Batch/").empty());
  EXPECT_TRUE(Saved()->Feeds[0].RunImmediate);
}

// The name of the service's log file of the day AOffsetDays from today.
std::string ServiceLogName(int AOffsetDays) {
  const std::time_t t = std::time(nullptr) + AOffsetDays * 24 * 60 * 60;
  std::tm tm {};
  ::localtime_r(&t, &tm);
  char name[64];
  std::strftime(name, sizeof name, "Norvo9Service_%Y%m%d.log", &tm);
  return name;
}

// Root runs the console before the service has written anything of the day: the day's log and
// the trace file that run makes in the service's log folder are the service's, as install leaves
// such files, and the service run afterwards as its user goes on writing the same day's log.
TEST_F(ServiceDaemonTest, FilesRootMakesInTheServiceFoldersAreTheServices) {
  testing::HttpTestServer http;
  WriteConfig(http.url("/in"), false);
  {
    // Read since the last run: the feed keeps a record of the rows it delivered.
    auto config = Saved();
    config->Feeds[0].Filter = ftByModifiedDatetime;
    config->SaveToFile(configPath_);
  }
  ServiceRun service(env_.AppFolder());
  Install(service);
  for (const auto& name : FileNames(LogFolder())) fs::remove(LogFolder() + name);

  service.Start(std::vector<std::string>{"console", "-tracelogdir=" + LogFolder()});
  ASSERT_TRUE(WaitFor([&] { return http.Requests().size() == 1; }, 60s)) << service.Output() << Log();
  ASSERT_TRUE(WaitForLog("======Run completed=======")) << Log();
  EXPECT_EQ(service.Terminate(), 0) << service.Output();
  for (const std::string& path : {LogFolder() + ServiceLogName(0), LogFolder() + "breviklogger.log"}) {
    const struct stat st = StatOf(path);
    EXPECT_EQ(st.st_uid, uid_) << path;
    EXPECT_EQ(st.st_gid, gid_) << path;
    EXPECT_EQ(st.st_mode & 0777, 0640u) << path;
  }
  // Root's console works on the configuration beside the program: its record of delivered rows
  // there (the store entry's, and the last-runs saved) stays root's, as that folder is.
  std::vector<std::string> records;
  for (const auto& name : FileNames(env_.AppFolder()))
    if (name.find(".delivered-") != std::string::npos) records.push_back(env_.AppFolder() + name);
  ASSERT_EQ(records.size(), 2u);
  for (const std::string& record : records) EXPECT_EQ(StatOf(record).st_uid, 0u) << record;

  const size_t runs = LogCount("======Run completed=======");
  service.RunAs(uid_, gid_);
  service.Start(std::vector<std::string>{});
  EXPECT_TRUE(WaitForLog("======Run completed=======", runs + 1)) << "the service's lines of the day are lost";
  EXPECT_EQ(service.Terminate(), 0) << service.Output();
  EXPECT_EQ(FileNames(LogFolder()), (std::vector<std::string>{ServiceLogName(0), "breviklogger.log"}));
}

// The service's user plants links in the folders it may write (its data and log folders, and
// the settings as earlier installations left them, group-writable); root installing again goes
// through none of them: the files they point to keep their text, owner and mode, a dangling
// link's target is not created, and the settings are root's again afterwards.
TEST_F(ServiceDaemonTest, ASecondInstallFollowsNoLinkTheServiceUserPlanted) {
  WriteConfig("http://127.0.0.1:1/in", false);
  ServiceRun service(env_.AppFolder());
  Install(service);
  const std::string registry = env_.dir().path() + "registry";
  for (const auto& entry : fs::recursive_directory_iterator(registry)) {
    ASSERT_EQ(::chown(entry.path().c_str(), uid_, gid_), 0);
    ASSERT_EQ(::chmod(entry.path().c_str(), entry.is_directory() ? 02770 : 0660), 0);
  }
  ASSERT_EQ(::chown(registry.c_str(), uid_, gid_), 0);
  ASSERT_EQ(::chmod(registry.c_str(), 02770), 0);

  const std::string outside = env_.dir().path() + "outside/";
  fs::create_directories(outside);
  const std::string passwd = "root:x:0:0:root:/root:/bin/bash\n";
  struct Plant {
    std::string link;
    std::string target;  // under outside
    bool exists;
  };
  const std::string key = registry + "/SOFTWARE/BrevikSoftware/NorvoV9/Norvo9Connector/";
  const std::vector<Plant> plants = {
      {data_ + "NorvoConnector.xml.bak", "bak", true},
      {key + "values.ini.tmp", "settings", true},
      {registry + "/.lock", "lock", false},
      {LogFolder() + ServiceLogName(0), "log", true},
      {LogFolder() + ServiceLogName(1), "log-tomorrow", true},
  };
  for (const Plant& p : plants) {
    if (!p.exists) continue;
    WriteFileBytes(outside + p.target, passwd);
    ASSERT_EQ(::chmod((outside + p.target).c_str(), 0644), 0);
  }
  for (const Plant& p : plants) {
    const std::string link = p.link;
    const std::string target = outside + p.target;
    const std::string moved = link + ".moved";
    ASSERT_TRUE(testing::RunAsUser(uid_, gid_, [&] {
      if (::access(link.c_str(), F_OK) == 0 && ::rename(link.c_str(), moved.c_str()) != 0) return false;
      return ::symlink(target.c_str(), link.c_str()) == 0;
    })) << link;
  }

  service.Start(std::vector<std::string>{"install", "silent"});
  ASSERT_EQ(service.WaitForExit(60s), 0) << service.Output();
  for (const Plant& p : plants) {
    const std::string target = outside + p.target;
    struct stat st {};
    if (!p.exists) {
      EXPECT_NE(::lstat(target.c_str(), &st), 0) << target << " was created through " << p.link;
      continue;
    }
    EXPECT_EQ(ReadWholeFile(target), passwd) << p.link;
    st = StatOf(target);
    EXPECT_EQ(st.st_uid, 0u) << p.link;
    EXPECT_EQ(st.st_gid, 0u) << p.link;
    EXPECT_EQ(st.st_mode & 07777, 0644u) << p.link;
  }
  EXPECT_EQ(RegistryReadString(ServiceDirectoryKey, "ServiceDirectory", ""), data_);
  for (const std::string& path : {registry, key + "values.ini"}) {
    const struct stat st = StatOf(path);
    EXPECT_EQ(st.st_uid, 0u) << path << " is root's again";
    EXPECT_EQ(st.st_gid, gid_) << path;
    EXPECT_EQ(st.st_mode & 0022, 0u) << path << " is closed to the group's writes";
  }
}

// A second name of a file of root's in the folders the service's user may write (a hard link
// it could make where the system does not protect them; root makes it here): installing again
// changes neither owner nor mode of that file, whatever name it has there.
TEST_F(ServiceDaemonTest, ASecondInstallChangesNoFileThroughASecondName) {
  WriteConfig("http://127.0.0.1:1/in", false);
  ServiceRun service(env_.AppFolder());
  Install(service);
  const std::string outside = env_.dir().path() + "outside/";
  fs::create_directories(outside);
  const std::string passwd = "root:x:0:0:root:/root:/bin/bash\n";
  const std::vector<std::string> names = {data_ + "NorvoConnector.xml.bak", data_ + "NorvoConnector.xml.lock",
                                          data_ + "Batch/stock_C1.xml", LogFolder() + "Norvo9Service_20300101.log"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string target = outside + std::to_string(i);
    WriteFileBytes(target, passwd);
    ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
    fs::create_directories(fs::path(names[i]).parent_path());
    ::unlink(names[i].c_str());
    ASSERT_EQ(::link(target.c_str(), names[i].c_str()), 0) << names[i];
  }

  service.Start(std::vector<std::string>{"install", "silent"});
  ASSERT_EQ(service.WaitForExit(60s), 0) << service.Output();
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string target = outside + std::to_string(i);
    const struct stat st = StatOf(target);
    EXPECT_EQ(st.st_uid, 0u) << names[i];
    EXPECT_EQ(st.st_gid, 0u) << names[i];
    EXPECT_EQ(st.st_mode & 07777, 0644u) << names[i];
    EXPECT_EQ(ReadWholeFile(target), passwd) << names[i];
  }
  const struct stat config = StatOf(configPath_);
  EXPECT_EQ(config.st_uid, uid_) << "the files of their own are handed over still";
  EXPECT_EQ(config.st_mode & 0777, 0660u);
}

// "Batch" is a link. Install never advises a chown or chmod of it (they follow the link and would
// hand what it points to to the service's user): a link another user made, which the service
// does not follow, fails the install whatever it points to, saying to remove it; a link to a
// folder the service may not write is named with its target, to be removed (root's may also be
// given the right there by the administrator, who chose it). What the links point to keeps its
// owner and mode, and nothing is enabled. A link root made to a folder the service may write is
// followed, as the service follows it, and so is no link at all.
TEST_F(ServiceDaemonTest, InstallNeverAdvisesChangingRightsThroughABatchLink) {
  WriteConfig("http://127.0.0.1:1/in", false);
  ServiceRun service(env_.AppFolder());
  Install(service);
  service.SeparateErrors();
  const std::string batch = data_ + "Batch";
  fs::remove_all(batch);
  const std::string rootFolder = env_.dir().path() + "root-folder";
  fs::create_directories(rootFolder);
  ASSERT_EQ(::chmod(rootFolder.c_str(), 0755), 0);
  const std::string disk = env_.dir().path() + "disk";
  fs::create_directories(disk);
  ASSERT_EQ(::chown(disk.c_str(), uid_, gid_), 0);
  ASSERT_EQ(::chmod(disk.c_str(), 02770), 0);
  const std::string quoted = "\"" + batch + "\"";
  const std::string otherUsers = quoted + " is a symbolic link that the user " + UserNameOf(65534) +
                                 " made; the service follows a link only when root or its own user norvo made it, so "
                                 "it cannot use it. Remove the link (rm " + quoted + ") and run install again";
  const struct {
    const char* what;
    uid_t owner;
    std::string target;
    std::string says;  // empty: installed
  } cases[] = {
      {"another user's link to a folder of root's", 65534, rootFolder, otherUsers},
      {"another user's link to a folder the service may write", 65534, disk, otherUsers},
      {"the service user's link to a folder of root's", uid_, rootFolder,
       "The service's user norvo cannot write in the folder " + quoted + ", a symbolic link that norvo made to \"" +
           rootFolder + "\" (owner root, group root, mode 0755): Permission denied; the service could not start. "
           "Rights are never changed through a link that root did not make: remove the link (rm " + quoted +
           ") and run install again."},
      {"root's link to a folder of root's", 0, rootFolder,
       "The service's user norvo cannot write in the folder " + quoted + ", a symbolic link that root made to \"" +
           rootFolder + "\" (owner root, group root, mode 0755): Permission denied; the service could not start. "
           "Remove the link (rm " + quoted + "), or give the service's user that right on what it points to itself; "
           "then run install again."},
      {"root's link to a folder the service may write", 0, disk, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(batch);
    fs::create_directory_symlink(c.target, batch);
    ASSERT_EQ(::lchown(batch.c_str(), c.owner, c.owner == 0 ? 0 : gid_), 0);
    const std::string callsBefore = systemd_->Calls();
    fs::remove(service.exe() + ".out");
    fs::remove(service.exe() + ".err");
    service.Start(std::vector<std::string>{"install"});
    const int exitCode = service.WaitForExit(60s);
    const std::string errors = service.Errors();
    const struct stat target = StatOf(c.target);
    EXPECT_EQ(target.st_uid, c.target == disk ? uid_ : 0u);
    EXPECT_EQ(target.st_mode & 07777, c.target == disk ? 02770u : 0755u);
    if (c.says.empty()) {
      EXPECT_EQ(exitCode, 0) << errors;
      continue;
    }
    EXPECT_EQ(exitCode, 1);
    EXPECT_NE(errors.find("Norvo9Service: install failed: " + c.says), std::string::npos) << errors;
    for (const char* advice : {"chown norvo", "chmod 2770", "chgrp"})
      EXPECT_EQ(errors.find(advice), std::string::npos) << advice << " in " << errors;
    EXPECT_EQ(systemd_->Calls(), callsBefore) << "nothing is enabled";
  }
  fs::remove(batch);
  service.Start(std::vector<std::string>{"install", "silent"});
  EXPECT_EQ(service.WaitForExit(60s), 0) << service.Errors();
}

// Installing and uninstalling need root; without it the program says so, each with what it
// does, and changes nothing.
TEST_F(ServiceDaemonTest, InstallWithoutRootSaysItNeedsRoot) {
  WriteConfig("http://127.0.0.1:1/in", false);
  ServiceRun service(env_.AppFolder());
  Install(service);
  const std::string unit = systemd_->UnitDir() + "Norvo9Connector.service";
  ASSERT_TRUE(fs::remove(unit));
  service.RunAs(uid_, gid_);
  struct Case {
    const char* command;
    const char* says;
    const char* saysNot;
  };
  const Case cases[] = {
      {"install", "install needs root: it creates the user norvo, hands over the service's folders and writes the unit file",
       "disables"},
      {"uninstall", "uninstall needs root: it stops and disables the service Norvo9Connector, removes its unit file and its settings key",
       "creates the user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    fs::remove(service.exe() + ".out");
    service.Start(std::vector<std::string>{c.command});
    EXPECT_EQ(service.WaitForExit(30s), 1);
    const std::string output = service.Output();
    EXPECT_NE(output.find(std::string("Norvo9Service: ") + c.says), std::string::npos) << output;
    EXPECT_EQ(output.find(c.saysNot), std::string::npos) << output;
    EXPECT_EQ(output.find("filesystem"), std::string::npos) << output;
  }
  EXPECT_FALSE(fs::exists(unit));
}

// Under the umask of a careful administrator (077) install still makes every folder above the
// service's own passable and the unit file readable, and the service starts as its user. A folder
// above its own closed afterwards makes the next install fail with a message naming it, and
// nothing is enabled.
TEST_F(ServiceDaemonTest, UnderAClosedUmaskTheInstalledServiceStartsOrInstallNamesWhatItCannotReach) {
  testing::HttpTestServer http;
  WriteConfig(http.url("/in"), false);
  ServiceRun service(env_.AppFolder());
  const mode_t umask = ::umask(077);
  Install(service);
  ::umask(umask);
  ASSERT_FALSE(HasFailure());
  const std::string programData = env_.dir().path() + "programdata";
  for (const std::string& folder : {programData, programData + "/BrevikSoftware", programData + "/BrevikSoftware/Corvane"}) {
    EXPECT_EQ(StatOf(folder).st_mode & 0777, 0755u) << folder;
  }
  EXPECT_EQ(StatOf(systemd_->UnitDir() + "Norvo9Connector.service").st_mode & 0777, 0644u);
  service.RunAs(uid_, gid_);
  service.SeparateErrors();
  service.Start(std::vector<std::string>{});
  ASSERT_TRUE(WaitFor([&] { return http.Requests().size() == 1; }, 60s)) << Log() << service.Errors();
  EXPECT_EQ(service.Terminate(), 0) << service.Errors();

  // The administrator closes a folder above the service's own; installing again says so.
  const std::string closed = programData + "/BrevikSoftware/Corvane";
  ASSERT_EQ(::chmod(closed.c_str(), 0700), 0);
  const std::string callsBefore = systemd_->Calls();
  service.RunAs(0, 0);
  fs::remove(service.exe() + ".out");
  fs::remove(service.exe() + ".err");
  service.Start(std::vector<std::string>{"install"});
  EXPECT_EQ(service.WaitForExit(60s), 1);
  const std::string errors = service.Errors();
  EXPECT_NE(errors.find("Norvo9Service: install failed: The service's user norvo cannot pass through the folder \"" +
                        closed + "\" (owner root, group root, mode 0700)"),
            std::string::npos)
      << errors;
  EXPECT_NE(errors.find("chmod o+x \"" + closed + "\""), std::string::npos) << errors;
  EXPECT_EQ(service.Output().find("successfully"), std::string::npos) << service.Output();
  EXPECT_EQ(systemd_->Calls(), callsBefore) << "nothing is enabled";
}

// A systemctl step that fails makes install or uninstall fail: the exit status is 1, standard
// error names the step, what systemctl said and what to run by hand, and nothing says
// "successfully". An uninstall whose disabling failed removes nothing.
TEST_F(ServiceDaemonTest, AFailedSystemctlStepFailsTheCommandAndSaysWhatToRunByHand) {
  WriteConfig("http://127.0.0.1:1/in", false);
  ServiceRun service(env_.AppFolder());
  Install(service);
  service.SeparateErrors();
  const std::string unit = systemd_->UnitDir() + "Norvo9Connector.service";
  struct Case {
    const char* command;
    const char* failing;
    const char* step;
    const char* byHand;
    bool unitStays;
  };
  const Case cases[] = {
      {"install", "daemon-reload", "\"systemctl daemon-reload\" failed (exit status 1: Failed to daemon-reload: Access denied)",
       "run by hand: systemctl daemon-reload && systemctl enable Norvo9Connector", true},
      {"install", "enable", "\"systemctl enable Norvo9Connector\" failed (exit status 1: Failed to enable: Access denied)",
       "run by hand: systemctl enable Norvo9Connector", true},
      {"uninstall", "disable", "\"systemctl disable --now Norvo9Connector\" failed (exit status 1: Failed to disable: Access denied)",
       "Nothing was removed; run by hand: systemctl disable --now Norvo9Connector, then Norvo9Service uninstall again", true},
      {"uninstall", "daemon-reload", "\"systemctl daemon-reload\" failed (exit status 1: Failed to daemon-reload: Access denied)",
       "run by hand: systemctl daemon-reload", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " with " + c.failing + " failing");
    systemd_->FailOn("");
    service.Start(std::vector<std::string>{"install", "silent"});
    ASSERT_EQ(service.WaitForExit(60s), 0) << service.Errors();
    systemd_->FailOn(c.failing);
    fs::remove(service.exe() + ".out");
    fs::remove(service.exe() + ".err");
    service.Start(std::vector<std::string>{c.command});
    EXPECT_EQ(service.WaitForExit(60s), 1);
    const std::string errors = service.Errors();
    EXPECT_NE(errors.find(std::string("Norvo9Service: ") + c.command + " failed: " + c.step), std::string::npos) << errors;
    EXPECT_NE(errors.find(c.byHand), std::string::npos) << errors;
    EXPECT_EQ(service.Output().find("successfully"), std::string::npos) << service.Output();
    EXPECT_EQ(fs::exists(unit), c.unitStays);
    EXPECT_NE(Log().find(c.step), std::string::npos) << "the log says it too";
  }
}

// Root runs the program file at every install: install from a program folder, or of a program
// file, that a user other than root may write is refused with the path and the rights to set,
// before anything changes.
TEST_F(ServiceDaemonTest, InstallOfAProgramOtherUsersMayWriteIsRefused) {
  WriteConfig("http://127.0.0.1:1/in", false);
  ServiceRun service(env_.AppFolder());
  Install(service);
  const std::string unit = systemd_->UnitDir() + "Norvo9Connector.service";
  ASSERT_TRUE(fs::remove(unit));
  service.SeparateErrors();
  const std::string folder = env_.AppFolder().substr(0, env_.AppFolder().size() - 1);
  struct Case {
    const char* what;
    std::string path;
    uid_t owner;
    mode_t mode;
    const char* says;
  };
  const std::vector<Case> cases = {
      {"the folder is the service user's", folder, uid_, 0755, "the program folder"},
      {"the folder is writable by everyone", folder, 0, 0777, "the program folder"},
      {"the program is writable by its group", service.exe(), 0, 0775, "the program file"},
      {"the program is the service user's", service.exe(), uid_, 0755, "the program file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const struct stat before = StatOf(c.path);
    ASSERT_EQ(::chown(c.path.c_str(), c.owner, static_cast<gid_t>(-1)), 0);
    ASSERT_EQ(::chmod(c.path.c_str(), c.mode), 0);
    fs::remove(service.exe() + ".out");
    fs::remove(service.exe() + ".err");
    service.Start(std::vector<std::string>{"install"});
    EXPECT_EQ(service.WaitForExit(60s), 1);
    const std::string errors = service.Errors();
    EXPECT_NE(errors.find(std::string("Norvo9Service: install refused: ") + c.says + " \"" + c.path +
                          "\" may be written by users other than root"),
              std::string::npos)
        << errors;
    EXPECT_NE(errors.find("chown root:root \"" + c.path + "\" && chmod go-w \"" + c.path + "\""), std::string::npos)
        << errors;
    EXPECT_FALSE(fs::exists(unit));
    ASSERT_EQ(::chown(c.path.c_str(), before.st_uid, before.st_gid), 0);
    ASSERT_EQ(::chmod(c.path.c_str(), before.st_mode & 07777), 0);
  }
  service.Start(std::vector<std::string>{"install", "silent"});
  EXPECT_EQ(service.WaitForExit(60s), 0) << service.Errors();
  EXPECT_TRUE(fs::exists(unit));
}

// "runuser -u norvo -- Norvo9Service console", as the manual advises once installed, runs on
// the installed service's folder, settings and configuration, as the unit does; when it cannot
// start, the terminal says why.
TEST_F(ServiceDaemonTest, ConsoleAsTheServiceUserRunsOnTheInstalledFoldersOrSaysWhyNot) {
  testing::HttpTestServer http;
  WriteConfig(http.url("/in"), false);
  ServiceRun service(env_.AppFolder());
  Install(service);
  service.RunAs(uid_, gid_);
  service.Start("console");
  ASSERT_TRUE(WaitFor([&] { return http.Requests().size() == 1; }, 60s)) << service.Output() << Log();
  ASSERT_TRUE(WaitForLog("======Run completed=======")) << Log();
  EXPECT_EQ(service.Terminate(), 0) << service.Output();
  EXPECT_NE(service.Output().find("Store entry \"1.1=C1\": 1 files delivered"), std::string::npos) << service.Output();
  EXPECT_NE(Log().find("Configuration: " + configPath_), std::string::npos);
  EXPECT_FALSE(Saved()->Feeds[0].RunImmediate) << "the run is recorded in the service's configuration";
  EXPECT_EQ(FileNames(data_ + "Batch/"), std::vector<std::string>{"stock_C1.xml"});
  EXPECT_TRUE(FileNames(env_.BatchFolder()).empty()) << "nothing is written beside the programs";

  struct Case {
    const char* what;
    std::function<void()> spoil;
    std::vector<std::string> says;
  };
  const std::vector<Case> cases = {
      {"the configuration is closed to the service's user",
       [&] {
         ASSERT_EQ(::chown(configPath_.c_str(), 0, 0), 0);
         ASSERT_EQ(::chmod(configPath_.c_str(), 0600), 0);
       },
       {"Norvo9Service: the connector could not start: ", configPath_, "Permission denied"}},
      {"a file stands where the batch folder goes",
       [&] {
         fs::remove_all(data_ + "Batch");
         WriteFileBytes(data_ + "Batch", "");
       },
       {"Norvo9Service: the connector could not start: ", data_ + "Batch"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string config = ReadWholeFile(configPath_);
    c.spoil();
    fs::remove(service.exe() + ".out");
    service.Start("console");
    EXPECT_EQ(service.WaitForExit(60s), 1);
    const std::string output = service.Output();
    for (const std::string& text : c.says) EXPECT_NE(output.find(text), std::string::npos) << text << "\n" << output;
    // Put back as install leaves it.
    if (!fs::is_directory(data_ + "Batch")) fs::remove(data_ + "Batch");
    fs::remove(configPath_);
    WriteFileBytes(configPath_, config);
    ASSERT_EQ(::chown(configPath_.c_str(), uid_, gid_), 0);
    ASSERT_EQ(::chmod(configPath_.c_str(), 0660), 0);
  }
}

}  // namespace
}  // namespace norvo
