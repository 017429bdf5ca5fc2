// Two configurator windows on one file: a save writes only what its window changed, over the file
// as it is now, and asks about a feed or setting that both windows changed.
#include <QSpinBox>

#include "connector/config_model.h"
#include "support/window_test.h"
#include "testsupport/server_process.h"

namespace norvo {
namespace {

using testing::Screenshot;

class TwoWindowsTest : public testing::WindowTest {
 protected:
  void SetUp() override {
    TConfig config;
    config.LogLevel = 3;
    for (const char* name : {"Stock", "Customers"}) {
      TFeedConfig& f = config.AddFeed();
      f.Description = name;
      f.Tablename = name == std::string("Stock") ? "Inventory" : "Customer";
      f.ScanInterval = 60;
    }
    WriteConfig(config);
  }
  // A second window on the same file, opened after the first.
  TfrmNorvoConfig& OpenSecond() {
    second_ = std::make_unique<TfrmNorvoConfig>(appDir_);
    second_->show();
    EXPECT_TRUE(testing::WaitUntil([&] { return second_->Initialised(); }));
    return *second_;
  }
  void Activate(TfrmNorvoConfig& AWindow) {
    AWindow.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&AWindow));
  }
  void ClickFeedOf(TfrmNorvoConfig& AWindow, int r) {
    QTableWidget* grid = AWindow.grdFeeds;
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(r, 0)).center());
    QApplication::processEvents();
  }
  void TypeInterval(TfrmNorvoConfig& AWindow, int AMinutes) {
    ShowTab(AWindow.pcFeedConfig, AWindow.pgSchedule);
    AWindow.spnScanInterval->setFocus();
    AWindow.spnScanInterval->selectAll();
    QTest::keyClicks(AWindow.spnScanInterval, QString::number(AMinutes));
    ShowTab(AWindow.pcFeedConfig, AWindow.pgFlags);
  }
  std::vector<std::string> SavedNames() const {
    std::vector<std::string> names;
    const auto saved = Saved();
    for (const auto& feed : saved->Feeds) names.push_back(feed->Description);
    return names;
  }
  void TearDown() override { second_.reset(); }

  std::unique_ptr<TfrmNorvoConfig> second_;
};

TEST_F(TwoWindowsTest, ASaveKeepsWhatTheOtherWindowWrote) {
  TfrmNorvoConfig& a = Open();
  TfrmNorvoConfig& b = OpenSecond();
  // Window B adds a feed and changes the interval of another, and writes.
  Activate(b);
  Click(b.btnAddFeed);
  Type(b.edtDescription, "Added in B");
  Click(b.btnSaveFeedEdits);
  ClickFeedOf(b, 0);
  TypeInterval(b, 30);
  Click(b.btnSaveFeedEdits);
  Click(b.btnSave);
  ASSERT_EQ(SavedNames(), (std::vector<std::string>{"Stock", "Customers", "Added in B"}));
  // Window A, opened before, changes another feed and the log level, and writes.
  Activate(a);
  ClickFeed(1);
  Type(a.edtDescription, "Customers edited");
  Click(a.btnSaveFeedEdits);
  ShowTab(a.pcPages, a.pgAdvanced);
  a.spnLoggingLevel->setFocus();
  a.spnLoggingLevel->selectAll();
  QTest::keyClicks(a.spnLoggingLevel, "6");
  ShowTab(a.pcPages, a.Feeds);
  Click(a.btnSave);
  EXPECT_TRUE(boxes_.Texts().empty()) << boxes_.Last();
  EXPECT_EQ(SavedNames(), (std::vector<std::string>{"Stock", "Customers edited", "Added in B"}));
  auto saved = Saved();
  EXPECT_EQ(saved->Feeds[0].ScanInterval, 30);
  EXPECT_EQ(saved->LogLevel, 6);
  // Window A shows what it wrote, B's work with it.
  EXPECT_EQ(a.grdFeeds->rowCount(), 3);
  EXPECT_NE(a.lblStatus->text().toStdString().find("another program wrote"), std::string::npos)
      << a.lblStatus->text().toStdString();
  Screenshot(&a, "two_windows_other_windows_feed_kept");
  // B's next save keeps A's work too; closing either asks nothing.
  Activate(b);
  ClickFeedOf(b, 2);
  Type(b.edtDescription, "Added in B, renamed");
  Click(b.btnSaveFeedEdits);
  Click(b.btnSave);
  EXPECT_EQ(SavedNames(), (std::vector<std::string>{"Stock", "Customers edited", "Added in B, renamed"}));
  EXPECT_EQ(Saved()->LogLevel, 6);
  EXPECT_TRUE(b.close());
  EXPECT_TRUE(a.close());
  EXPECT_TRUE(boxes_.Texts().empty()) << boxes_.Last();
}

TEST_F(TwoWindowsTest, AFeedOrSettingBothWindowsChangedIsAskedAboutByName) {
  struct Case {
    const char* name;
    QMessageBox::StandardButton answer;
    std::string description;  // of the second feed in the file afterwards
    int interval;
    int logLevel;
  };
  const std::vector<Case> cases = {
      {"keep this window's", QMessageBox::Yes, "Customers", 15, 7},
      {"keep the file's", QMessageBox::No, "Customers from B", 60, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    TfrmNorvoConfig& a = Open();
    TfrmNorvoConfig& b = OpenSecond();
    Activate(b);
    ClickFeedOf(b, 1);
    Type(b.edtDescription, "Customers from B");
    Click(b.btnSaveFeedEdits);
    b.spnLoggingLevel->setValue(4);
    Click(b.btnSave);
    Activate(a);
    ClickFeed(1);
    TypeInterval(a, 15);
    Click(a.btnSaveFeedEdits);
    a.spnLoggingLevel->setValue(7);
    boxes_.Clear();
    boxes_.Answer(c.answer, std::string("two_windows_question_setting_") + (c.answer == QMessageBox::Yes ? "mine" : "theirs"));
    boxes_.Answer(c.answer, std::string("two_windows_question_feed_") + (c.answer == QMessageBox::Yes ? "mine" : "theirs"));
    Click(a.btnSave);
    ASSERT_EQ(boxes_.Texts().size(), 2u) << boxes_.Last();
    EXPECT_NE(boxes_.Texts()[0].find("\"Logging level\" was changed in this window to \"7\""), std::string::npos)
        << boxes_.Texts()[0];
    EXPECT_NE(boxes_.Texts()[0].find("wrote \"4\""), std::string::npos) << boxes_.Texts()[0];
    EXPECT_NE(boxes_.Texts()[1].find("The feed \"Customers\" was changed in this window"), std::string::npos)
        << boxes_.Texts()[1];
    EXPECT_NE(boxes_.Texts()[1].find("now \"Customers from B\""), std::string::npos) << boxes_.Texts()[1];
    auto saved = Saved();
    ASSERT_EQ(saved->Feeds.Count(), 2);
    EXPECT_EQ(saved->Feeds[1].Description, c.description);
    EXPECT_EQ(saved->Feeds[1].ScanInterval, c.interval);
    EXPECT_EQ(saved->LogLevel, c.logLevel);
    // The window shows what was written.
    EXPECT_EQ(a.edtDescription->text().toStdString(), c.description);
    EXPECT_EQ(a.spnLoggingLevel->value(), c.logLevel);
    second_.reset();
    window_.reset();
  }
  // "Cancel" writes nothing.
  SetUp();
  TfrmNorvoConfig& a = Open();
  TfrmNorvoConfig& b = OpenSecond();
  Activate(b);
  b.spnLoggingLevel->setValue(4);
  Click(b.btnSave);
  const std::string written = testing::ReadWholeFile(configPath_);
  Activate(a);
  a.spnLoggingLevel->setValue(7);
  boxes_.Clear();
  boxes_.Answer(QMessageBox::Cancel);
  Click(a.btnSave);
  ASSERT_EQ(boxes_.Texts().size(), 1u);
  EXPECT_EQ(testing::ReadWholeFile(configPath_), written);
  EXPECT_TRUE(a.ConfigModified);
  EXPECT_NE(a.lblStatus->text().toStdString().find("Nothing was written"), std::string::npos);
}

// Twins: one window edits the first of two look-alike feeds and writes, the other deletes the
// second and writes. Each feed is known by who it is: no question, the edit and the deletion both
// hold.
TEST_F(TwoWindowsTest, LookAlikeFeedsAreToldApartByWhoTheyAre) {
  TConfig config;
  for (const char* name : {"Daily", "Daily", "Weekly"}) {
    TFeedConfig& f = config.AddFeed();
    f.Description = name;
    f.Tablename = "Inventory";
    f.ScanInterval = 60;
  }
  WriteConfig(config);
  TfrmNorvoConfig& a = Open();
  TfrmNorvoConfig& b = OpenSecond();
  Activate(b);
  ClickFeedOf(b, 0);
  TypeInterval(b, 30);
  Click(b.btnSaveFeedEdits);
  Click(b.btnSave);
  Activate(a);
  ClickFeed(1);
  boxes_.Clear();
  boxes_.Answer(QMessageBox::Yes);  // delete the feed "Daily"?
  Click(a.BitBtn1);
  ASSERT_EQ(boxes_.Texts().size(), 1u);
  Click(a.btnSave);
  EXPECT_EQ(boxes_.Texts().size(), 1u) << boxes_.Last();
  auto saved = Saved();
  ASSERT_EQ(saved->Feeds.Count(), 2);
  EXPECT_EQ(saved->Feeds[0].Description, "Daily");
  EXPECT_EQ(saved->Feeds[0].ScanInterval, 30);
  EXPECT_EQ(saved->Feeds[0].Identity, config.Feeds[0].Identity);
  EXPECT_EQ(saved->Feeds[1].Identity, config.Feeds[2].Identity);
  EXPECT_EQ(a.grdFeeds->rowCount(), 2);
  Screenshot(&a, "two_windows_twins_edit_and_deletion_kept");
}

}  // namespace
}  // namespace norvo
