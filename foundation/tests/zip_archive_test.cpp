/*
 * Tests the TQXSystemZip wrapper against archives read back with libzip. Files go in deflated
 * under their base names and reach disk as they are appended. Past 65535 entries the archive takes
 * its zip64 form, and names are taken literally or as wildcards. The tests also check each
 * refusal: an existing file for NewZip, a missing file for OpenZip, folders, links, files swapped
 * after being added, entries that would leave the unzip target, and deleting entries. A last test
 * reads the log a run writes; each fixture test works in its own temporary folder.
 */
#include "foundation/zip_archive.h"

#include "foundation/logging.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "log_test_support.h"
#include "testsupport/temp_dir.h"
#include "testsupport/zip_entries.h"

namespace norvo {
namespace {

namespace fs = std::filesystem;

// Fixture giving each test a fresh temporary folder, with helpers to write and read files and to
// list an archive's entries.
class ZipArchiveTest : public ::testing::Test {
 protected:
  void Write(const std::string& name, const std::string& content) {
    // Parent folders are created first, so nested names such as "Batch/C7_1.xml" can be written
    // directly.
    fs::create_directories(fs::path(dir_ + name).parent_path());
    std::ofstream(dir_ + name, std::ios::binary) << content;
  }
  static std::string Read(const std::string& path) { return testing::ReadWholeFile(path); }
  // Entry name -> content, read with libzip itself; every entry must be deflated.
  static std::map<std::string, std::string> Entries(const std::string& zipPath) {
    // Fails any entry not stored with deflate, then returns the contents by entry name.
    for (const auto& [name, method] : testing::ZipCompressionMethods(zipPath)) EXPECT_EQ(method, ZIP_CM_DEFLATE) << name;
    return testing::ZipEntries(zipPath);
  }

  testing::TempDir tmp_;
  // Declared after tmp_, so the folder already exists when its path is taken; members initialize
  // in declaration order.
  const std::string dir_ = tmp_.path();
};

TEST_F(ZipArchiveTest, AppendsEachFileDeflatedUnderItsOwnName) {
  Write("Batch/C7_1.xml", std::string(5000, 'a') + "<x/>");
  Write("Batch/C7_2.xml", "<InventoryItems></InventoryItems>");
  const std::string zipPath = dir_ + "Batch/C7.zip";
  {
    TQXSystemZip zip(zipPath, nullptr);
    ASSERT_TRUE(zip.NewZip(zipPath));
    // Entries take the file's base name, without the Batch folder, as the checks below show.
    zip.AppendFiles(dir_ + "Batch/C7_1.xml", false);
    zip.AppendFiles(dir_ + "Batch/C7_2.xml", false);
    zip.CloseZip();
  }
  const auto entries = Entries(zipPath);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries.at("C7_1.xml"), std::string(5000, 'a') + "<x/>");
  EXPECT_EQ(entries.at("C7_2.xml"), "<InventoryItems></InventoryItems>");
}

// A new archive is on disk as files are appended: its file grows with each one, closing adds the
// central directory, and what it holds reads back.
TEST_F(ZipArchiveTest, ANewArchiveOnDiskHoldsEachFileAsItIsAppended) {
  std::string noise;
  // Xorshift steps make 20000 bytes that deflate cannot shrink much, so this entry keeps about its
  // own size in the archive.
  std::uint32_t x = 2463534242u;
  for (int i = 0; i < 20000; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    noise += static_cast<char>(x & 0xFF);
  }
  Write("Batch/C7_1.xml", std::string(5000, 'a'));
  Write("Batch/C7_2.xml", noise);
  const std::string zipPath = dir_ + "Batch/C7.zip";
  TQXSystemZip zip(zipPath, nullptr);
  ASSERT_TRUE(zip.NewZip(zipPath));
  // Sizes are taken after NewZip, after each AppendFile and after CloseZip: four values in all.
  std::vector<std::uintmax_t> sizes{fs::file_size(zipPath)};
  for (const char* name : {"Batch/C7_1.xml", "Batch/C7_2.xml"}) {
    zip.AppendFile(dir_ + name);
    sizes.push_back(fs::file_size(zipPath));
  }
  zip.CloseZip();
  sizes.push_back(fs::file_size(zipPath));
  // NewZip creates an empty file at once.
  EXPECT_EQ(sizes[0], 0u);
  EXPECT_GT(sizes[1], 30u);
  // 5000 equal bytes plus a header stay under 1000 bytes only if they are deflated.
  EXPECT_LT(sizes[1], 1000u) << "the file of 5000 equal bytes is deflated";
  EXPECT_GT(sizes[2], sizes[1] + 20000u) << "what does not deflate takes its size";
  // Closing still adds bytes: the central directory and end record.
  EXPECT_GT(sizes[3], sizes[2]);
  // The archive begins with a local file header signature, so entry data comes before the
  // directory.
  EXPECT_EQ(Read(zipPath).substr(0, 4), std::string("PK\3\4", 4));
  EXPECT_EQ(Entries(zipPath), (std::map<std::string, std::string>{{"C7_1.xml", std::string(5000, 'a')},
                                                                   {"C7_2.xml", noise}}));
}

// More entries than the archive's end record counts (65535) take its zip64 form.
TEST_F(ZipArchiveTest, AnArchiveOfMoreThan65535EntriesReadsBackWhole) {
  Write("a.txt", "A");
  const std::string zipPath = dir_ + "many.zip";
  // 65540 is five more than the 16-bit entry count of the classic end record can hold.
  const int count = 65540;
  {
    TQXSystemZip zip(zipPath, nullptr);
    ASSERT_TRUE(zip.NewZip(zipPath));
    // The same one-byte file is appended under the same name each time; only the count and the
    // last entry's size are checked.
    for (int i = 0; i < count; ++i) zip.AppendFile(dir_ + "a.txt");
    zip.CloseZip();
  }
  int error = 0;
  zip_t* za = zip_open(zipPath.c_str(), ZIP_RDONLY, &error);
  ASSERT_NE(za, nullptr) << error;
  // libzip sees every entry only through the zip64 end record; zip_discard closes without writing
  // anything.
  EXPECT_EQ(zip_get_num_entries(za, 0), count);
  zip_stat_t st;
  ASSERT_EQ(zip_stat_index(za, count - 1, 0, &st), 0);
  EXPECT_EQ(st.size, 1u);
  zip_discard(za);
}

TEST_F(ZipArchiveTest, NewZipOnAnExistingFileReturnsFalseAndLeavesItAlone) {
  Write("old.zip", "not touched");
  TQXSystemZip zip(dir_ + "old.zip", nullptr);
  // NewZip refuses a file that already exists and opens no archive, so the next AppendFiles
  // raises.
  EXPECT_FALSE(zip.NewZip(dir_ + "old.zip"));
  EXPECT_THROW(zip.AppendFiles(dir_ + "old.zip", false), EQXZipException);
  zip.CloseZip();
  EXPECT_EQ(Read(dir_ + "old.zip"), "not touched");
}

TEST_F(ZipArchiveTest, OpenZipOfAMissingFileReturnsFalse) {
  TQXSystemZip zip(dir_ + "missing.zip", nullptr);
  EXPECT_FALSE(zip.OpenZip(dir_ + "missing.zip"));
  // A failed OpenZip must not create the file it was asked to open.
  EXPECT_FALSE(fs::exists(dir_ + "missing.zip"));
}

TEST_F(ZipArchiveTest, AWildcardPatternAddsTheMatchingFilesAndNothingElse) {
  Write("in/a.xml", "A");
  Write("in/b.xml", "B");
  Write("in/c.csv", "C");
  const std::string zipPath = dir_ + "out.zip";
  TQXSystemZip zip(zipPath, nullptr);
  ASSERT_TRUE(zip.NewZip(zipPath));
  // The pattern selects a.xml and b.xml but not c.csv.
  zip.AppendFiles(dir_ + "in/*.xml", true);
  zip.AppendFiles(dir_ + "in/*.none", false);  // matches nothing: no error, nothing added
  zip.CloseZip();
  const auto entries = Entries(zipPath);
  EXPECT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries.count("a.xml"), 1u);
  EXPECT_EQ(entries.count("b.xml"), 1u);
}

TEST_F(ZipArchiveTest, AppendFileTakesTheNameLiterallyNeverAsAMask) {
  // Files named with mask characters sit beside files those masks would match, so a name read as a
  // mask would add A1.xml or bb.xml.
  Write("in/*.xml", "star");
  Write("in/A[1].xml", "bracket");
  Write("in/A1.xml", "other feed");
  Write("in/b?.xml", "question");
  Write("in/bb.xml", "other feed");
  const std::string zipPath = dir_ + "out.zip";
  TQXSystemZip zip(zipPath, nullptr);
  ASSERT_TRUE(zip.NewZip(zipPath));
  // Each literal name adds only the file of that exact name.
  for (const char* name : {"*.xml", "A[1].xml", "b?.xml"}) zip.AppendFile(dir_ + "in/" + name);
  EXPECT_THROW(zip.AppendFile(dir_ + "in/missing.xml"), EQXZipException);
  // A missing path and a folder both raise, and the entries added before them stay.
  EXPECT_THROW(zip.AppendFile(dir_ + "in"), EQXZipException);
  zip.CloseZip();
  EXPECT_EQ(Entries(zipPath), (std::map<std::string, std::string>{
                                  {"*.xml", "star"}, {"A[1].xml", "bracket"}, {"b?.xml", "question"}}));
}

TEST_F(ZipArchiveTest, APatternThatMatchesAFolderFailsAndKeepsWhatWasAdded) {
  Write("in/a.txt", "A");
  // b.txt is a folder, which *.txt also matches.
  fs::create_directories(dir_ + "in/b.txt");
  const std::string zipPath = dir_ + "out.zip";
  TQXSystemZip zip(zipPath, nullptr);
  ASSERT_TRUE(zip.NewZip(zipPath));
  // The pattern raises on the folder; CloseZip still writes what was added, a.txt only.
  EXPECT_THROW(zip.AppendFiles(dir_ + "in/*.txt", false), EQXZipException);
  zip.CloseZip();
  const auto entries = Entries(zipPath);
  EXPECT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries.count("a.txt"), 1u);
}

// The batch folder may be written by other users: a link put in place of a batch file, before it
// is added or after, must not bring what it points to into the archive the service sends.
TEST_F(ZipArchiveTest, AFileIsReadOnlyAsTheRegularFileThatWasAddedNeverThroughALink) {
  testing::TempDir elsewhere;
  const std::string secret = "root:$6$only-root-reads-this:19000:0:99999:7:::";
  std::ofstream(elsewhere.file("shadow"), std::ios::binary) << secret;
  fs::create_directories(dir_ + "Batch");
  const std::string batch = dir_ + "Batch/C7_1.xml";

  // The batch name is a link before it is ever added.
  fs::create_symlink(elsewhere.file("shadow"), batch);
  {
    TQXSystemZip zip(dir_ + "Batch/link.zip", nullptr);
    ASSERT_TRUE(zip.NewZip(dir_ + "Batch/link.zip"));
    try {
      zip.AppendFile(batch);
      ADD_FAILURE() << "the link was added";
    } catch (const EQXZipException& e) {
      // AppendFile refuses at once, and the message names the path twice.
      EXPECT_EQ(e.Message(), "Unable to add \"" + batch + "\" to the zip archive: \"" + batch + "\" is not a regular file");
    }
    zip.CloseZip();
  }
  // Nothing from the link target reaches the archive.
  EXPECT_TRUE(Entries(dir_ + "Batch/link.zip").empty());
  // The link is removed so that a regular file can be written under the same name later.
  fs::remove(batch);

  // A new archive takes the file when it is added: a name swapped afterwards changes nothing in
  // it. An archive opened to be changed reads the file when it is written: a name swapped
  // meanwhile fails the write, and the archive keeps what it held.
  Write("Batch/first.xml", "<First/>");
  {
    TQXSystemZip zip(dir_ + "Batch/kept.zip", nullptr);
    ASSERT_TRUE(zip.NewZip(dir_ + "Batch/kept.zip"));
    zip.AppendFile(dir_ + "Batch/first.xml");
    // kept.zip holds one entry, first.xml, which each case below must leave intact.
    zip.CloseZip();
  }
  // Each case swaps the batch name after AppendFile, either for a link or for another regular file
  // renamed over it. reason is the text CloseZip must report for an opened archive.
  const struct {
    const char* name;
    void (*swap)(const std::string& batch, const std::string& target);
    std::string reason;
  } cases[] = {
      {"a link to another file", [](const std::string& b, const std::string& t) { fs::remove(b); fs::create_symlink(t, b); },
       "\"" + batch + "\" is not a regular file"},
      {"another regular file",
       [](const std::string& b, const std::string&) {
         // Writing elsewhere and renaming replaces the name with a new file rather than changing
         // the one that was added.
         std::ofstream(b + ".new", std::ios::binary) << "someone else's";
         fs::rename(b + ".new", b);
       },
       "\"" + batch + "\" is no longer the regular file that was added"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Write("Batch/C7_1.xml", "<Items/>");
    const std::string zipPath = dir_ + "Batch/C7.zip";
    {
      TQXSystemZip zip(zipPath, nullptr);
      // A new archive takes the file at AppendFile, so the swap below leaves the entry as it was.
      ASSERT_TRUE(zip.NewZip(zipPath));
      zip.AppendFile(batch);
      c.swap(batch, elsewhere.file("shadow"));
      zip.CloseZip();
    }
    EXPECT_EQ(Entries(zipPath), (std::map<std::string, std::string>{{"C7_1.xml", "<Items/>"}}));
    // NewZip refuses an existing file, so the archive is removed before the next case; batch is
    // removed so Write makes a fresh file.
    fs::remove(zipPath);
    fs::remove(batch);

    Write("Batch/C7_1.xml", "<Items/>");
    TQXSystemZip zip(dir_ + "Batch/kept.zip", nullptr);
    // An opened archive reads the files added to it only when CloseZip writes it.
    ASSERT_TRUE(zip.OpenZip(dir_ + "Batch/kept.zip"));
    zip.AppendFile(batch);
    c.swap(batch, elsewhere.file("shadow"));
    try {
      zip.CloseZip();
      ADD_FAILURE() << "the archive was written";
    } catch (const EQXZipException& e) {
      // The write fails with the case's reason, and kept.zip still holds only first.xml.
      EXPECT_EQ(e.Message(), "Unable to write zip archive \"" + dir_ + "Batch/kept.zip\": " + c.reason);
    }
    EXPECT_EQ(Entries(dir_ + "Batch/kept.zip"), (std::map<std::string, std::string>{{"first.xml", "<First/>"}}));
    fs::remove(batch);
  }
  // No step ever changes the link target.
  EXPECT_EQ(Read(elsewhere.file("shadow")), secret);
}

// However many files an archive holds, they are opened one at a time when it is written.
TEST_F(ZipArchiveTest, AnArchiveOfMoreFilesThanTheProcessMayOpenIsWritten) {
  const int files = 300;
  for (int i = 0; i < files; ++i) Write("Batch/C7_" + std::to_string(i) + ".xml", "<Item n='" + std::to_string(i) + "'/>");
  int open = 0;
  // Counts the descriptors open now by listing /proc/self/fd.
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++open;
  rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  struct Restore {
    rlimit limit;
    // Restores the saved limit on every way out, including an assertion that returns early.
    ~Restore() { ::setrlimit(RLIMIT_NOFILE, &limit); }
  } restore{saved};
  rlimit lowered = saved;
  // Allows 32 more descriptors than are open now, fewer than the 300 files, so holding every file
  // open at once would fail.
  lowered.rlim_cur = static_cast<rlim_t>(open + 32);
  // Makes sure the premise holds: with many descriptors already open, the lowered limit might not
  // fall below the file count.
  ASSERT_LT(lowered.rlim_cur, static_cast<rlim_t>(files));
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);

  const std::string zipPath = dir_ + "Batch/C7.zip";
  {
    TQXSystemZip zip(zipPath, nullptr);
    ASSERT_TRUE(zip.NewZip(zipPath));
    for (int i = 0; i < files; ++i) zip.AppendFile(dir_ + "Batch/C7_" + std::to_string(i) + ".xml");
    zip.CloseZip();
  }
  const auto entries = Entries(zipPath);
  ASSERT_EQ(entries.size(), static_cast<size_t>(files));
  // Checking the last file shows that every one was read.
  EXPECT_EQ(entries.at("C7_299.xml"), "<Item n='299'/>");
}

TEST_F(ZipArchiveTest, UnzipExtractsTheMatchingEntriesWithTheirFolders) {
  const std::string zipPath = dir_ + "src.zip";
  {
    int err = 0;
    // The source archive is built with libzip directly; ZIP_EXCL fails if the file exists.
    zip_t* za = zip_open(zipPath.c_str(), ZIP_CREATE | ZIP_EXCL, &err);
    ASSERT_NE(za, nullptr);
    const char* one = "<one/>";
    const char* two = "two";
    // The lengths 6 and 3 are those of the two texts, without a terminating zero.
    zip_file_add(za, "sub/dir/one.xml", zip_source_buffer(za, one, 6, 0), 0);
    zip_file_add(za, "two.csv", zip_source_buffer(za, two, 3, 0), 0);
    ASSERT_EQ(zip_close(za), 0);
  }
  TQXSystemZip zip(zipPath, nullptr);
  ASSERT_TRUE(zip.OpenZip(zipPath));
  // *.xml selects the nested entry, which is written under out with its sub/dir folders, while
  // two.csv is skipped.
  zip.Unzip(dir_ + "out", "*.xml", true);
  zip.CloseZip();
  EXPECT_EQ(Read(dir_ + "out/sub/dir/one.xml"), "<one/>");
  EXPECT_FALSE(fs::exists(dir_ + "out/two.csv"));
}

TEST_F(ZipArchiveTest, UnzipRefusesAnEntryThatWouldLeaveTheTargetFolder) {
  const std::string zipPath = dir_ + "evil.zip";
  {
    int err = 0;
    zip_t* za = zip_open(zipPath.c_str(), ZIP_CREATE | ZIP_EXCL, &err);
    ASSERT_NE(za, nullptr);
    // An entry name starting with "../" would resolve outside out.
    zip_file_add(za, "../escaped.xml", zip_source_buffer(za, "x", 1, 0), 0);
    ASSERT_EQ(zip_close(za), 0);
  }
  TQXSystemZip zip(zipPath, nullptr);
  ASSERT_TRUE(zip.OpenZip(zipPath));
  // Unzip raises instead of writing the entry, and nothing appears beside out.
  EXPECT_THROW(zip.Unzip(dir_ + "out", "*", false), EQXZipException);
  EXPECT_FALSE(fs::exists(dir_ + "escaped.xml"));
}

TEST_F(ZipArchiveTest, DeleteEntryIsNotSupported) {
  TQXSystemZip zip(dir_ + "x.zip", nullptr);
  try {
    // No archive is opened first, so the refusal does not depend on one.
    zip.DeleteEntry("a.xml");
    FAIL() << "DeleteEntry raised nothing";
  } catch (const EQXZipUnsupportedOperation& e) {
    // The class name is checked as text, and the message must name what cannot be done.
    EXPECT_EQ(e.ClassName(), "EQXZipUnsupportedOperation");
    EXPECT_NE(e.Message().find("cannot delete entries"), std::string::npos);
  }
}

TEST_F(ZipArchiveTest, ReleasingTheWrapperWritesAnOpenArchive) {
  Write("a.txt", "A");
  const std::string zipPath = dir_ + "released.zip";
  {
    TQXSystemZip zip(zipPath, nullptr);
    ASSERT_TRUE(zip.NewZip(zipPath));
    zip.AppendFiles(dir_ + "a.txt", false);
  }
  EXPECT_EQ(Entries(zipPath).at("a.txt"), "A");
}

}  // namespace
}  // namespace norvo

namespace norvo {
namespace {

TEST(ZipArchiveLog, EachOperationLogsItsFrameAndTheFilesItAdds) {
  testing::TempDir tmp;
  // The guard is held for the whole test while LogDir points at this test's folder.
  testing::LogSettingsGuard settings;
  const std::string dir = tmp.path();
  LogDir = dir + "logs/";
  {
    TQXLogger logger("ziptest", false);
    logger.StartLogging();
    logger.SetLogLevel(9);
    std::ofstream(dir + "a.xml") << "A";
    {
      TQXSystemZip zip(dir + "out.zip", &logger);
      ASSERT_TRUE(zip.NewZip(dir + "out.zip"));
      // A pattern matching nothing and a single file with recurse on give the two recurse lines
      // checked below.
      zip.AppendFiles(dir + "*.none", false);
      zip.AppendFiles(dir + "a.xml", true);
      zip.CloseZip();
      EXPECT_THROW(zip.AppendFiles(dir + "a.xml", false), EQXZipException);  // no archive open
    }
    // The test waits until the log is written before ending the logger and reading its files.
    ASSERT_TRUE(logger.WaitUntilWritten());
    logger.EndLogging();
  }
  std::string log;
  // Every file in the log folder is joined together, since no file name is fixed here.
  for (const auto& entry : std::filesystem::directory_iterator(dir + "logs")) log += testing::ReadWholeFile(entry.path());
  // Each piece must appear somewhere: frame markers, the padded parameter lines, each added file
  // indented under its path, and the exception raised after CloseZip.
  for (const std::string& expected : std::vector<std::string>
       {" >> ENTER|NewZip ", " << EXIT |NewZip ", "|AppendFiles                                       | "
                                                  "     filePattern..." + dir + "*.none",
        "     recurse.......0", "     recurse.......1", "     path.........." + dir, "          " + dir + "a.xml",
        "     Completed without error", " << EXIT |CloseZip ", "EQXZipException in AppendFiles: No zip archive is open"}) {
    // On failure the whole log is printed to show what was written.
    EXPECT_NE(log.find(expected), std::string::npos) << expected << "\n" << log;
  }
}

}  // namespace
}  // namespace norvo
