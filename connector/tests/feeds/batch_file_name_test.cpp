#include "connector/batch_file_name.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "foundation/no_follow.h"
#include "testsupport/temp_dir.h"

namespace norvo {
namespace {

TEST(BatchFileName, ReplacesEveryTokenEverywhere) {
  const TDateTime at = EncodeDateTime(2024, 3, 9, 14, 5, 9, 0);
  EXPECT_EQ(BuildBatchFileName("[CLIENTID]_[DATE]_[TIME]", "C7", "Stock", at), "C7_20240309_140509");
  EXPECT_EQ(BuildBatchFileName("[DESCRIPTION]-[CLIENTID]-[CLIENTID]", "C7", "Stock", at), "Stock-C7-C7");
  EXPECT_EQ(BuildBatchFileName("fixed", "C7", "Stock", at), "fixed");
  EXPECT_EQ(BuildBatchFileName("[clientid]", "C7", "Stock", at), "[clientid]") << "tokens are exact case";
}

TEST(BatchFileName, TokensCannotLeadOutOfTheBatchFolder) {
  const TDateTime at = EncodeDateTime(2024, 3, 9, 14, 5, 9, 0);
  struct Case {
    std::string client, description, expected;
  } cases[] = {
      {"../../etc/cron.d/x", "d", ".._.._etc_cron.d_x_d"},
      {"a\\b", "d", "a_b_d"},
      {"C7", "/abs/path", "C7__abs_path"},
      {"line\r\nbreak", "tab\there", "line__break_tab_here"},
      {"Caf\xC3\xA9", "ok", "Caf\xC3\xA9_ok"},  // other characters stay as they are
  };
  for (const auto& c : cases) {
    const std::string name = BuildBatchFileName("[CLIENTID]_[DESCRIPTION]", c.client, c.description, at);
    EXPECT_EQ(name, c.expected);
    EXPECT_EQ(name.find('/'), std::string::npos);
  }
}

// A Batch folder with files written at given times (seconds after a fixed moment).
class LastRunFiles : public ::testing::Test {
 protected:
  void File(const std::string& name, int second) {
    const std::string path = dir_.path() + name;
    std::ofstream(path) << name;
    std::filesystem::last_write_time(path, base_ + std::chrono::seconds(second));
  }
  std::vector<std::string> Find(const std::string& client, const std::string& ending,
                                const std::string& pattern = "[CLIENTID]_[DATE]_[TIME]") {
    std::vector<std::string> names;
    for (const auto& path : FindLastRunFiles(dir_.path(), pattern, client, "Stores", ending))
      names.push_back(path.substr(dir_.path().size()));
    return names;
  }
  norvo::testing::TempDir dir_;
  std::filesystem::file_time_type base_ = std::filesystem::file_time_type::clock::now() - std::chrono::hours(72);
};

TEST_F(LastRunFiles, TheNewestRunOfTheClientWithAllItsChunks) {
  File("C1_20240308_101010.csv", 0);               // an older day
  File("C1_20240309_090000_1.csv", 100);           // an older run of chunks
  File("C1_20240309_090000_2.csv", 101);
  File("C1_20240309_090000_3.csv", 102);
  File("C1_20240309_140000_1.csv", 200);           // the newest run: two chunks, seconds apart
  File("C1_20240309_140002_2.csv", 202);
  File("C2_20240309_150000.csv", 300);             // another client
  File("C1_20240309_160000.xml", 400);             // another ending
  File("C12_20240309_170000.csv", 500);            // an identifier that begins the same
  EXPECT_EQ(Find("C1", ".csv"), (std::vector<std::string>{"C1_20240309_140000_1.csv", "C1_20240309_140002_2.csv"}));
  EXPECT_EQ(Find("C2", ".csv"), (std::vector<std::string>{"C2_20240309_150000.csv"}));
  EXPECT_EQ(Find("C1", ".xml"), (std::vector<std::string>{"C1_20240309_160000.xml"}));
  EXPECT_TRUE(Find("C3", ".csv").empty());
}

TEST_F(LastRunFiles, EndingsOfXSLTAndZip) {
  File("C1_20240309_140000.xml", 10);
  File("C1_20240309_130000-temp.xml", 5);
  File("C1_20240309_120000.zip", 1);
  EXPECT_EQ(Find("C1", BatchFileExtension(etXSLT)), (std::vector<std::string>{"C1_20240309_130000-temp.xml"}));
  EXPECT_EQ(Find("C1", ".zip"), (std::vector<std::string>{"C1_20240309_120000.zip"}));
  EXPECT_EQ(BatchFileExtension(etCSV), ".csv");
  EXPECT_EQ(BatchFileExtension(etJSON), ".json");
}

TEST_F(LastRunFiles, IdentifiersAreComparedLiterally) {
  File("C1_20240309_140000.csv", 10);
  File("A_B_20240309_140000.csv", 20);
  std::filesystem::create_directories(dir_.path() + "sub");
  File("sub/X_20240309_140000.csv", 30);
  // Wildcards, separators and ".." stand only for the names the service gives such identifiers.
  for (const char* hostile : {"*", "C?", "C*", "..", "../C1", "sub/X", "[C]1", ".*", "C1|C2"})
    EXPECT_TRUE(Find(hostile, ".csv").empty()) << hostile;
  EXPECT_EQ(Find("A/B", ".csv"), (std::vector<std::string>{"A_B_20240309_140000.csv"}));
  EXPECT_EQ(Find("A*B", ".csv"), (std::vector<std::string>{"A_B_20240309_140000.csv"}));
  // The pattern's own text is literal too, and a pattern without date and time names one file.
  File("C1 (Stores).csv", 40);
  EXPECT_EQ(Find("C1", ".csv", "[CLIENTID] ([DESCRIPTION])"), (std::vector<std::string>{"C1 (Stores).csv"}));
  EXPECT_TRUE(Find("C1", ".csv", "[CLIENTID] [DESCRIPTION]").empty());
}

// The search finds the name the writer made, whatever tokens the replacements bring together.
TEST_F(LastRunFiles, FindsTheNameTheWriterMade) {
  const TDateTime at = EncodeDateTime(2024, 3, 9, 14, 5, 9, 0);
  struct Case {
    std::string pattern, client, description, name;
  } cases[] = {
      {"C7_[DA[DESCRIPTION]TE]", "C7", "", "C7_20240309"},
      {"[TI[CLIENTID]ME]-[DATE]", "", "x", "140509-20240309"},
      {"[[DESCRIPTION]DATE][CLIENTID]", "C1", "", "20240309C1"},
      {"[DA[CLIENTID]TE]", "TE", "", "[DATETE]"},
      {"[DESCRIPTION][TIME]", "C1", "[DATE]", "_DATE_140509"},
      {"[CLIENTID]/[DATE]", "C1", "", "C1_20240309"},
      {std::string(243, 'a') + "[DATE]", "C1", "", std::string(243, 'a') + "20240309"},
  };
  int second = 0;
  for (const auto& c : cases) {
    const std::string name = BuildBatchFileName(c.pattern, c.client, c.description, at);
    EXPECT_EQ(name, c.name) << c.pattern;
    File(name + ".xml", ++second);
    std::vector<std::string> found;
    for (const auto& path : FindLastRunFiles(dir_.path(), c.pattern, c.client, c.description, ".xml"))
      found.push_back(path.substr(dir_.path().size()));
    EXPECT_EQ(found, std::vector<std::string>{name + ".xml"}) << c.pattern;
  }
}

TEST_F(LastRunFiles, OversizedPatternsFindNothingAndDoNotFail) {
  File("C1_20240309.csv", 1);
  const std::string huge(100'000, 'a');
  std::string manyTokens;
  for (int i = 0; i < 10'000; ++i) manyTokens += "[CLIENTID]";
  std::string brackets;
  for (int i = 0; i < 20'000; ++i) brackets += "[DA";
  struct Case {
    std::string pattern, client, description;
  } cases[] = {
      {huge, "C1", ""},
      {"[CLIENTID]_[DATE]", huge, ""},
      {"[DESCRIPTION]_[DATE]", "C1", huge},
      {manyTokens, huge, ""},
      {brackets + "[DESCRIPTION]" + huge, "C1", ""},
      {std::string(244, 'a') + "[DATE]", "C1", ""},  // one more than a file name can hold
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(FindLastRunFiles(dir_.path(), c.pattern, c.client, c.description, ".csv").empty())
        << c.pattern.size();
  }
  // The writer's name of such a pattern is cut long before it could take the machine's memory;
  // no folder takes it.
  EXPECT_LE(BuildBatchFileName(manyTokens, huge, "", EncodeDateTime(2024, 3, 9, 0, 0, 0, 0)).size(), 5'000u);
}

// An open folder is listed and its entries looked at through its descriptor: a link put in place
// of the folder's name afterwards changes nothing of what is found. A link under a batch file's
// name (a newer one too) is never chosen, and is named.
TEST_F(LastRunFiles, AnOpenFolderIsSearchedThroughItsDescriptorAndALinkIsNamedNotChosen) {
  namespace fs = std::filesystem;
  const std::string batch = dir_.path() + "Batch/";
  const std::string other = dir_.path() + "other/";
  fs::create_directories(batch);
  fs::create_directories(other);
  std::ofstream(batch + "C1_20240309_090000.csv") << "rows";
  fs::last_write_time(batch + "C1_20240309_090000.csv", base_);
  std::ofstream(other + "secret") << "not a batch file";
  ASSERT_EQ(::symlink((other + "secret").c_str(), (batch + "C1_20240309_100000.csv").c_str()), 0);
  std::ofstream(other + "C1_20240310_000000.csv") << "elsewhere";
  TFileHandle folder(::open(batch.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(folder.Valid());
  fs::rename(batch, dir_.path() + "moved");
  fs::create_directory_symlink(other, dir_.path() + "Batch");

  const TLastRunFiles found = FindLastRunFiles(folder.Get(), "[CLIENTID]_[DATE]_[TIME]", "C1", "", ".csv");
  EXPECT_EQ(found.Names, std::vector<std::string>{"C1_20240309_090000.csv"});
  EXPECT_EQ(found.Links, std::vector<std::string>{"C1_20240309_100000.csv"});
}

TEST_F(LastRunFiles, MissingFolderFindsNothing) {
  EXPECT_TRUE(FindLastRunFiles(dir_.path() + "none", "[CLIENTID]", "C1", "", ".csv").empty());
}

}  // namespace
}  // namespace norvo
