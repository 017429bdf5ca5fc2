// A new configuration starts with one set of values, whether there was no file or the user chose
// to replace one that could not be read; a file corrected meanwhile is never replaced: read again,
// or written over with the window's changes.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "connector/config_model.h"
#include "support/window_test.h"
#include "testsupport/server_process.h"

namespace norvo {
namespace {

using testing::Screenshot;

class NewConfigurationTest : public testing::WindowTest {};

TEST_F(NewConfigurationTest, BothRoadsStartWithTheValuesAFileWithoutThemIsReadWith) {
  for (const bool unreadable : {false, true}) {
    SCOPED_TRACE(unreadable ? "after an unreadable file" : "without a file");
    std::filesystem::remove(configPath_);
    std::filesystem::remove(configPath_ + ".unreadable");
    if (unreadable) std::ofstream(configPath_) << "<config><feeds><feed";
    boxes_.Clear();
    Open();
    EXPECT_EQ(boxes_.Texts().size(), unreadable ? 1u : 0u);
    ShowTab(w().pcPages, w().pgAdvanced);
    EXPECT_EQ(w().spnLoggingLevel->value(), 9);
    EXPECT_EQ(w().edtDBConnectDelay->text(), "120");
    EXPECT_EQ(w().edtSleepBegin->text(), "");
    EXPECT_EQ(w().edtSleepEnd->text(), "");
    if (unreadable) Screenshot(&w(), "new_configuration_after_unreadable_file");
    boxes_.Answer(QMessageBox::Yes);
    Click(w().btnSave);
    auto saved = Saved();
    EXPECT_EQ(saved->LogLevel, 9);
    EXPECT_EQ(saved->OracleDelay, 120);
    EXPECT_EQ(saved->SleepBegin, -1);
    EXPECT_EQ(saved->SleepEnd, -1);
    EXPECT_EQ(saved->Feeds.Count(), 0);
    EXPECT_EQ(std::filesystem::exists(configPath_ + ".unreadable"), unreadable);
    window_.reset();
  }
}

// A file broken near its start is reported where the reader stopped, with what it expected, and
// the step that mends it: the file and the line to correct, not a value that was never named.
TEST_F(NewConfigurationTest, AnUnreadableFileIsReportedAtTheLineWhereTheReaderStopped) {
  TConfig config;
  for (int i = 0; i < 12; ++i) {
    TFeedConfig& f = config.AddFeed();
    f.Description = "Stock " + std::to_string(i);
    f.Tablename = "Inventory";
  }
  WriteConfig(config);
  // A description typed into the file with quotes of its own.
  std::string text = testing::ReadWholeFile(configPath_);
  const auto at = text.find("description=\"Stock 0\"");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, std::string("description=\"Stock 0\"").size(), "description=\"Stock \"A\" items\"");
  const int line = static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(at), '\n')) + 1;
  ASSERT_GT(std::count(text.begin(), text.end(), '\n'), 500);
  std::ofstream(configPath_, std::ios::binary | std::ios::trunc) << text;

  boxes_.Answer(QMessageBox::Ok, "unreadable_file_line_message");
  Open();
  ASSERT_EQ(boxes_.Texts().size(), 1u);
  const std::string message = boxes_.Last();
  EXPECT_NE(message.find("the reader stopped at line " + std::to_string(line) + ", column"), std::string::npos)
      << message;
  EXPECT_NE(message.find("(description=\"Stock \"A\" items\")"), std::string::npos) << message;
  EXPECT_NE(message.find("it expected"), std::string::npos) << message;
  EXPECT_EQ(message.find("Extra content"), std::string::npos) << message;
  EXPECT_EQ(message.find("value named above"), std::string::npos) << message;
  EXPECT_NE(message.find("open \"" + configPath_ + "\" in a text editor and correct it at line " +
                         std::to_string(line)),
            std::string::npos)
      << message;
}

TEST_F(NewConfigurationTest, AFileCorrectedBeforeTheUserAgreedIsReadAgainNotReplaced) {
  std::ofstream(configPath_) << "<config><feeds><feed";
  Open();
  ASSERT_EQ(boxes_.Texts().size(), 1u);
  // Corrected in a text editor while the window is open.
  TConfig corrected;
  corrected.LogLevel = 4;
  corrected.OracleDelay = 45;
  TFeedConfig& f = corrected.AddFeed();
  f.Description = "Corrected";
  f.Tablename = "Inventory";
  WriteConfig(corrected);
  const std::string written = testing::ReadWholeFile(configPath_);
  boxes_.Clear();
  boxes_.Answer(QMessageBox::Ok, "corrected_file_read_again_message");
  Click(w().btnSave);
  ASSERT_EQ(boxes_.Texts().size(), 1u);
  EXPECT_NE(boxes_.Texts()[0].find("can be read now"), std::string::npos) << boxes_.Texts()[0];
  EXPECT_EQ(testing::ReadWholeFile(configPath_), written);
  EXPECT_FALSE(std::filesystem::exists(configPath_ + ".unreadable"));
  ASSERT_EQ(w().grdFeeds->rowCount(), 1);
  EXPECT_EQ(w().grdFeeds->item(0, 0)->text(), "Corrected");
  EXPECT_EQ(w().spnLoggingLevel->value(), 4);
  EXPECT_EQ(w().edtDBConnectDelay->text(), "45");
  EXPECT_FALSE(w().ConfigModified);
  Screenshot(&w(), "corrected_file_read_again");
  // From now on it is written as any readable file is, without the question.
  ClickFeed(0);
  Type(w().edtDescription, "Corrected twice");
  Click(w().btnSaveFeedEdits);
  boxes_.Clear();
  Click(w().btnSave);
  EXPECT_TRUE(boxes_.Texts().empty()) << boxes_.Last();
  auto saved = Saved();
  ASSERT_EQ(saved->Feeds.Count(), 1);
  EXPECT_EQ(saved->Feeds[0].Description, "Corrected twice");
  EXPECT_EQ(saved->LogLevel, 4);
}

// The window's work is never dropped: a file corrected while the window holds changes takes them
// as another window's save would, its own feeds and settings kept, a setting both changed asked
// about. Written with "Write Config To Disk" or with "Run Immediately" on a feed added meanwhile.
TEST_F(NewConfigurationTest, AFileCorrectedWhileTheWindowHeldChangesTakesThemOverIt) {
  for (const bool runImmediately : {false, true}) {
    SCOPED_TRACE(runImmediately ? "Run Immediately" : "Write Config To Disk");
    std::filesystem::remove(configPath_);
    std::ofstream(configPath_) << "<config><feeds><feed";
    boxes_.Clear();
    Open();
    ASSERT_EQ(boxes_.Texts().size(), 1u);
    Click(w().btnAddFeed);
    Type(w().edtDescription, "Added");
    Click(w().btnSaveFeedEdits);
    w().spnLoggingLevel->setValue(6);
    // Corrected in a text editor while the window is open.
    TConfig corrected;
    corrected.LogLevel = 4;
    corrected.OracleDelay = 45;
    TFeedConfig& f = corrected.AddFeed();
    f.Description = "Corrected";
    f.Tablename = "Inventory";
    WriteConfig(corrected);
    boxes_.Clear();
    boxes_.Answer(QMessageBox::Yes, runImmediately ? "" : "corrected_file_setting_question");
    if (runImmediately) {
      ShowTab(w().pcFeedConfig, w().pgSchedule);
      Click(w().btnRunImmediately);
    } else {
      Click(w().btnSave);
    }
    ASSERT_GE(boxes_.Texts().size(), 1u);
    EXPECT_NE(boxes_.Texts()[0].find("\"Logging level\" was changed in this window to \"6\""), std::string::npos)
        << boxes_.Texts()[0];
    for (const std::string& text : boxes_.Texts()) EXPECT_EQ(text.find("were not kept"), std::string::npos) << text;
    auto saved = Saved();
    std::vector<std::string> names;
    for (const auto& feed : saved->Feeds) names.push_back(feed->Description);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Added", "Corrected"}));
    EXPECT_EQ(saved->LogLevel, 6);
    EXPECT_EQ(saved->OracleDelay, 45);
    EXPECT_FALSE(std::filesystem::exists(configPath_ + ".unreadable"));
    for (const auto& feed : saved->Feeds) EXPECT_EQ(feed->RunImmediate, runImmediately && feed->Description == "Added");
    EXPECT_EQ(w().grdFeeds->rowCount(), 2);
    EXPECT_EQ(w().edtDBConnectDelay->text(), "45");
    if (!runImmediately) {
      EXPECT_NE(w().lblStatus->text().toStdString().find("corrected after the window opened"), std::string::npos)
          << w().lblStatus->text().toStdString();
      Screenshot(&w(), "corrected_file_window_changes_written_over_it");
    }
    window_.reset();
  }
}

}  // namespace
}  // namespace norvo
