#include "foundation/logging.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "foundation/exception.h"
#include "foundation/log_routines.h"
#include "foundation/service_account.h"
#include "foundation/string_utils.h"
#include "log_test_support.h"
#include "testsupport/as_user.h"
#include "testsupport/temp_dir.h"

namespace fs = std::filesystem;

namespace norvo {

namespace {

using testing::LogSettingsGuard;
using testing::Lines;
using testing::ReadWholeFile;

}  // namespace

TEST(LogLine, LayoutOfTheComposedLine) {
  std::string line = ComposeLogLine("opening result set", LogTagInfo, "OpenDataset");
  EXPECT_EQ(line, " INFO    |OpenDataset" + std::string(39, ' ') + "| opening result set");
  EXPECT_EQ(ComposeLogLine("m", LogTagError, ""), " ERROR   |" + std::string(50, ' ') + "| m");
  std::string area60(60, 'a');
  EXPECT_EQ(ComposeLogLine("m", LogTagDebug, area60), " DEBUG   |" + std::string(50, 'a') + "| m");
  for (const char* tag : {LogTagInfo, LogTagWarning, LogTagError, LogTagDebug, LogTagEnter, LogTagExit})
    EXPECT_EQ(std::string(tag).size(), 9u) << tag;
}

TEST(LogLine, FileNamePerModuleAndDay) {
  TDateTime t = EncodeDateTime(2026, 12, 1, 9, 8, 7, 6);
  EXPECT_EQ(LogFileName("/logs", "Norvo9Service", t, false), "/logs/Norvo9Service_20261201.log");
  EXPECT_EQ(LogFileName("/logs/", "Norvo9Service", t, true), "/logs/Norvo9Service_20261201_090807006.log");
}

TEST(LoggerThreaded, WritesStampedLinesIntoTheDaysFile) {
  LogSettingsGuard guard;
  testing::TempDir dir;
  LogDir = dir.path() + "a/b/logs";  // the whole path is created
  SetFixedNow(EncodeDateTime(2026, 12, 12, 13, 45, 0, 123));
  {
    TQXLogger logger("Mod", false);
    logger.StartLogging();
    ASSERT_TRUE(logger.LoggingStarted());
    EXPECT_EQ(logger.OutputPath(), dir.path() + "a/b/logs/Mod_20261212.log");
    logger.info(1, "opening result set", "OpenDataset");
    logger.info(2, "too detailed", "OpenDataset");
    logger.EndLogging();
    EXPECT_FALSE(logger.LoggingStarted());
    logger.info(0, "after the end", "x");  // ignored, no error
  }
  std::string text = ReadWholeFile(dir.path() + "a/b/logs/Mod_20261212.log");
  auto lines = Lines(text);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(),
            "2026-12-12 13:45:00.123 |  INFO    |OpenDataset" + std::string(39, ' ') + "| opening result set");
  EXPECT_EQ(text.find("too detailed"), std::string::npos);
  EXPECT_EQ(text.find("after the end"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}

TEST(LoggerThreaded, HeaderComesFirstAndOnce) {
  LogSettingsGuard guard;
  testing::TempDir dir;
  LogDir = dir.path();
  SetFixedNow(EncodeDateTime(2026, 12, 12, 8, 0, 0, 0));
  TQXLogger logger("Hdr", false);
  logger.StartLogging();
  logger.StartLogging();
  logger.EndLogging();
  auto lines = Lines(ReadWholeFile(dir.path() + "Hdr_20261212.log"));
  const std::string prefix = "2026-12-12 08:00:00.000 |  INFO    |" + std::string(50, ' ') + "| ";
  std::vector<std::string> texts;
  for (const auto& l : lines) {
    ASSERT_EQ(l.rfind(prefix, 0), 0u) << l;
    texts.push_back(l.substr(prefix.size()));
  }
  ASSERT_GE(texts.size(), 13u);
  EXPECT_EQ(texts[0], "");
  EXPECT_EQ(texts[1], std::string(86, '='));
  EXPECT_EQ(texts[2], "START OF LOG");
  EXPECT_EQ(texts[3], std::string(86, '='));
  EXPECT_EQ(texts[4], "");
  EXPECT_EQ(texts[5], "LogLevel = 1");
  EXPECT_EQ(texts[6], "");
  EXPECT_EQ(texts[7].rfind("Language : ", 0), 0u);
  EXPECT_EQ(texts[8].rfind("Locale   : ", 0), 0u);
  EXPECT_EQ(texts[9].rfind("Computer : ", 0), 0u);
  EXPECT_EQ(texts[10].rfind("Domain   : ", 0), 0u);
  EXPECT_EQ(texts[11], "");
  EXPECT_EQ(texts.size(), 13u);  // the operating-system line ends it; one header only
}

TEST(LogRoutines, DoNothingWithoutALogger) {
  ASSERT_EQ(GlobalLogger, nullptr);
  LogMsg(0, "x", LogTagInfo, "a");
  LogEnter(0, "a");
  LogExit(0, "a");
  LogInfo(0, "x", "a");
  LogErr("x", "a");
  LogDbg("x", "a");
  LogExc(EQXException("x"), "a");
  LogValue(0, "n", "v", 4);
  EXPECT_EQ(GetGlobalLogLevel(), -1);
  EXPECT_FALSE(GlobalLoggingStarted());
  EndGlobalLogging();
}

TEST(LoggerThreaded, GlobalRoutinesWriteTheirLines) {
  LogSettingsGuard guard;
  testing::TempDir dir;
  LogDir = dir.path();
  DefaultLogLevel = 9;
  SetFixedNow(EncodeDateTime(2026, 1, 2, 3, 4, 5, 6));
  StartGlobalLogging("Glob", false);
  ASSERT_TRUE(GlobalLoggingStarted());
  EXPECT_EQ(GetGlobalLogLevel(), 9);
  LogEnter(7, "Area", "P1");
  LogExit(7, "Area");
  LogErr("bad", "Method");
  LogExc(EQXException("Invalid value"), "Load while reading file");
  LogExc(EConvertError("m"), "", "P2");
  LogValue(1, "Count", "7", 12);
  SetGlobalLoggingEnabled(false);
  LogDbg("hidden", "Dbg");
  SetGlobalLoggingEnabled(true);
  LogDbg("shown", "Dbg");
  std::vector<std::string> list{"one", "two"};
  GlobalLogger->logvalue(1, "List", &list, 4, LogTagInfo, "");
  GlobalLogger->logvalue(1, "Flag", true, 6, LogTagInfo, "");
  GlobalLogger->logvalue(1, "Ratio", 0.5, 0, LogTagInfo, "");
  GlobalLogger->logvalue(1, "Nil", static_cast<const std::vector<std::string>*>(nullptr), 0, LogTagInfo, "");
  GlobalLogger->logvalue(1, "LongNameHere", std::int64_t{3}, 12, LogTagInfo, "");
  EndGlobalLogging();
  EXPECT_EQ(GlobalLogger, nullptr);
  std::string text = ReadWholeFile(dir.path() + "Glob_20260102.log");
  const std::string stamp = "2026-01-02 03:04:05.006 | ";
  const std::string blank50(50, ' ');
  auto has = [&](const std::string& line) {
    EXPECT_NE(text.find("\r\n" + stamp + line + "\r\n"), std::string::npos) << line;
  };
  has(" >> ENTER|" + RPad("Area", 50, ' ') + "| [P1] BEGIN");
  has(" << EXIT |" + RPad("Area", 50, ' ') + "| END");
  has(" ERROR   |" + RPad("Method", 50, ' ') + "| bad");
  has(" ERROR   |" + blank50 + "| EQXException in Load while reading file: " + EQXException("Invalid value").Message());
  has(" ERROR   |" + blank50 + "| [P2] EConvertError");
  has(" INFO    |" + blank50 + "| Count.......7");
  has(" DEBUG   |" + RPad("Dbg", 50, ' ') + "| shown");
  has(" INFO    |" + blank50 + "|     [0] one");
  has(" INFO    |" + blank50 + "|     [1] two");
  has(" INFO    |" + blank50 + "| Flag..True");
  has(" INFO    |" + blank50 + "| Ratio0.500000");
  has(" INFO    |" + blank50 + "| NilNIL");
  has(" INFO    |" + blank50 + "| LongNameHere3");
  EXPECT_EQ(text.find("hidden"), std::string::npos);
}

namespace {

// What the service's user may leave under a name in a folder it writes.
enum class TPlanted { Nothing, OwnFile, Link, DanglingLink, SecondName };

struct TPlantCase {
  const char* what;
  TPlanted planted;
};

const TPlantCase kPlantCases[] = {
    {"nothing there", TPlanted::Nothing},
    {"the service's own file", TPlanted::OwnFile},
    {"a link to a file of root's", TPlanted::Link},
    {"a link to nothing", TPlanted::DanglingLink},
    {"a second name of a file of root's", TPlanted::SecondName},
};

// A folder of the service's user (2770, as install leaves the log folder) in a scratch folder
// of root's, with a file of root's beside it that a planted name may point to.
class ServiceUserFolder {
 public:
  ServiceUserFolder() {
    EnsureServiceAccount();
    uid_ = ::getpwnam(ServiceAccountName)->pw_uid;
    gid_ = *ServiceGroupId();
    fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::others_exec);
    folder_ = dir_.path() + "Logs";
    fs::create_directories(folder_);
    EXPECT_EQ(::chown(folder_.c_str(), uid_, gid_), 0);
    EXPECT_EQ(::chmod(folder_.c_str(), 02770), 0);
    target_ = dir_.path() + "passwd";
    std::ofstream(target_) << kPasswd;
    EXPECT_EQ(::chmod(target_.c_str(), 0644), 0);
  }

  // Puts what the case names under AName in the folder (a second name of a file of root's is
  // made by root: the system keeps other users from linking to it, where it protects links).
  bool Plant(const std::string& AName, TPlanted APlanted) {
    const std::string path = folder_ + "/" + AName;
    const std::string target = APlanted == TPlanted::DanglingLink ? dir_.path() + "created" : target_;
    if (APlanted == TPlanted::SecondName) return ::link(target.c_str(), path.c_str()) == 0;
    if (APlanted == TPlanted::Nothing) return true;
    return testing::RunAsUser(uid_, gid_, [&] {
      if (APlanted != TPlanted::OwnFile) return ::symlink(target.c_str(), path.c_str()) == 0;
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0640);
      return fd >= 0 && ::write(fd, "service\r\n", 9) == 9 && ::close(fd) == 0;
    });
  }

  // Root wrote nothing through the planted name: the file of root's keeps its text, owner and
  // mode, nothing was made where a link to nothing points, and the planted name was moved aside
  // as it was (AName + ".aside").
  void ExpectNothingFollowed(const std::string& AName, TPlanted APlanted) {
    EXPECT_EQ(ReadWholeFile(target_), kPasswd);
    struct stat st {};
    ASSERT_EQ(::stat(target_.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_FALSE(fs::exists(dir_.path() + "created"));
    const std::string aside = folder_ + "/" + AName + ".aside";
    const bool movedAside = APlanted == TPlanted::Link || APlanted == TPlanted::DanglingLink ||
                            APlanted == TPlanted::SecondName;
    EXPECT_EQ(::lstat(aside.c_str(), &st) == 0, movedAside) << aside;
    if (APlanted == TPlanted::Link || APlanted == TPlanted::DanglingLink) {
      EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link itself is kept aside";
    } else if (APlanted == TPlanted::SecondName) {
      struct stat target {};
      ASSERT_EQ(::stat(target_.c_str(), &target), 0);
      EXPECT_EQ(st.st_ino, target.st_ino) << "the second name itself is kept aside";
    }
    // The name itself now holds a regular file of its own.
    ASSERT_EQ(::lstat((folder_ + "/" + AName).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_nlink, 1u);
  }

  const std::string& folder() const { return folder_; }
  uid_t uid() const { return uid_; }

  static constexpr const char* kPasswd = "root:x:0:0:root:/root:/bin/bash\n";

 private:
  testing::TempDir dir_;
  std::string folder_, target_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};

}  // namespace

// The log folder is the service's: root (install, uninstall, console) appends to today's log
// when it is a regular file of its own there. A link or a second name the service's user put in
// its place is moved aside, never followed, and the day's lines go into a fresh log that says so.
TEST(LogFile, RootMovesALinkInPlaceOfTodaysLogAsideAndLosesNoLine) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root and a second system user";
  LogSettingsGuard guard;
  SetFixedNow(EncodeDateTime(2026, 12, 12, 8, 0, 0, 0));
  const std::string today = "Mod_20261212.log";
  for (const TPlantCase& c : kPlantCases) {
    SCOPED_TRACE(c.what);
    ServiceUserFolder folder;
    ASSERT_TRUE(folder.Plant(today, c.planted));
    LogDir = folder.folder();
    {
      TQXLogger logger("Mod", false);
      logger.StartLogging();
      for (int i = 0; i < 250; ++i) logger.info(0, "written by root " + std::to_string(i), "");
      EXPECT_TRUE(logger.WaitUntilWritten(std::chrono::seconds(30)));
      EXPECT_EQ(logger.DroppedLines(), 0u);
      logger.EndLogging();
    }
    folder.ExpectNothingFollowed(today, c.planted);
    const std::string text = ReadWholeFile(folder.folder() + "/" + today);
    for (int i = 0; i < 250; ++i) {
      EXPECT_NE(text.find("| written by root " + std::to_string(i) + "\r\n"), std::string::npos) << i;
    }
    EXPECT_NE(text.find("START OF LOG"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat((folder.folder() + "/" + today).c_str(), &st), 0);
    if (c.planted == TPlanted::OwnFile) {
      EXPECT_EQ(text.rfind("service\r\n", 0), 0u) << "appended to: " << text;
      EXPECT_EQ(st.st_uid, folder.uid()) << "the service's log stays the service's";
    } else {
      EXPECT_EQ(st.st_mode & 07777, 0640u);
    }
    const bool movedAside = c.planted != TPlanted::Nothing && c.planted != TPlanted::OwnFile;
    EXPECT_EQ(text.find(" WARNING |Logging") != std::string::npos, movedAside) << text.substr(0, 400);
    if (movedAside) {
      EXPECT_NE(text.find("was moved aside to \"" + folder.folder() + "/" + today + ".aside\""), std::string::npos)
          << text;
    }
  }
}

// The trace file of -tracelogdir, written by root into a folder the service's user writes (its
// log folder, where an administrator points it), is made fresh: a link or a second name planted
// under its name is moved aside and never followed.
TEST(LogFile, TraceFileIsMadeFreshBesideWhatTheServiceUserPlanted) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root and a second system user";
  LogSettingsGuard guard;
  testing::TempDir logs;
  for (const TPlantCase& c : kPlantCases) {
    SCOPED_TRACE(c.what);
    ServiceUserFolder folder;
    ASSERT_TRUE(folder.Plant("breviklogger.log", c.planted));
    LogDir = logs.path();
    TraceLogDir = folder.folder();
    {
      TQXLogger logger("Traced", false);
      logger.StartLogging();
      logger.EndLogging();
    }
    folder.ExpectNothingFollowed("breviklogger.log", c.planted);
    EXPECT_EQ(ReadWholeFile(folder.folder() + "/breviklogger.log"), "LogDir = \"" + logs.path() + "\"\r\n");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.folder())) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names.size(), c.planted == TPlanted::Nothing || c.planted == TPlanted::OwnFile ? 1u : 2u)
        << "no temporary is left: " << ::testing::PrintToString(names);
  }
}

}  // namespace norvo
