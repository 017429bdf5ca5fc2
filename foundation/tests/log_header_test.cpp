// The switches of the logging module, the start-up header with the machine block, the trace
// file and where the log goes when nothing sets the folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/log_routines.h"
#include "foundation/logging.h"
#include "foundation/paths_and_flags.h"
#include "foundation/string_utils.h"
#include "foundation/version_info.h"
#include "log_test_support.h"
#include "testsupport/temp_dir.h"

namespace fs = std::filesystem;

namespace norvo {

namespace {

using testing::ReadWholeFile;

// The message texts of a log file's lines.
std::vector<std::string> Messages(const std::string& path) {
  std::vector<std::string> out;
  for (const std::string& line : SplitString(ReadWholeFile(path), '\n')) {
    if (line.empty()) continue;
    // Log lines end in CRLF, so the CR left by the split on LF is removed.
    std::string l = line.back() == '\r' ? line.substr(0, line.size() - 1) : line;
    // Each message starts after a fixed 88-character prefix; a shorter line makes substr throw
    // std::out_of_range.
    out.push_back(l.substr(26 + 9 + 1 + 50 + 2));
  }
  return out;
}

class LogSettings : public ::testing::Test {
 private:
  // Each test of LogSwitches and LogHeaderThreaded gets this member, built before the test body
  // and destroyed after it.
  testing::LogSettingsGuard settings_;
};

using LogSwitches = LogSettings;
using LogHeaderThreaded = LogSettings;

}  // namespace

TEST_F(LogSwitches, LogLevelSwitch) {
  struct Case {
    std::vector<std::string> args;
    int level;
    bool enabled;
  } cases[] = {
      {{"-loglevel:9"}, 9, true},
      {{"/LOGLEVEL=9"}, 9, true},
      {{"-loglevel:0"}, 0, false},
      {{"-loglevel: 5 "}, 5, true},
      {{"-loglevel"}, 1, true},    // no separator: nothing changes
      {{"-loglevel:"}, 1, true},   // no value: nothing changes
      {{"-loglevel:abc"}, 1, true},  // not a number: the default level stays
      {{"-loglevel:2x"}, 1, true},
      {{"console", "-loglevel=3"}, 3, true},
  };
  for (const auto& c : cases) {
    // The defaults are reset for every case, because the cases that are refused must leave them
    // exactly as they were.
    DefaultLogLevel = 1;
    DefaultLoggingEnabled = true;
    ParseLoggingSwitches(c.args);
    EXPECT_EQ(DefaultLogLevel, c.level) << c.args.back();
    EXPECT_EQ(DefaultLoggingEnabled, c.enabled) << c.args.back();
  }
}

TEST_F(LogSwitches, MachineAndTraceSwitches) {
  struct Case {
    const char* arg;
    bool machine;
  } cases[] = {{"-logmachine:Yes", true}, {"-logmachine:yes", false}, {"/logmachine=1", true},
               {"-logmachine:T", true},   {"-logmachine:0", false}};
  for (const auto& c : cases) {
    LogMachineInfo = false;
    DefaultLoggingEnabled = false;
    ParseLoggingSwitches({c.arg});
    EXPECT_EQ(LogMachineInfo, c.machine) << c.arg;
    EXPECT_EQ(DefaultLoggingEnabled, c.machine) << c.arg;  // the machine block turns debug lines on
  }
  ParseLoggingSwitches({"-tracelogdir:/tmp/trace"});
  EXPECT_EQ(TraceLogDir, "/tmp/trace");
  // A logger created afterwards takes the defaults.
  DefaultLogLevel = 4;
  DefaultLoggingEnabled = false;
  TQXLogger logger("Defaults", false);
  EXPECT_EQ(logger.LogLevel(), 4);
  EXPECT_FALSE(logger.LoggingEnabled());
  EXPECT_FALSE(logger.LoggingStarted());
  EXPECT_EQ(logger.OutputPath(), "");
  EXPECT_EQ(logger.QueueSize(), 0);
  EXPECT_EQ(logger.LastError(), "");
}

TEST_F(LogSwitches, GlobalLevelFollowsTheSetters) {
  SetGlobalLogLevel(6);
  EXPECT_EQ(DefaultLogLevel, 6);
  // The setter changes only the default; with no global logger the getter gives -1.
  EXPECT_EQ(GetGlobalLogLevel(), -1);  // still no logger
  SetGlobalLoggingEnabled(false);
  EXPECT_FALSE(DefaultLoggingEnabled);
}

TEST_F(LogHeaderThreaded, MachineBlockInItsOrder) {
  testing::TempDir dir;
  LogDir = dir.path();
  LogMachineInfo = true;
  // The fixed now makes the file name carry the date 20260405.
  SetFixedNow(EncodeDateTime(2026, 4, 5, 6, 7, 8, 9));
  TQXLogger logger("Machine", false);
  logger.StartLogging();
  logger.EndLogging();
  auto msgs = Messages(dir.path() + "Machine_20260405.log");
  ASSERT_GT(msgs.size(), 12u);
  const char* labels[] = {"Language : ",           "Locale   : ",          "Computer : ",
                          "Domain   : ",           "CPU      : ",          "     Processor    : ",
                          "     Family       : ",  "     Model        : ", "     Step         : ",
                          "     Vendor       : ",  "     Manufacturer : ", "     Name         : ",
                          "BIOS     : ",           "     Copyright    : ", "     Extended     : ",
                          "     Date         : ",  "Windows  : ",          "     Service pack : ",
                          "     Owner        : ",  "     Registered to: ", "MAC addresses:"};
  // The first seven messages of the header come before the machine block.
  std::size_t at = 7;
  for (const char* label : labels) {
    ASSERT_LT(at, msgs.size());
    EXPECT_EQ(msgs[at].rfind(label, 0), 0u) << "expected " << label << " got " << msgs[at];
    ++at;
  }
  // The adapters, then one block per file system, then the empty line and the system line.
  while (at < msgs.size() && msgs[at].rfind("     ", 0) == 0) ++at;
  ASSERT_LT(at + 8, msgs.size());
  EXPECT_EQ(msgs[at], "/    :");  // the root file system comes first
  const char* drive[] = {"     Owner        : ", "     Type         :", "     VolumeInfo   :", "     SerialNo     :",
                         "     ReadWrite    :",  "     DriveSize    :", "     DriveFree    :"};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(msgs[at + 1 + i].rfind(drive[i], 0), 0u) << msgs[at + 1 + i];
  // The header ends with an empty message, then the OS version string.
  EXPECT_EQ(msgs[msgs.size() - 2], "");
  EXPECT_EQ(msgs.back(), GetOSVersionString());
}

TEST_F(LogHeaderThreaded, LevelMinusOneWritesNoHeader) {
  testing::TempDir dir;
  LogDir = dir.path();
  // With level -1, StartLogging creates no file, even though OutputPath is already set.
  DefaultLogLevel = -1;
  TQXLogger logger("Silent", false);
  logger.StartLogging();
  std::string file = logger.OutputPath();
  logger.EndLogging();
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(LogHeaderThreaded, TraceFileNamesTheFinalLogFolder) {
  testing::TempDir dir, trace;
  // The folder does not exist yet; StartLogging creates the whole path and records it in the trace
  // file with a CRLF ending.
  LogDir = dir.path() + "deep/er/logs/";
  TraceLogDir = trace.path();
  TQXLogger logger("Traced", false);
  logger.StartLogging();
  logger.EndLogging();
  EXPECT_EQ(ReadWholeFile(trace.path() + "breviklogger.log"), "LogDir = \"" + dir.path() + "deep/er/logs/\"\r\n");
  EXPECT_TRUE(fs::is_directory(dir.path() + "deep/er/logs"));
}

TEST_F(LogHeaderThreaded, DefaultFolderIsBesideTheProgram) {
  LogDir = "logs/";
  TQXLogger logger("DefaultFolderProbe", false);
  logger.SetLogLevel(-1);
  logger.StartLogging();
  // A relative LogDir is resolved against AppDir when logging starts.
  EXPECT_EQ(LogDir, AppDir + "logs/");
  EXPECT_EQ(logger.OutputPath().rfind(AppDir + "logs/DefaultFolderProbe_", 0), 0u);
  logger.EndLogging();
  std::error_code ec;
  // The error_code overload keeps a folder that is not empty, or a failed removal, from throwing.
  fs::remove(AppDir + "logs", ec);  // only when nothing else is in it
}

TEST_F(LogHeaderThreaded, StartGlobalLoggingTwiceKeepsOneLoggerAndOneHeader) {
  testing::TempDir dir;
  LogDir = dir.path();
  SetFixedNow(EncodeDateTime(2026, 4, 5, 6, 7, 8, 9));
  StartGlobalLogging("Once", false);
  TQXLogger* first = GlobalLogger;
  // A second start is ignored: the first logger, with its module name, stays in place.
  StartGlobalLogging("Other", false);
  EXPECT_EQ(GlobalLogger, first);
  EXPECT_EQ(GlobalLogger->ModuleName(), "Once");
  FrameworkLogger = GlobalLogger;
  EndGlobalLogging();
  // EndGlobalLogging also clears FrameworkLogger, which was set to point at the global logger just
  // before.
  EXPECT_EQ(FrameworkLogger, nullptr);
  auto msgs = Messages(dir.path() + "Once_20260405.log");
  // Only one header was written, and the second module name never got a file.
  EXPECT_EQ(std::count(msgs.begin(), msgs.end(), "START OF LOG"), 1);
  EXPECT_FALSE(fs::exists(dir.path() + "Other_20260405.log"));
}

}  // namespace norvo
