// The feeds of a file without their own feedid (every file written before it, a feed copied in a
// text editor, a value of another form) are given one once, written into the file by the first
// program that reads it, so that a hand edit afterwards leaves each feed who it was.
#include "config/feed_identities.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/atomic_file.h"
#include "connector/config_file.h"
#include "connector/config_save.h"
#include "foundation/ansi_codepage.h"
#include "testsupport/config_without_ids.h"
#include "testsupport/log_capture.h"
#include "testsupport/temp_dir.h"

namespace norvo {
namespace {

using testing::WithoutAddedFeedIds;
using testing::WithoutFeedIds;

const std::string kKnownId = "0123456789abcdef0123456789abcdef";

void WriteBytes(const std::string& APath, const std::string& ABytes) {
  std::ofstream(APath, std::ios::binary | std::ios::trunc) << ABytes;
}

std::vector<std::string> Identities(const TConfig& AConfig) {
  std::vector<std::string> ids;
  for (const auto& feed : AConfig.Feeds) ids.push_back(feed->Identity);
  return ids;
}

// An inventory feed of the store entry AEntry.
TFeedConfig& AddStock(TConfig& AConfig, const std::string& ADescription, const std::string& AEntry) {
  TFeedConfig& feed = AConfig.AddFeed();
  feed.Description = ADescription;
  feed.Tablename = "Inventory";
  feed.ScanInterval = 60;
  feed.ClientIDs.Add(AEntry);
  return feed;
}

struct stat StatOf(const std::string& APath) {
  struct stat st {};
  EXPECT_EQ(::stat(APath.c_str(), &st), 0) << APath;
  return st;
}

class FeedIdentitiesTest : public ::testing::Test {
 protected:
  // A file as versions before feedid wrote it, with what hand edits add: a comment, a feed on one
  // line of its own, a description in the ANSI code page (é as the byte E9).
  std::string OldFile() const {
    TConfig config;
    AddStock(config, "Stock", "1.1=C1");
    AddStock(config, "Caf\xC3\xA9", "1.2=C2");
    std::string text = WithoutFeedIds(Utf8ToAnsi(config.SaveToXML()));
    text.insert(0, "<!-- kept by hand -->\r\n");
    text.insert(text.find("  </feeds>"),
                "    <feed description=\"Hand\" tablename=\"Inventory\" scaninterval=\"5\"/>\r\n");
    return text;
  }
  // A file of one feed, with kKnownId.
  static std::string KnownFile() {
    TConfig config;
    AddStock(config, "Stock", "1.1=C1").Identity = kKnownId;
    return config.SaveToXML();
  }
  // That file with the feed's block copied above it in a text editor, the copy's store entry
  // changed to 1.2=C2.
  static std::string FileWithPastedCopy() {
    const std::string text = KnownFile();
    const std::size_t begin = text.find("    <feed ");
    const std::size_t end = text.find("    </feed>") + 13;
    std::string copy = text.substr(begin, end - begin);
    copy.replace(copy.find("1.1=C1"), 6, "1.2=C2");
    return text.substr(0, begin) + copy + text.substr(begin);
  }

  testing::TempDir dir_;
  std::string path_ = dir_.file(ConfigFileName);
};

// The first program that reads a file without feedid writes one for each feed into it and
// changes nothing else (the comment, the layout, the bytes of the ANSI text stay); the next reads
// write nothing, and a hand edit afterwards leaves each feed its identity.
TEST_F(FeedIdentitiesTest, AFileWithoutFeedIdsGetsThemOnceAndNothingElseOfItChanges) {
  const std::string old = OldFile();
  WriteBytes(path_, old);
  TConfig config;
  const TIdentityLoad first = LoadConfigGivingIdentities(path_, config);
  EXPECT_EQ(first.Given, 3);
  EXPECT_TRUE(first.Written);
  EXPECT_TRUE(first.NotWritten.empty());
  EXPECT_EQ(GivenIdentities(config), 0) << "the file holds them now";
  const std::string written = ReadWholeFile(path_);
  EXPECT_EQ(WithoutAddedFeedIds(written), old);
  EXPECT_EQ(ReadWholeFile(path_ + ".bak"), old);
  // Where the attributes stand on lines of their own, feedid does too.
  EXPECT_NE(written.find("      custompluraltag=\"\"\r\n      feedid=\"" + config.Feeds[0].Identity + "\"\r\n      >"),
            std::string::npos)
      << written;
  EXPECT_NE(written.find("scaninterval=\"5\" feedid=\"" + config.Feeds[2].Identity + "\"/>"), std::string::npos);
  const std::vector<std::string> ids = Identities(config);
  TConfig reader;
  reader.LoadFromFile(path_);
  EXPECT_EQ(Identities(reader), ids);
  EXPECT_EQ(GivenIdentities(reader), 0);

  // Read again (the service at every tick): nothing is written.
  const struct stat before = StatOf(path_);
  TConfig again;
  const TIdentityLoad second = LoadConfigGivingIdentities(path_, again);
  EXPECT_EQ(second.Given, 0);
  EXPECT_FALSE(second.Written);
  EXPECT_EQ(Identities(again), ids);
  const struct stat after = StatOf(path_);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

  // A hand edit of a feed's interval: the feed is the same feed.
  std::string edited = written;
  edited.replace(edited.find("scaninterval=\"60\""), 17, "scaninterval=\"90\"");
  WriteBytes(path_, edited);
  TConfig afterEdit;
  EXPECT_EQ(LoadConfigGivingIdentities(path_, afterEdit).Given, 0);
  EXPECT_EQ(afterEdit.Feeds[0].ScanInterval, 90);
  EXPECT_EQ(Identities(afterEdit), ids);
}

// A feedid of another form has its value replaced; one that a copy pasted in a text editor
// repeats stays with the feed the program knew under it (the copy is given another), and, for a
// program that never read the file before, with the first of them.
TEST_F(FeedIdentitiesTest, ARepeatedFeedIdStaysWithTheKnownFeedAndTheCopyIsGivenAnother) {
  struct Case {
    const char* Name;
    bool Known;        // the program had read the file before the copy was pasted
    int KeepsIt;       // the feed that keeps kKnownId afterwards
  };
  for (const Case& c : {Case{"known", true, 1}, Case{"never read before", false, 0}}) {
    SCOPED_TRACE(c.Name);
    TConfig config;
    if (c.Known) {
      WriteBytes(path_, KnownFile());
      LoadConfigGivingIdentities(path_, config);
      ASSERT_EQ(Identities(config), std::vector<std::string>{kKnownId});
    }
    WriteBytes(path_, FileWithPastedCopy());
    const TIdentityLoad load = LoadConfigGivingIdentities(path_, config);
    EXPECT_EQ(load.Given, 1);
    EXPECT_TRUE(load.Written);
    ASSERT_EQ(config.Feeds.Count(), 2);
    EXPECT_EQ(config.Feeds[c.KeepsIt].Identity, kKnownId);
    EXPECT_EQ(config.Feeds[c.KeepsIt].ClientIDs.DelimitedText(), c.Known ? "1.1=C1" : "1.2=C2");
    EXPECT_NE(config.Feeds[1 - c.KeepsIt].Identity, kKnownId);
    EXPECT_TRUE(IsFeedIdentity(config.Feeds[1 - c.KeepsIt].Identity));
    TConfig reader;
    reader.LoadFromFile(path_);
    EXPECT_EQ(Identities(reader), Identities(config));
    EXPECT_EQ(GivenIdentities(reader), 0);
    // Only the value of the copy's feedid changed.
    std::string expected = FileWithPastedCopy();
    const std::size_t at = c.KeepsIt == 1 ? expected.find(kKnownId) : expected.rfind(kKnownId);
    expected.replace(at, kKnownId.size(), config.Feeds[1 - c.KeepsIt].Identity);
    EXPECT_EQ(ReadWholeFile(path_), expected);
  }
  // A value of another form, in any length: replaced; its log line holds its start only.
  testing::LogCapture log("FeedIdentitiesOtherForm");
  const std::string huge(1 << 20, 'x');
  std::string text = FileWithPastedCopy();
  text.replace(text.find(kKnownId), kKnownId.size(), huge);
  WriteBytes(path_, text);
  TConfig config;
  EXPECT_EQ(LoadConfigGivingIdentities(path_, config).Given, 1);
  EXPECT_EQ(config.Feeds[1].Identity, kKnownId);
  std::string expected = text;
  expected.replace(expected.find(huge), huge.size(), config.Feeds[0].Identity);
  EXPECT_EQ(ReadWholeFile(path_), expected);
  const std::string logged = log.Text();
  EXPECT_LT(logged.size(), 4096u) << logged.substr(0, 4096);
  EXPECT_NE(logged.find("feedid \"" + std::string(64, 'x') + " [cut: 1048576 bytes in all]\" is not 32 hexadecimal "
                        "digits; this feed is given feedid \"" + config.Feeds[0].Identity + "\""),
            std::string::npos)
      << logged;
}

// A file that cannot be written (here: its lock cannot be taken) still loads, with the identities
// every reader of the file gives its feeds, and says why they are not in the file; the program
// that can write it later writes the same ones.
TEST_F(FeedIdentitiesTest, AFileThatCannotTakeTheFeedIdsStillLoadsWithTheOnesEveryReaderGives) {
  testing::LogCapture log("FeedIdentitiesNotWritten");
  const std::string old = OldFile();
  WriteBytes(path_, old);
  std::filesystem::create_directory(ConfigLockPath(path_));
  TConfig config;
  const TIdentityLoad load = LoadConfigGivingIdentities(path_, config, true, 200);
  EXPECT_EQ(load.Given, 3);
  EXPECT_FALSE(load.Written);
  EXPECT_NE(load.NotWritten.find(ConfigLockPath(path_)), std::string::npos) << load.NotWritten;
  EXPECT_EQ(GivenIdentities(config), 3) << "the file does not hold them";
  EXPECT_EQ(ReadWholeFile(path_), old);
  EXPECT_NE(log.Text().find("The feedid given to feeds cannot be written to \"" + path_ + "\": "), std::string::npos)
      << log.Text();
  // Not asked to write: nothing is tried, nothing said.
  TConfig quiet;
  EXPECT_TRUE(LoadConfigGivingIdentities(path_, quiet, false).NotWritten.empty());
  EXPECT_EQ(Identities(quiet), Identities(config));

  std::filesystem::remove(ConfigLockPath(path_));
  TConfig writer;
  EXPECT_TRUE(LoadConfigGivingIdentities(path_, writer).Written);
  EXPECT_EQ(Identities(writer), Identities(config));
}

// What the text edit cannot follow (a document type declaration, text among the feeds) is written
// as a save writes the whole file, with the same identities.
TEST_F(FeedIdentitiesTest, AFileTheEditCannotFollowIsWrittenWhole) {
  const std::string old = OldFile();
  const std::string texts[] = {
      "<!DOCTYPE config>\r\n" + old.substr(old.find("<config")),
      std::string(old).insert(old.find("    <feed "), "text read as a feed\r\n"),
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 40));
    WriteBytes(path_, text);
    TConfig read;
    read.LoadFromFile(path_);
    EXPECT_FALSE(WithGivenIdentities(text, read).has_value());
    TConfig config;
    EXPECT_TRUE(LoadConfigGivingIdentities(path_, config).Written);
    TConfig reader;
    reader.LoadFromFile(path_);
    EXPECT_EQ(Identities(reader), Identities(config));
    EXPECT_TRUE(reader.SameSettings(read));
    EXPECT_EQ(GivenIdentities(reader), 0);
  }
}

// Two programs read an old file with a pasted copy at once, one having known the feed under its
// feedid, the other never having read the file: whichever writes first, both end with the
// identities the file holds, one for each feed.
TEST_F(FeedIdentitiesTest, TwoProgramsReadingTheSameOldFileAtOnceEndWithOneIdentityPerFeed) {
  const std::string known = KnownFile();
  std::string both = FileWithPastedCopy();
  both.insert(both.find("  </feeds>"), "    <feed description=\"Old\" tablename=\"Customer\"/>\r\n");
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    const bool childKnows = round % 2 == 1;
    TConfig mine;
    if (!childKnows) {
      WriteBytes(path_, known);
      LoadConfigGivingIdentities(path_, mine);
    }
    WriteBytes(path_, both);
    int go[2], result[2];
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(result), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      TConfig theirs;
      if (childKnows) theirs.LoadFromText(known);
      char c = 0;
      if (::read(go[0], &c, 1) != 1) ::_exit(2);
      std::string ids;
      try {
        LoadConfigGivingIdentities(path_, theirs);
        for (const std::string& id : Identities(theirs)) ids += id + ";";
      } catch (...) {
        ::_exit(3);
      }
      ::_exit(::write(result[1], ids.data(), ids.size()) == static_cast<ssize_t>(ids.size()) ? 0 : 4);
    }
    ASSERT_EQ(::write(go[1], "g", 1), 1);
    LoadConfigGivingIdentities(path_, mine);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ::close(result[1]);
    std::string theirs;
    char buffer[512];
    for (ssize_t n; (n = ::read(result[0], buffer, sizeof buffer)) > 0;) theirs.append(buffer, static_cast<std::size_t>(n));
    for (int fd : {go[0], go[1], result[0]}) ::close(fd);
    std::string ours;
    for (const std::string& id : Identities(mine)) ours += id + ";";
    EXPECT_EQ(theirs, ours);
    TConfig file;
    file.LoadFromFile(path_);
    EXPECT_EQ(GivenIdentities(file), 0);
    EXPECT_EQ(Identities(file), Identities(mine));
  }
}

}  // namespace
}  // namespace norvo
