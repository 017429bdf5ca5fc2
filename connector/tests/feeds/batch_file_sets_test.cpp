// The "Batch" folder holds whole sets of batch files only: a store entry's files take their names
// when its export is complete, a stopped or failed export leaves nothing behind, and nothing is
// written through a link that another user planted in the folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "connector/batch_file_name.h"
#include "config/atomic_file.h"
#include "feeds/batch_folder.h"
#include "feeds/custom_feed_processor.h"
#include "feeds/inventory_feed_processor.h"
#include "feeds/xslt_transform.h"
#include "foundation/date_time.h"
#include "foundation/exception.h"
#include "foundation/service_account.h"
#include "foundation/stop_request.h"
#include "support/connector_test_environment.h"
#include "support/feed_run_test.h"
#include "support/service_process.h"
#include "testsupport/as_user.h"
#include "testsupport/temp_dir.h"

namespace norvo {
namespace {

using namespace std::chrono_literals;
using testing::FileNames;
using testing::ReadWholeFile;
using testing::WaitFor;
using testing::WriteFileBytes;

// Counts without end: only a stop ends its export.
constexpr const char* kEndlessRows =
    "with recursive c(n) as (select 1 union all select n + 1 from c) select n as N from c";

// Every entry of the folder (links and dot files too), sorted.
std::vector<std::string> Entries(const std::string& AFolder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(AFolder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> Temporaries(const std::string& AFolder) {
  std::vector<std::string> names;
  for (const auto& name : Entries(AFolder))
    if (TBatchFolder::IsTemporaryName(name)) names.push_back(name);
  return names;
}

class BatchFileSetsTest : public testing::FeedRunTest {
 protected:
  void SetUp() override {
    FeedRunTest::SetUp();
    feed_->Tablename = "Custom SQL";
    feed_->Description = "Counts";
    feed_->Format = etCSV;
    feed_->CustomPluralTag = "Counts";
    feed_->CustomSingularTag = "Count";
    feed_->ClientIDs.Add("1.1=C1");
  }
  std::string NameOf(const std::string& APath) const { return std::filesystem::path(APath).filename().string(); }
};

// A stop while a store entry is being exported (SIGTERM raises the same request) cancels the
// query; the entry's files never take their names and its temporaries go, so the folder holds
// only the earlier run's whole set, which is what "Push Last" finds.
TEST_F(BatchFileSetsTest, AStopInTheMiddleOfAnExportLeavesNoFileOfIt) {
  const struct {
    bool Chunked;
    TExportFormatType Format;
  } cases[] = {{true, etCSV}, {false, etCSV}, {true, etXML}, {false, etXML}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Chunked ? "chunked " : "whole ") + BatchFileExtension(c.Format));
    ClearBatchFolder();
    ResetStopRequest();
    feed_->ChunkExport = c.Chunked;
    feed_->ChunkSize = 50;
    feed_->Format = c.Format;
    feed_->LastRun = 0;
    // An earlier run that completed: three chunks (or one file) of the first 120 rows.
    SetFixedNow(EncodeDateTime(2030, 1, 2, 3, 4, 5, 0));
    feed_->CustomSQL = "with recursive c(n) as (select 1 union all select n + 1 from c where n < 120) select n as N from c";
    ASSERT_TRUE(Run<TCustomFeedProcessor>()) << ::testing::PrintToString(status_);
    const std::vector<std::string> earlier = FileNames(env_.BatchFolder());
    ASSERT_EQ(earlier.size(), c.Chunked ? 3u : 1u);
    const TDateTime lastRun = feed_->LastRun;

    SetFixedNow(EncodeDateTime(2030, 1, 2, 3, 5, 5, 0));
    feed_->CustomSQL = kEndlessRows;
    bool completed = true;
    std::thread run([&] { completed = Run<TCustomFeedProcessor>(); });
    // Stopped once the export has written a good part of its text, under whatever names.
    const bool writing = WaitFor(
        [&] {
          std::vector<std::string> added;
          for (const auto& name : Entries(env_.BatchFolder()))
            if (std::find(earlier.begin(), earlier.end(), name) == earlier.end()) added.push_back(name);
          if (c.Chunked) return added.size() >= 3;
          std::error_code ec;
          return added.size() == 1 && std::filesystem::file_size(env_.BatchFolder() + added[0], ec) > 2000;
        },
        60s);
    RequestStop();
    run.join();
    ASSERT_TRUE(writing) << "the export never wrote";
    EXPECT_FALSE(completed);
    EXPECT_EQ(feed_->LastRun, lastRun);
    EXPECT_EQ(Entries(env_.BatchFolder()), earlier) << "no batch file of the stopped run, no temporary";
    std::vector<std::string> found;
    for (const auto& path : FindLastRunFiles(env_.BatchFolder(), feed_->FileNameSpec, "C1", feed_->Description,
                                             BatchFileExtension(c.Format)))
      found.push_back(NameOf(path));
    EXPECT_EQ(found, earlier);
  }
}

// "Push Last" finds the newest whole set, never a temporary of a run under way.
TEST_F(BatchFileSetsTest, PushLastNeverPicksATemporary) {
  const std::string folder = env_.BatchFolder();
  for (const std::string name : {"C1_20300102_030405_1.xml", "C1_20300102_030405_2.xml"}) WriteFileBytes(folder + name, "<a/>");
  // Written later: the temporaries of a run that is still exporting.
  TBatchFolder batch(folder);
  std::string temp;
  for (const std::string name : {"C1_20300102_030505_1.xml", "C1_20300102_030505_2.xml", "C1_20300102_030505_3.xml"}) {
    const int fd = batch.CreateTemporary(name, temp);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "<b/>", 4), 4);
    ::close(fd);
    EXPECT_TRUE(TBatchFolder::IsTemporaryName(NameOf(temp))) << temp;
    EXPECT_EQ(NameOf(temp).rfind("." + name + ".", 0), 0u) << temp;
    struct stat st {};
    ASSERT_EQ(::stat(temp.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
  }
  std::vector<std::string> found;
  for (const auto& path : FindLastRunFiles(folder, "[CLIENTID]_[DATE]_[TIME]", "C1", "", ".xml")) found.push_back(NameOf(path));
  EXPECT_EQ(found, (std::vector<std::string>{"C1_20300102_030405_1.xml", "C1_20300102_030405_2.xml"}));
  batch.Discard();
  EXPECT_EQ(Entries(folder), (std::vector<std::string>{"C1_20300102_030405_1.xml", "C1_20300102_030405_2.xml"}));
}

// A link that another user of the folder planted under the name a batch file, a zip archive or
// the stylesheet's output is about to take: the file it points to stays as it was, and the batch
// file stands in the link's place.
TEST_F(BatchFileSetsTest, APlantedLinkIsNeverWrittenThrough) {
  const std::string outside = env_.dir().path() + "outside.txt";
  const std::string original = "root's own file\n";
  feed_->CustomSQL = "select 'row' as N from store where sbs_no = 1 and store_no = 1";
  feed_->FileNameSpec = "[CLIENTID]";
  const struct {
    std::string Link;  // the planted name in "Batch"
    bool Zip, Chunked;
  } cases[] = {{"C1.csv", false, false}, {"C1_1.csv", false, true}, {"C1.zip", true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Link);
    ClearBatchFolder();
    WriteFileBytes(outside, original);
    ::chmod(outside.c_str(), 0644);
    std::filesystem::create_symlink(outside, env_.BatchFolder() + c.Link);
    feed_->ZipFileBeforeTransmit = c.Zip;
    feed_->ChunkExport = c.Chunked;
    feed_->LastRun = 0;
    ASSERT_TRUE(Run<TCustomFeedProcessor>()) << ::testing::PrintToString(status_);
    EXPECT_EQ(ReadWholeFile(outside), original);
    struct stat st {};
    ASSERT_EQ(::stat(outside.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    ASSERT_EQ(::lstat((env_.BatchFolder() + c.Link).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << "the batch file replaces the link";
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_TRUE(Temporaries(env_.BatchFolder()).empty());
  }

  // The stylesheet's output goes to a file beside its target before it takes the target's name.
  const std::string source = env_.BatchFolder() + "C1-temp.xml";
  const std::string stylesheet = env_.dir().path() + "copy.xsl";
  WriteFileBytes(source, "<P><S>x</S></P>");
  WriteFileBytes(stylesheet, R"(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="text"/><xsl:template match="/">done</xsl:template></xsl:stylesheet>)");
  WriteFileBytes(outside, original);
  std::filesystem::create_symlink(outside, source + ".xslt-tmp");
  TransformXSLTFile(source, source, stylesheet);
  EXPECT_EQ(ReadWholeFile(outside), original);
  EXPECT_EQ(ReadWholeFile(source), "done");
}

// The name under which the stylesheet step last wrote its output before renaming it.
std::string gWrittenBeside;

// After kill -9 "Batch" may hold, besides temporaries, what their writers put beside them: the
// stylesheet step's output and the zip library's archive, each under the temporary's name and a
// few characters more. The start's sweep takes those too once unchanged for a while, and never a
// batch file, however its pattern names it.
TEST_F(BatchFileSetsTest, TheSweepTakesWhatTheWritersOfATemporaryLeftBesideIt) {
  const std::string folder = env_.BatchFolder();
  TBatchFolder batch(folder);
  std::string source;
  ::close(batch.CreateTemporary("C1_20300102_030405-temp.xml", source));
  WriteFileBytes(source, "<P/>");
  const std::string stylesheet = env_.dir().path() + "copy.xsl";
  WriteFileBytes(stylesheet, R"(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="text"/><xsl:template match="/">done</xsl:template></xsl:stylesheet>)");
  SetAtomicWriteHook([](TAtomicWriteStage AStage, const std::string& ATempPath) {
    if (AStage == TAtomicWriteStage::TempFileWritten) gWrittenBeside = ATempPath;
  });
  TransformXSLTFile(source, source, stylesheet);
  SetAtomicWriteHook(nullptr);
  batch.Discard();
  const std::string stylesheetOutput = NameOf(gWrittenBeside);
  ASSERT_EQ(stylesheetOutput.rfind(NameOf(source) + ".", 0), 0u) << stylesheetOutput;

  const struct {
    std::string Name;
    bool Old, Swept;
  } cases[] = {
      {".C1_20300102_030405_1.xml.Ab3xYz.part", true, true},
      {stylesheetOutput, true, true},
      {".C1_20300102_030405.zip.Qw12er.part.AB12CD", true, true},  // the zip library's
      {".C1.xml.Fresh1.part.tmp-Ab12Cd", false, false},             // its write may be under way
      {".C1.zip.Fresh2.part.XY34ZW", false, false},
      {"C1_20300102_030405_1.xml", true, false},
      {".hidden.part.txt", true, false},
      {".C1.xml.Ab3xYz.part.tmp-Ab12Cd.xml", true, false},  // a pattern ".[CLIENTID].xml.Ab3xYz.part.tmp-Ab12Cd"
      {".C1.xml.Ab3xYz.part.AB12CD.zip", true, false},
  };
  const auto hourAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  std::vector<std::string> kept;
  int swept = 0;
  for (const auto& c : cases) {
    WriteFileBytes(folder + c.Name, "<a/>");
    if (c.Old) std::filesystem::last_write_time(folder + c.Name, hourAgo);
    if (c.Swept) ++swept;
    else kept.push_back(c.Name);
  }
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(batch.RemoveStaleTemporaries(std::chrono::minutes(10)), swept);
  EXPECT_EQ(FileNames(folder), kept);
}

// The "Batch" folder itself swapped for a link by another user: nothing is written where it
// points, and the store entry fails with a message that says why.
TEST_F(BatchFileSetsTest, ABatchFolderThatAnotherUsersLinkReplacedIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a link owned by another user";
  const std::string elsewhere = env_.dir().path() + "elsewhere/";
  std::filesystem::create_directories(elsewhere);
  std::filesystem::remove_all(env_.BatchFolder());
  const std::string batch = env_.AppFolder() + "Batch";
  std::filesystem::create_directory_symlink(elsewhere, batch);
  ASSERT_EQ(::lchown(batch.c_str(), 65534, 65534), 0);
  feed_->CustomSQL = "select 'row' as N from store where sbs_no = 1 and store_no = 1";
  EXPECT_FALSE(Run<TCustomFeedProcessor>());
  EXPECT_TRUE(Entries(elsewhere).empty());
  EXPECT_TRUE(StatusContains("symbolic link that another user made")) << ::testing::PrintToString(status_);

  // A link this program's own user made (batch files kept on another disk) is followed.
  std::filesystem::remove(batch);
  std::filesystem::create_directory_symlink(elsewhere, batch);
  ASSERT_TRUE(Run<TCustomFeedProcessor>()) << ::testing::PrintToString(status_);
  EXPECT_EQ(FileNames(elsewhere).size(), 1u);
  std::filesystem::remove(batch);
  std::filesystem::create_directories(batch);
}

// The service runs as its own user. A link in place of "Batch" that root made (an admin who put
// the batch files on another disk with sudo) or that the service's user made is followed, and
// the batch files land where it points; one that any other user made is refused.
TEST(BatchFolder, ALinkThatRootOrTheProgramsOwnUserMadeIsFollowedAndNoOther) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root and a second system user";
  EnsureServiceAccount();
  const uid_t uid = ::getpwnam(ServiceAccountName)->pw_uid;
  const gid_t gid = *ServiceGroupId();
  testing::TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const std::string disk = dir.path() + "disk";
  const std::string batch = dir.path() + "Batch";
  std::filesystem::create_directory(disk);
  ASSERT_EQ(::chown(disk.c_str(), uid, gid), 0);
  const struct {
    const char* Owner;
    uid_t Uid;
    std::string Target;
    bool Followed;
  } cases[] = {{"root", 0, disk, true},
               {"root, relative to the link's folder", 0, "disk", true},
               {"the service's user", uid, disk, true},
               {"another user", 65534, disk, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Owner);
    std::filesystem::remove(batch);
    std::filesystem::remove(disk + "/C1.csv");
    std::filesystem::create_directory_symlink(c.Target, batch);
    ASSERT_EQ(::lchown(batch.c_str(), c.Uid, c.Uid == 0 ? 0 : gid), 0);
    const bool asExpected = testing::RunAsUser(uid, gid, [&] {
      try {
        TBatchFolder folder(batch);
        std::string temp;
        ::close(folder.CreateTemporary("C1.csv", temp));
        folder.Publish();
        return c.Followed;
      } catch (const EInOutError& e) {
        return !c.Followed && std::strstr(e.what(), "symbolic link that another user made") != nullptr;
      }
    });
    EXPECT_TRUE(asExpected) << (c.Followed ? "refused" : "followed, or refused for another reason");
    EXPECT_EQ(FileNames(disk), c.Followed ? std::vector<std::string>{"C1.csv"} : std::vector<std::string>{});
  }
}

// While the service opens the batch folder, a user of its group keeps swapping root's link in
// place of "Batch" for a link of its own that points elsewhere: the folder opened is always the
// one root's link points to, or none.
TEST(BatchFolder, ALinkSwappedInWhileTheFolderIsOpenedIsNeverFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root and a second system user";
  EnsureServiceAccount();
  const uid_t uid = ::getpwnam(ServiceAccountName)->pw_uid;
  const gid_t gid = *ServiceGroupId();
  testing::TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const std::string program = dir.path() + "program";
  const std::string disk = dir.path() + "disk";
  const std::string elsewhere = dir.path() + "elsewhere";
  for (const auto& folder : {program, disk, elsewhere}) std::filesystem::create_directory(folder);
  ASSERT_EQ(::chown(program.c_str(), uid, gid), 0);
  const std::string batch = program + "/Batch";
  const std::string mine = program + "/mine";
  const std::string stop = program + "/stop";
  std::filesystem::create_directory_symlink(disk, batch);
  ASSERT_TRUE(testing::RunAsUser(uid, gid, [&] { return ::symlink(elsewhere.c_str(), mine.c_str()) == 0; }));
  const pid_t swapper = testing::StartAsUser(uid, gid, [&] {
    while (::access(stop.c_str(), F_OK) != 0) {
      if (::renameat2(AT_FDCWD, batch.c_str(), AT_FDCWD, mine.c_str(), RENAME_EXCHANGE) != 0) return false;
    }
    return true;
  });
  ASSERT_GT(swapper, 0);

  int followed = 0;
  bool wentElsewhere = false;
  for (int attempt = 0; attempt < 2000 && !wentElsewhere; ++attempt) {
    try {
      TBatchFolder folder(batch);
      std::string temp;
      ::close(folder.CreateTemporary("C1.csv", temp));
      wentElsewhere = !FileNames(elsewhere + "/").empty();
      if (!wentElsewhere) ++followed;
    } catch (const EInOutError&) {
      // The other user's link in place at that moment: refused.
    }
  }
  std::ofstream(stop) << "";
  EXPECT_TRUE(testing::FinishAsUser(swapper)) << "the other user kept swapping";
  EXPECT_FALSE(wentElsewhere) << "a temporary was created through the other user's link after " << followed
                              << " opens through root's";
  EXPECT_GT(followed, 0) << "root's link was never followed";
}

}  // namespace
}  // namespace norvo
