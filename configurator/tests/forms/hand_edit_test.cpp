// A configuration file written before feedid, edited in a text editor while the window is open:
// the window gives its feeds their feedid in the file when it opens it, so the feed edited by hand
// is still the feed the window knows.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "connector/config_save.h"
#include "support/window_test.h"
#include "testsupport/config_without_ids.h"
#include "testsupport/server_process.h"

namespace norvo {
namespace {

using testing::ReadWholeFile;
using testing::Screenshot;

class HandEditTest : public testing::WindowTest {
 protected:
  // "Stock" and "Customers", every 60 minutes, as a file written before feedid (with a comment
  // written by hand).
  void SetUp() override {
    TConfig config;
    for (const char* name : {"Stock", "Customers"}) {
      TFeedConfig& f = config.AddFeed();
      f.Description = name;
      f.Tablename = name == std::string("Stock") ? "Inventory" : "Customer";
      f.ScanInterval = 60;
    }
    old_ = "<!-- the shop's feeds -->\r\n" + testing::WithoutFeedIds(config.SaveToXML());
    Write(old_);
  }
  void Write(const std::string& AText) const {
    std::ofstream(configPath_, std::ios::binary | std::ios::trunc) << AText;
  }
  // The interval of the feed described ADescription changed by hand to AMinutes.
  void EditIntervalByHand(const std::string& ADescription, int AMinutes) const {
    std::string text = ReadWholeFile(configPath_);
    const std::size_t at = text.find("scaninterval=\"60\"", text.find("description=\"" + ADescription + "\""));
    text.replace(at, 17, "scaninterval=\"" + std::to_string(AMinutes) + "\"");
    Write(text);
  }

  std::string old_;
};

// The window edits a feed whose interval an admin changed by hand meanwhile: the save asks which
// version of the feed to write, as for any feed both changed (never that it was deleted), and the
// file holds the feed once either way. A hand edit of another feed merges without a question.
TEST_F(HandEditTest, AFeedChangedByHandIsTheFeedTheWindowEditsAndIsWrittenOnce) {
  struct Case {
    const char* Name;
    std::string EditedByHand;
    QMessageBox::StandardButton Answer;  // NoButton: no question
    int StockInterval, CustomersInterval;
  };
  const Case cases[] = {
      {"the same feed, keep this window's", "Stock", QMessageBox::Yes, 60, 60},
      {"the same feed, keep the file's", "Stock", QMessageBox::No, 90, 60},
      {"another feed", "Customers", QMessageBox::NoButton, 60, 90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    SetUp();
    Open();
    EditIntervalByHand(c.EditedByHand, 90);
    ClickFeed(0);
    Type(w().edtDescription, "Stock renamed");
    Click(w().btnSaveFeedEdits);
    boxes_.Clear();
    if (c.Answer != QMessageBox::NoButton)
      boxes_.Answer(c.Answer, c.Answer == QMessageBox::Yes ? "hand_edit_question_same_feed" : "");
    Click(w().btnSave);
    if (c.Answer == QMessageBox::NoButton) {
      EXPECT_TRUE(boxes_.Texts().empty()) << boxes_.Last();
    } else {
      ASSERT_EQ(boxes_.Texts().size(), 1u);
      EXPECT_NE(boxes_.Last().find("The feed \"Stock renamed\" was changed in this window, and since this window read the "
                                   "file another program (or another configurator window) changed it too"),
                std::string::npos)
          << boxes_.Last();
      EXPECT_EQ(boxes_.Last().find("deleted"), std::string::npos) << boxes_.Last();
    }
    auto saved = Saved();
    ASSERT_EQ(saved->Feeds.Count(), 2);
    EXPECT_EQ(saved->Feeds[0].Description, c.Answer == QMessageBox::No ? "Stock" : "Stock renamed");
    EXPECT_EQ(saved->Feeds[0].ScanInterval, c.StockInterval);
    EXPECT_EQ(saved->Feeds[1].Description, "Customers");
    EXPECT_EQ(saved->Feeds[1].ScanInterval, c.CustomersInterval);
    EXPECT_EQ(w().grdFeeds->rowCount(), 2);
    if (c.Answer == QMessageBox::NoButton) Screenshot(&w(), "hand_edit_other_feed_merged");
    window_.reset();
  }
}

// A window that opens such a file and closes without writing leaves it as it was, with the feedid
// of each feed added (its comment too), and asks nothing.
TEST_F(HandEditTest, AWindowOpenedAndClosedAddsOnlyTheFeedIds) {
  Open();
  EXPECT_TRUE(w().lblStatus->text().isEmpty()) << w().lblStatus->text().toStdString();
  EXPECT_TRUE(w().close());
  EXPECT_TRUE(boxes_.Texts().empty()) << boxes_.Last();
  const std::string file = ReadWholeFile(configPath_);
  EXPECT_EQ(testing::WithoutAddedFeedIds(file), old_);
  auto saved = Saved();
  for (const auto& feed : saved->Feeds) {
    EXPECT_NE(file.find("feedid=\"" + feed->Identity + "\""), std::string::npos) << feed->Description;
    EXPECT_FALSE(feed->IdentityGiven);
  }
}

// A file the window cannot add the feedid to (here: its lock cannot be taken) still opens; the
// status line says what could not be done and what follows from it.
TEST_F(HandEditTest, AFileThatCannotTakeTheFeedIdsOpensAndTheStatusLineSaysSo) {
  std::filesystem::create_directory(ConfigLockPath(configPath_));
  Open();
  EXPECT_EQ(w().grdFeeds->rowCount(), 2);
  const std::string status = w().lblStatus->text().toStdString();
  EXPECT_NE(status.find("2 feeds have no feedid in \"" + configPath_ + "\", and it could not be added: "),
            std::string::npos)
      << status;
  EXPECT_NE(status.find(ConfigLockPath(configPath_)), std::string::npos) << status;
  EXPECT_EQ(ReadWholeFile(configPath_), old_);
  Screenshot(&w(), "hand_edit_feed_ids_not_written");
  EXPECT_TRUE(w().close());
}

}  // namespace
}  // namespace norvo
