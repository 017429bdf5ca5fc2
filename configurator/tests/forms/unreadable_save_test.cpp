// A configuration file that cannot be read when the window writes (broken by a hand edit after the
// window read it, or a link another user put in its place) is replaced only as at start-up: the
// user is asked, naming the name the file is kept under, "No" writes nothing, and "Yes" keeps it
// (a regular file copied, a link moved aside) before the window's configuration is written.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "connector/config_model.h"
#include "foundation/service_account.h"
#include "support/window_test.h"
#include "testsupport/as_user.h"
#include "testsupport/server_process.h"

namespace norvo {
namespace {

using testing::Screenshot;

class UnreadableSaveTest : public testing::WindowTest {
 protected:
  // The window reads feed "A", and the user changes it and applies the change.
  void OpenAndEdit() {
    WriteInventoryFeeds({"A"});
    Open();
    ClickFeed(0);
    Type(w().edtDescription, "A changed");
    Click(w().btnSaveFeedEdits);
    ASSERT_TRUE(w().ConfigModified);
  }
  // A hand edit adds the feed "Hand" to the file with a quote missing: the file no longer reads.
  // The line of the typo (the reader stops at or just after it).
  int BreakByHand() {
    auto config = Saved();
    TFeedConfig& f = config->AddFeed();
    f.Description = "Hand";
    f.Tablename = "Inventory";
    handFile_ = config->SaveToXML();
    const auto at = handFile_.find("description=\"Hand\"");
    handFile_.erase(at + std::string("description=\"Hand").size(), 1);
    std::ofstream(configPath_, std::ios::binary | std::ios::trunc) << handFile_;
    return static_cast<int>(std::count(handFile_.begin(), handFile_.begin() + static_cast<long>(at), '\n')) + 1;
  }
  std::vector<std::string> SavedFeeds() const {
    std::vector<std::string> names;
    const auto saved = Saved();
    for (const auto& feed : saved->Feeds) names.push_back(feed->Description);
    std::sort(names.begin(), names.end());
    return names;
  }
  QString Status() { return w().lblStatus->text(); }
  std::string handFile_;
};

// "No" writes nothing and keeps the window's changes; "Yes" keeps the file under the name the
// question gave and writes the window's configuration.
TEST_F(UnreadableSaveTest, ASaveOverAFileBrokenSinceTheWindowReadItAsksFirst) {
  OpenAndEdit();
  const int line = BreakByHand();
  boxes_.Clear();
  boxes_.Answer(QMessageBox::No, "unreadable_at_save_question");
  Click(w().btnSave);
  ASSERT_EQ(boxes_.Texts().size(), 1u);
  const std::string question = boxes_.Texts()[0];
  for (const std::string& part :
       {"\"" + configPath_ + "\" was changed after the window read it and cannot be read now",
        std::string("Configuration file \"") + configPath_ + "\"",
        "Write this window's configuration? The unreadable file is kept as \"" + configPath_ + ".unreadable\".",
        "\"No\" writes nothing and keeps this window's changes; to keep what the file holds, open \"" + configPath_ +
            "\" in a text editor and correct it at line "})
    EXPECT_NE(question.find(part), std::string::npos) << part << " in " << question;
  // The reader stops at the typo or on the line after it.
  EXPECT_TRUE(question.find("correct it at line " + std::to_string(line) + " ") != std::string::npos ||
              question.find("correct it at line " + std::to_string(line + 1) + " ") != std::string::npos)
      << line << " in " << question;
  EXPECT_EQ(testing::ReadWholeFile(configPath_), handFile_);
  EXPECT_FALSE(std::filesystem::exists(configPath_ + ".unreadable"));
  EXPECT_TRUE(Status().startsWith("Nothing was written")) << Status().toStdString();
  EXPECT_TRUE(w().ConfigModified);
  EXPECT_EQ(w().Config().Feeds[0].Description, "A changed");
  Screenshot(&w(), "unreadable_at_save_nothing_written");

  boxes_.Clear();
  boxes_.Answer(QMessageBox::Yes);
  Click(w().btnSave);
  EXPECT_EQ(boxes_.Texts().size(), 1u) << boxes_.Last();
  EXPECT_EQ(testing::ReadWholeFile(configPath_ + ".unreadable"), handFile_);
  EXPECT_EQ(SavedFeeds(), std::vector<std::string>{"A changed"});
  EXPECT_FALSE(w().ConfigModified);
  EXPECT_TRUE(Status().contains(QString::fromStdString("kept as \"" + configPath_ + ".unreadable\"")))
      << Status().toStdString();
  Screenshot(&w(), "unreadable_at_save_written");
}

// What happens to the file while the question is up: the name the question gave taken, the file
// corrected (written over as another window's save: its feed stays), or gone.
TEST_F(UnreadableSaveTest, TheFileAsItIsWhenTheUserAgreesIsWhatCounts) {
  struct Case {
    const char* name;
    bool nameTaken;  // ".unreadable" was there before the question
    std::function<void()> meanwhile;
    std::vector<std::string> feeds;  // what the file holds afterwards
    const char* kept;                // the name the file is kept under; "" for none
  };
  const Case cases[] = {
      {"the first name taken", true, [] {}, {"A changed"}, ".unreadable1"},
      {"corrected", false,
       [this] {
         std::string text = handFile_;
         text.insert(text.find("description=\"Hand") + std::string("description=\"Hand").size(), "\"");
         std::ofstream(configPath_, std::ios::binary | std::ios::trunc) << text;
       },
       {"A changed", "Hand"}, ""},
      {"gone", false, [this] { std::filesystem::remove(configPath_); }, {"A changed"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenAndEdit();
    BreakByHand();
    if (c.nameTaken) std::ofstream(configPath_ + ".unreadable") << "kept earlier";
    boxes_.Clear();
    boxes_.AnswerAfter(c.meanwhile, QMessageBox::Yes);
    Click(w().btnSave);
    ASSERT_EQ(boxes_.Texts().size(), 1u) << boxes_.Last();
    const std::string keptAs = configPath_ + (c.nameTaken ? ".unreadable1" : ".unreadable");
    EXPECT_NE(boxes_.Texts()[0].find("kept as \"" + keptAs + "\""), std::string::npos) << boxes_.Texts()[0];
    EXPECT_EQ(SavedFeeds(), c.feeds);
    EXPECT_FALSE(w().ConfigModified);
    if (*c.kept) {
      EXPECT_EQ(testing::ReadWholeFile(configPath_ + c.kept), handFile_);
      EXPECT_EQ(testing::ReadWholeFile(configPath_ + ".unreadable"), "kept earlier");
      EXPECT_TRUE(Status().contains(QString::fromStdString(configPath_ + c.kept))) << Status().toStdString();
    } else {
      EXPECT_FALSE(std::filesystem::exists(configPath_ + ".unreadable"));
      EXPECT_FALSE(Status().contains("kept as")) << Status().toStdString();
    }
    window_.reset();
    for (const char* name : {"", ".unreadable", ".unreadable1", ".bak"}) std::filesystem::remove(configPath_ + name);
  }
}

// Root keeps the file in the service's folder as the service's, as every file root makes there; a
// link the service's user put in its place is moved aside itself, never copied; in root's own
// folder the copy stays root's. At start-up and at a save alike.
TEST_F(UnreadableSaveTest, TheKeptFileInTheServicesFolderIsTheServices) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root and a second system user";
  EnsureServiceAccount();
  const uid_t uid = getpwnam(ServiceAccountName)->pw_uid;
  const gid_t gid = *ServiceGroupId();
  ASSERT_EQ(chmod(dir_.path().c_str(), 0711), 0);
  testing::TempDir outside;
  const std::string secret = outside.file("secret");
  std::ofstream(secret) << "root:$6$secret:19000:0:99999:7:::\n";
  ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
  struct Case {
    const char* name;
    bool servicesFolder;
    bool link;     // a link the service's user made to a file of root's; else a hand edit's typo
    bool atStart;  // unreadable when the window opened; else broken after it read the file
  };
  for (const Case& c : {Case{"service's folder, at a save", true, false, false},
                        Case{"service's folder, at start-up", true, false, true},
                        Case{"service's folder, a link at a save", true, true, false},
                        Case{"root's folder, at a save", false, false, false}}) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(appDir_);
    std::filesystem::create_directories(appDir_);
    if (c.servicesFolder) {
      ASSERT_EQ(chown(appDir_.c_str(), uid, gid), 0);
      ASSERT_EQ(chmod(appDir_.c_str(), 02770), 0);
    }
    auto breakFile = [&] {
      if (!c.link) return BreakByHand();
      const std::string& path = configPath_;
      EXPECT_TRUE(testing::RunAsUser(uid, gid, [&] {
        return unlink(path.c_str()) == 0 && symlink(secret.c_str(), path.c_str()) == 0;
      }));
      return 0;
    };
    if (c.atStart) {
      WriteInventoryFeeds({"A"});
      breakFile();
      boxes_.Clear();
      Open();
    } else {
      OpenAndEdit();
      breakFile();
    }
    struct stat before {};
    ASSERT_EQ(stat(configPath_.c_str(), &before), 0);
    boxes_.Clear();
    boxes_.Answer(QMessageBox::Yes);
    Click(w().btnSave);
    ASSERT_FALSE(boxes_.Texts().empty());
    EXPECT_NE(boxes_.Last().find("kept as \"" + configPath_ + ".unreadable\""), std::string::npos) << boxes_.Last();
    const std::string kept = configPath_ + ".unreadable";
    struct stat st {};
    ASSERT_EQ(lstat(kept.c_str(), &st), 0);
    if (c.link) {
      EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link itself is kept";
      EXPECT_EQ(std::filesystem::read_symlink(kept).string(), secret);
      for (const auto& entry : std::filesystem::directory_iterator(appDir_)) {
        if (lstat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        EXPECT_EQ(testing::ReadWholeFile(entry.path()).find("$6$secret"), std::string::npos)
            << entry.path() << " is a copy of root's file";
      }
    } else {
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(testing::ReadWholeFile(kept), handFile_);
      EXPECT_EQ(st.st_uid, c.servicesFolder ? uid : 0u);
      EXPECT_EQ(st.st_gid, c.servicesFolder ? gid : 0u);
      EXPECT_EQ(st.st_mode & 07777, before.st_mode & 07777);
      EXPECT_EQ(before.st_mode & 07777, c.servicesFolder ? 0660u : 0600u) << "the configuration's own mode";
    }
    window_.reset();
  }
}

}  // namespace
}  // namespace norvo
