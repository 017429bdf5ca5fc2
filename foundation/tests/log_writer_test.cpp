// The writer thread under load and under failure: order, back-pressure, retries, dropped lines,
// an output that cannot be opened, the purge of old files and the change of day.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "foundation/log_routines.h"
#include "foundation/logging.h"
#include "foundation/mutex.h"
#include "foundation/string_utils.h"
#include "log_test_support.h"
#include "testsupport/temp_dir.h"

namespace fs = std::filesystem;

namespace norvo {

namespace {

using testing::Lines;
using testing::ReadWholeFile;

// The message part of a written line (after "| " that follows the area column).
std::string MessageOf(const std::string& line) {
  // The search starts at 36, past the 26-character stamp "yyyy-mm-dd hh:nn:ss.zzz | " and the
  // 10-character tag column such as " INFO    |", so the "| " inside the stamp is skipped and the
  // one after the 50-wide area column is found.
  std::size_t bar = line.find("| ", 26 + 10);
  // A line without that separator gives an empty message, so a short or unexpected line fails a
  // comparison instead of throwing.
  return bar == std::string::npos ? std::string() : line.substr(bar + 2);
}

// Members are built in declaration order: settings_ saves the logging settings before dir exists
// and before SetUp changes LogDir. They are destroyed in reverse: the folder goes first, then the
// settings are put back.
class LogWriterThreaded : public ::testing::Test {
 protected:
  void SetUp() override { LogDir = dir.path(); }
  // The lines of the day's file after the header (which ends with the operating-system line).
  std::vector<std::string> BodyLines(const std::string& file) {
    // Lines up to and including the one carrying "Domain   : " are header. The two lines after it
    // are skipped too, and every later line is body. A file with no header gives an empty body.
    auto lines = Lines(ReadWholeFile(file));
    std::vector<std::string> body;
    bool inHeader = true;
    for (const auto& l : lines) {
      if (inHeader) {
        // Header lines are written with an empty, 50-space area, which is what this match requires
        // along with the message prefix.
        if (l.find("|  INFO    |" + std::string(50, ' ') + "| ") != std::string::npos &&
            MessageOf(l).rfind("Domain   : ", 0) == 0) {
          inHeader = false;
          skip_ = 2;  // the empty line and the operating-system line
        }
        continue;
      }
      if (skip_ > 0) {
        --skip_;
        continue;
      }
      body.push_back(l);
    }
    return body;
  }

  testing::LogSettingsGuard settings_;
  testing::TempDir dir;

 private:
  // The skip count is kept between loop turns and set to 2 each time the header's last marker line
  // is met.
  int skip_ = 0;
};

// An output whose first writes fail, to show what the writer does with a failing line.
class FlakyOutput : public TLogOutput {
 public:
  // The constructor argument is how many WriteMsg calls fail before the first one succeeds.
  FlakyOutput(int failures) : TLogOutput("Flaky", false), failures_(failures) {}
  // Both getters copy under m_, so the test thread can read while the writer thread may still be
  // calling WriteMsg.
  std::vector<std::string> Written() {
    TMutexLock lock(m_);
    return written_;
  }
  int Attempts() {
    TMutexLock lock(m_);
    return attempts_;
  }

 protected:
  // Opening and closing only flip FOpen, so this output never fails to open; only its writes fail.
  void OpenOutput() REQUIRES(FCS) override { FOpen = true; }
  void CloseOutput() REQUIRES(FCS) override { FOpen = false; }
  bool WriteMsg(const std::string& msg) REQUIRES(FCS) override {
    TMutexLock lock(m_);
    // Failed calls are counted too, so Attempts() is the number of failures plus the number of
    // lines stored.
    ++attempts_;
    if (failures_ > 0) {
      --failures_;
      return false;
    }
    // The writer puts the 26-character stamp before each line; cutting it off makes an enqueued
    // "first" compare equal to "first".
    written_.push_back(msg.substr(26));
    return true;
  }

 private:
  TMutex m_;
  int failures_ GUARDED_BY(m_);
  int attempts_ GUARDED_BY(m_) = 0;
  std::vector<std::string> written_ GUARDED_BY(m_);
};

}  // namespace

TEST_F(LogWriterThreaded, ManyProducersKeepEveryLineInOrder) {
  TQXLogger logger("Load", false);
  logger.SetQueueLimit(8);  // producers must wait for room, not drop
  logger.StartLogging();
  const int threads = 4, perThread = 400;
  std::vector<std::thread> producers;
  for (int t = 0; t < threads; ++t)
    producers.emplace_back([&logger, t] {
      // Each message is "t<thread> <index>". The check below reads the thread from msg[1], which
      // works only while there are fewer than ten threads.
      for (int i = 0; i < perThread; ++i) logger.info(1, "t" + std::to_string(t) + " " + std::to_string(i), "Load");
    });
  for (auto& p : producers) p.join();
  ASSERT_TRUE(logger.WaitUntilWritten());
  EXPECT_EQ(logger.QueueSize(), 0);
  EXPECT_EQ(logger.DroppedLines(), 0u);
  std::string file = logger.OutputPath();
  logger.EndLogging();
  auto body = BodyLines(file);
  // 4 threads times 400 lines gives exactly 1600 body lines, with the header excluded by
  // BodyLines.
  ASSERT_EQ(body.size(), static_cast<std::size_t>(threads * perThread));
  // Lines of different threads may interleave, but each thread's own indexes must appear as 0, 1,
  // 2 and so on.
  std::vector<int> next(threads, 0);
  std::string lastStamp;
  for (const auto& l : body) {
    std::string msg = MessageOf(l);
    int t = msg[1] - '0';
    ASSERT_EQ(msg, "t" + std::to_string(t) + " " + std::to_string(next[t])) << "out of order";
    ++next[t];
    // The 23-character stamp is zero-padded with a fixed width, so string order is time order. The
    // empty first lastStamp sorts before any stamp.
    std::string stamp = l.substr(0, 23);
    EXPECT_LE(lastStamp, stamp);  // stamped when written: never decreasing
    lastStamp = stamp;
  }
}

TEST_F(LogWriterThreaded, FailingLineIsRetriedBeforeLaterLines) {
  // Two failures hit "first", and its third attempt succeeds. That gives 4 attempts in all, with
  // "second" written only after "first". This relies on the default LogWriteAttempts allowing at
  // least three attempts.
  FlakyOutput output(2);
  {
    // The writer lives in an inner scope so it is gone before output is read; output is declared
    // outside, so it outlives the writer.
    TLogThread writer(nullptr, &output);
    writer.Enqueue("first");
    writer.Enqueue("second");
    ASSERT_TRUE(writer.WaitUntilIdle(std::chrono::seconds(10)));
    EXPECT_EQ(writer.DroppedLines(), 0u);
  }
  EXPECT_EQ(output.Written(), (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(output.Attempts(), 4);
}

TEST_F(LogWriterThreaded, LineThatNeverWritesIsDroppedAndReported) {
  LogWriteAttempts = 3;
  // "lost" uses all three attempts and is dropped. The drop report is then written ahead of
  // "kept", so the output holds two lines.
  FlakyOutput output(3);  // exactly the attempts of the first line
  {
    TLogThread writer(nullptr, &output);
    writer.Enqueue("lost");
    writer.Enqueue("kept");
    ASSERT_TRUE(writer.WaitUntilIdle(std::chrono::seconds(10)));
    EXPECT_EQ(writer.DroppedLines(), 1u);
  }
  auto written = output.Written();
  ASSERT_EQ(written.size(), 2u);
  // The report carries the WARNING tag and the area "Logging" padded to 50.
  EXPECT_EQ(written[0], " WARNING |" + RPad("Logging", 50, ' ') + "| 1 log line(s) could not be written and were dropped");
  EXPECT_EQ(written[1], "kept");
}

TEST_F(LogWriterThreaded, AfterALostLineLaterLinesGetOneAttemptUntilAWriteSucceeds) {
  LogWriteAttempts = 3;
  // Seven failing writes: three for l1; then l2 and l3 each fail once after a failed report.
  FlakyOutput output(7);
  {
    TLogThread writer(nullptr, &output);
    for (const char* line : {"l1", "l2", "l3", "l4", "l5"}) writer.Enqueue(line);
    ASSERT_TRUE(writer.WaitUntilIdle(std::chrono::seconds(10)));
    EXPECT_EQ(writer.DroppedLines(), 3u);
  }
  // With three attempts for every line only l1 and l2 would be lost.
  auto written = output.Written();
  ASSERT_EQ(written.size(), 3u);
  // The reports tried before l2 and before l3 failed, so the first report that succeeds counts all
  // three drops.
  EXPECT_NE(written[0].find("| 3 log line(s) could not be written and were dropped"), std::string::npos) << written[0];
  EXPECT_EQ(written[1], "l4");
  EXPECT_EQ(written[2], "l5");
  // The 7 failed attempts are followed by 3 successful writes: the report, l4 and l5.
  EXPECT_EQ(output.Attempts(), 7 + 3);
}

// While it lives, every write of this process that would make a file larger than it is fails
// (EFBIG), as writes to a full disk fail; Lift ends that.
class NoRoomForWrites {
 public:
  // Only the soft limit is lowered and the hard limit is kept, so Lift can raise the soft limit
  // again without privilege.
  NoRoomForWrites() {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    // SIGXFSZ is ignored before the limit is lowered; with its default action, the first write
    // past the limit would end the test process instead of failing with EFBIG.
    oldSignal_ = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit none = old_;
    none.rlim_cur = 0;
    ::setrlimit(RLIMIT_FSIZE, &none);
  }
  ~NoRoomForWrites() { Lift(); }
  NoRoomForWrites(const NoRoomForWrites&) = delete;
  NoRoomForWrites& operator=(const NoRoomForWrites&) = delete;
  void Lift() {
    // lifted_ makes Lift idempotent, so an explicit Lift followed by the destructor restores the
    // limit only once.
    if (lifted_) return;
    lifted_ = true;
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, oldSignal_);
  }

 private:
  struct rlimit old_ {};
  void (*oldSignal_)(int) = SIG_DFL;
  bool lifted_ = false;
};

TEST_F(LogWriterThreaded, DiskFullDropsAndRecovers) {
  // The log file opens and every write to it fails, as on a full disk.
  SetFixedNow(EncodeDateTime(2026, 5, 4, 10, 0, 0, 0));
  // The fixed clock fixes the file name. Opening it adds no bytes, so it succeeds under the zero
  // limit while every write fails.
  const std::string file = dir.path() + "Full_20260504.log";
  NoRoomForWrites full;
  TQXLogger logger("Full", false);
  logger.StartLogging();
  logger.info(0, "into the void", "Area");
  ASSERT_TRUE(logger.WaitUntilWritten());
  std::uint64_t dropped = logger.DroppedLines();
  EXPECT_GE(dropped, 2u);  // the header and our line
  full.Lift();
  logger.info(0, "after recovery", "Area");
  ASSERT_TRUE(logger.WaitUntilWritten());
  logger.EndLogging();
  auto lines = Lines(ReadWholeFile(file));
  // Nothing from the failing period reaches the file: only the drop report and the line after
  // recovery. The report's count equals the number read before Lift.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(MessageOf(lines[0]), std::to_string(dropped) + " log line(s) could not be written and were dropped");
  EXPECT_EQ(MessageOf(lines[1]), "after recovery");
}

TEST_F(LogWriterThreaded, OutputThatCannotOpenSaysSoOnceAndKeepsLines) {
  // A plain file where the log folder should be: the folder cannot be created.
  const std::string blocker = dir.path() + "blocked";
  std::ofstream(blocker) << "x";
  // The plain file "blocked" stands where a folder is needed, so creating blocker/logs fails until
  // it is removed.
  LogDir = blocker + "/logs";
  // A 1 ms reopen delay lets the writer fail five times within the wait loop below.
  LogReopenDelayMs = 1;
  DefaultLogLevel = -1;  // no header: only our lines
  ::testing::internal::CaptureStderr();
  TQXLogger logger("Blocked", false);
  logger.StartLogging();
  logger.SetLogLevel(1);
  logger.info(1, "kept one", "A");
  logger.info(1, "kept two", "A");
  // Let the writer fail several times.
  for (int i = 0; i < 10000 && logger.OpenFailures() < 5; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_GE(logger.OpenFailures(), 5u);
  EXPECT_NE(logger.LastError().find("EInOutError: Cannot open log file"), std::string::npos);
  // The folder becomes possible: the kept lines arrive.
  ASSERT_TRUE(fs::remove(blocker));
  ASSERT_TRUE(logger.WaitUntilWritten());
  std::string file = logger.OutputPath();
  logger.EndLogging();
  std::string err = ::testing::internal::GetCapturedStderr();
  auto errLines = SplitString(Trim(err), '\n');
  // At least five open failures produce one stderr line: the failure is reported once.
  EXPECT_EQ(errLines.size(), 1u) << err;
  EXPECT_NE(err.find("Blocked log: Cannot open log file"), std::string::npos) << err;
  auto lines = Lines(ReadWholeFile(file));
  // Only the two lines appear, with no drop report, so lines that meet an output that cannot be
  // opened stay queued rather than being dropped.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(MessageOf(lines[0]), "kept one");
  EXPECT_EQ(MessageOf(lines[1]), "kept two");
}

TEST_F(LogWriterThreaded, FullQueueDoesNotBlockProducersForEver) {
  const std::string blocker = dir.path() + "blocked";
  std::ofstream(blocker) << "x";
  LogDir = blocker + "/logs";
  // With a 20 ms wait for room, info returns while the writer still cannot open. Of 10 lines, 3
  // stay in the limit-3 queue and 7 are dropped.
  LogQueueFullWaitMs = 20;
  DefaultLogLevel = -1;
  ::testing::internal::CaptureStderr();
  TQXLogger logger("Stuck", false);
  logger.SetQueueLimit(3);
  logger.StartLogging();
  logger.SetLogLevel(1);
  for (int i = 0; i < 10; ++i) logger.info(1, "line " + std::to_string(i), "A");
  EXPECT_EQ(logger.QueueSize(), 3);
  EXPECT_EQ(logger.DroppedLines(), 7u);
  ASSERT_TRUE(fs::remove(blocker));
  ASSERT_TRUE(logger.WaitUntilWritten());
  std::string file = logger.OutputPath();
  logger.EndLogging();
  ::testing::internal::GetCapturedStderr();
  auto lines = Lines(ReadWholeFile(file));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(MessageOf(lines[0]), "7 log line(s) could not be written and were dropped");
  EXPECT_EQ(MessageOf(lines[1]), "line 0");
  EXPECT_EQ(MessageOf(lines[3]), "line 2");
}

TEST_F(LogWriterThreaded, NewDayStartsANewFile) {
  // The clock stands 10 ms before midnight; the next line is stamped 15 ms later, on the new day.
  SetFixedNow(EncodeDateTime(2026, 12, 31, 23, 59, 59, 990));
  TQXLogger logger("Day", false);
  // Level -1 while starting writes no header, so each file holds exactly one line.
  logger.SetLogLevel(-1);
  logger.StartLogging();
  logger.SetLogLevel(1);
  logger.info(1, "old year", "A");
  ASSERT_TRUE(logger.WaitUntilWritten());
  SetFixedNow(EncodeDateTime(2027, 1, 1, 0, 0, 0, 5));
  logger.info(1, "new year", "A");
  ASSERT_TRUE(logger.WaitUntilWritten());
  EXPECT_EQ(logger.OutputPath(), dir.path() + "Day_20270101.log");
  logger.EndLogging();
  auto oldLines = Lines(ReadWholeFile(dir.path() + "Day_20261231.log"));
  auto newLines = Lines(ReadWholeFile(dir.path() + "Day_20270101.log"));
  ASSERT_EQ(oldLines.size(), 1u);
  ASSERT_EQ(newLines.size(), 1u);
  EXPECT_EQ(oldLines[0].substr(0, 23), "2026-12-31 23:59:59.990");
  EXPECT_EQ(newLines[0].substr(0, 26), "2027-01-01 00:00:00.005 | ");
  EXPECT_EQ(MessageOf(newLines[0]), "new year");
}

TEST_F(LogWriterThreaded, PurgeKeepsTheNewestFilesOfTheModule) {
  auto make = [&](const std::string& name, int daysAgo) {
    std::ofstream(dir.path() + name) << "x";
    fs::last_write_time(dir.path() + name, fs::file_time_type::clock::now() - std::chrono::hours(24 * daysAgo));
  };
  // 33 files of the module, the newest being today's file that the logger writes to.
  SetFixedNow(EncodeDateTime(2026, 6, 30, 12, 0, 0, 0));
  // The age is 100 - i days, so Mod_20260501 is the oldest (99 days) and Mod_20260532 the newest
  // (68 days).
  for (int i = 1; i <= 32; ++i) make("Mod_202605" + LPad(std::to_string(i), 2, '0') + ".log", 100 - i);
  make("Mod_20260630.log", 0);
  // i % 30 + 1 cycles days 02 to 31 and then 01, and the _i suffix keeps all 40 names distinct.
  // Each file is 200 days old, older than any Mod file.
  for (int i = 1; i <= 40; ++i) make("Other_202605" + LPad(std::to_string(i % 30 + 1), 2, '0') + "_" + std::to_string(i) + ".log", 200);
  make("Mod_notes.txt", 300);
  TQXLogger logger("Mod", false);
  logger.StartLogging();
  ASSERT_TRUE(logger.WaitUntilWritten());
  auto count = [&](const std::string& prefix, const std::string& ext) {
    int n = 0;
    for (auto& e : fs::directory_iterator(dir.path())) {
      std::string f = e.path().filename().string();
      if (f.rfind(prefix, 0) == 0 && f.size() >= ext.size() && f.compare(f.size() - ext.size(), ext.size(), ext) == 0) ++n;
    }
    return n;
  };
  // 33 module files shrink to 29: the four oldest, days 01 to 04, go. Other_ files and
  // Mod_notes.txt are untouched although they are older, since only "Mod_" names ending in ".log"
  // are purged.
  EXPECT_EQ(count("Mod_", ".log"), 29);
  for (int i = 1; i <= 4; ++i)
    EXPECT_FALSE(fs::exists(dir.path() + "Mod_202605" + LPad(std::to_string(i), 2, '0') + ".log")) << i;
  EXPECT_TRUE(fs::exists(dir.path() + "Mod_20260505.log"));
  EXPECT_EQ(count("Other_", ".log"), 40);
  EXPECT_TRUE(fs::exists(dir.path() + "Mod_notes.txt"));

  // Within the minute no second purge; after it, one.
  for (int i = 1; i <= 4; ++i) make("Mod_202604" + LPad(std::to_string(i), 2, '0') + ".log", 150);
  logger.info(0, "second pass", "A");
  ASSERT_TRUE(logger.WaitUntilWritten());
  // 29 plus the four April files gives 33, kept because less than a minute has passed since the
  // last purge.
  EXPECT_EQ(count("Mod_", ".log"), 33);
  // This is 61 seconds after the first purge.
  SetFixedNow(EncodeDateTime(2026, 6, 30, 12, 1, 1, 0));
  logger.info(0, "third pass", "A");
  ASSERT_TRUE(logger.WaitUntilWritten());
  // The four April files, at 150 days, are now the oldest and are removed.
  EXPECT_EQ(count("Mod_", ".log"), 29);
  logger.EndLogging();
}

// The 31 January files plus the 2026-02-01 file the logger opens make 32, and none is purged.
TEST_F(LogWriterThreaded, ThirtyTwoFilesAreAllKept) {
  for (int i = 1; i <= 31; ++i) {
    std::string name = dir.path() + "Mod_202601" + LPad(std::to_string(i), 2, '0') + ".log";
    std::ofstream(name) << "x";
  }
  SetFixedNow(EncodeDateTime(2026, 2, 1, 0, 0, 0, 0));
  TQXLogger logger("Mod", false);
  logger.StartLogging();
  ASSERT_TRUE(logger.WaitUntilWritten());
  logger.EndLogging();
  int n = 0;
  for (auto& e : fs::directory_iterator(dir.path())) n += e.path().extension() == ".log";
  EXPECT_EQ(n, 32);
}

TEST_F(LogWriterThreaded, ThreadIdColumnAndLengthPrefix) {
  LogThreadIdColumn = true;
  LogLengthPrefix = true;
  SetFixedNow(EncodeDateTime(2026, 2, 3, 4, 5, 6, 7));
  TQXLogger logger("Cols", false);
  logger.SetLogLevel(-1);
  logger.StartLogging();
  logger.SetLogLevel(1);
  logger.info(1, "msg", "Area");
  // The id is taken in the thread that called info, not the writer thread, so the column records
  // the producer.
  std::string expectedTid = std::to_string(::gettid());
  // The file is read without WaitUntilWritten, so the test expects EndLogging to write the queued
  // line before it returns.
  logger.EndLogging();
  auto lines = Lines(ReadWholeFile(dir.path() + "Cols_20260203.log"));
  ASSERT_EQ(lines.size(), 1u);
  std::string stamped = "2026-02-03 04:05:06.007 |  INFO    |" + RPad(expectedTid, 8, ' ') + "|" + RPad("Area", 50, ' ') + "| msg";
  // The prefix is the hex length of the stamped line, without the prefix itself or the CR LF.
  EXPECT_EQ(lines[0], DWordToHex(static_cast<std::uint32_t>(stamped.size())) + stamped);
}

using LogWriterSynchronous = LogWriterThreaded;

// In synchronous mode, info writes in the caller's thread: the file already holds the line when it
// is read, it carries no stamp, and nothing is queued.
TEST_F(LogWriterSynchronous, WritesAtOnceWithoutStamp) {
  SynchronousLogging = true;
  SetFixedNow(EncodeDateTime(2026, 2, 3, 4, 5, 6, 7));
  TQXLogger logger("Sync", false);
  logger.SetLogLevel(-1);
  logger.StartLogging();
  logger.SetLogLevel(1);
  logger.info(1, "now", "Area");
  auto lines = Lines(ReadWholeFile(dir.path() + "Sync_20260203.log"));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], " INFO    |" + RPad("Area", 50, ' ') + "| now");
  EXPECT_EQ(logger.QueueSize(), 0);
  logger.EndLogging();
}

}  // namespace norvo
