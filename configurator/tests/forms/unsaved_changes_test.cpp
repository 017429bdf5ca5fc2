// What the user typed is never dropped without a question: a store row's client identifier and
// every edit of the Advanced page mark the window changed, leaving the feed or closing asks, and
// "Write Config To Disk" asks about the shown feed's edits before it writes.
#include <functional>

#include "connector/config_model.h"
#include "grid/client_id_panel.h"
#include "support/window_test.h"
#include "testsupport/server_process.h"

namespace norvo {
namespace {

using testing::Screenshot;

class UnsavedChangesTest : public testing::WindowTest {
 protected:
  void WriteTwoFeeds() {
    TConfig config;
    for (const char* name : {"A", "B"}) {
      TFeedConfig& f = config.AddFeed();
      f.Description = name;
      f.Tablename = "Inventory";
    }
    WriteConfig(config);
  }
  TClientIDPanel* StoreRow(int i) { return static_cast<TClientIDPanel*>(w().grdClientIDs->GetPanel(i)); }
  // Types a client identifier into the first store row, as a user does.
  std::string TypeClientID(const QString& id) {
    ShowTab(w().pcFeedConfig, w().pgFeedInventories);
    TClientIDPanel* row = StoreRow(0);
    row->edtClientID->setFocus();
    QTest::keyClicks(row->edtClientID, id);
    return row->StoreKey();
  }
  bool Asked(const std::string& question) const {
    for (const std::string& text : boxes_.Texts())
      if (text == question) return true;
    return false;
  }
};

TEST_F(UnsavedChangesTest, ATypedClientIdentifierIsAskedAboutWhenLeavingTheFeedOrClosing) {
  WriteTwoFeeds();
  Open();
  ASSERT_GT(w().grdClientIDs->PanelCount(), 0);
  ClickFeed(0);
  const std::string key = TypeClientID("C-0001");
  EXPECT_TRUE(w().FeedModified);
  Screenshot(&w(), "client_id_typed");
  boxes_.Answer(QMessageBox::Yes);
  ClickFeed(1);
  EXPECT_TRUE(Asked("Save changes to feed?"));
  EXPECT_EQ(w().Config().Feeds[0].ClientIDs.Values(key), "C-0001");
  // Typed on the second feed and not saved: closing asks, and "No" keeps the window open.
  boxes_.Clear();
  TypeClientID("C-0002");
  boxes_.Answer(QMessageBox::No);
  EXPECT_FALSE(w().close());
  EXPECT_TRUE(Asked("Exit and lose feed changes?"));
  EXPECT_EQ(StoreRow(0)->edtClientID->text(), "C-0002");
}

// "Write Config To Disk" over unapplied feed edits asks first: "Yes" writes them, "No" writes
// the configuration without them and says so, and the edits stay asked about on Close.
TEST_F(UnsavedChangesTest, WriteConfigAsksAboutTheShownFeedsEditsFirst) {
  for (const bool apply : {true, false}) {
    SCOPED_TRACE(apply ? "Yes" : "No");
    WriteTwoFeeds();
    Open();
    ClickFeed(0);
    const std::string key = TypeClientID("C-0001");
    boxes_.Clear();
    boxes_.Answer(apply ? QMessageBox::Yes : QMessageBox::No, apply ? "write_config_asks_about_feed" : "");
    Click(w().btnSave);
    ASSERT_EQ(boxes_.Texts().size(), 1u);
    EXPECT_EQ(boxes_.Texts()[0], "Save changes to feed?");
    EXPECT_EQ(Saved()->Feeds[0].ClientIDs.Values(key), apply ? "C-0001" : "");
    EXPECT_EQ(w().FeedModified, !apply);
    EXPECT_EQ(w().ConfigModified, false);
    const QString status = w().lblStatus->text();
    EXPECT_TRUE(status.startsWith("Configuration written to ")) << status.toStdString();
    EXPECT_EQ(status.contains("not written"), !apply) << status.toStdString();
    if (!apply) Screenshot(&w(), "write_config_without_feed_edits");
    // Closing asks only about what was not written.
    boxes_.Clear();
    if (!apply) boxes_.Answer(QMessageBox::Yes);
    EXPECT_TRUE(w().close());
    EXPECT_EQ(boxes_.Texts(), apply ? std::vector<std::string>{}
                                    : std::vector<std::string>{"Exit and lose feed changes?"});
    window_.reset();
    std::filesystem::remove(configPath_);
  }
}

// Refused feed edits are not written over: the question's "Yes" with a value the editor refuses
// writes nothing.
TEST_F(UnsavedChangesTest, WriteConfigWritesNothingWhenTheFeedEditsAreRefused) {
  WriteTwoFeeds();
  Open();
  ClickFeed(0);
  ShowTab(w().pcFeedConfig, w().pgSchedule);
  w().TimeEdits[1][0]->setFocus();
  QTest::keyClicks(w().TimeEdits[1][0], "25:00");
  const std::string before = testing::ReadWholeFile(configPath_);
  boxes_.Clear();
  boxes_.Answer(QMessageBox::Yes);
  Click(w().btnSave);
  ASSERT_FALSE(boxes_.Texts().empty());
  EXPECT_EQ(boxes_.Texts()[0], "Save changes to feed?");
  EXPECT_EQ(boxes_.Last().rfind("Invalid date time entered", 0), 0u) << boxes_.Last();
  EXPECT_EQ(testing::ReadWholeFile(configPath_), before);
  EXPECT_TRUE(w().FeedModified);
  EXPECT_FALSE(w().lblStatus->text().startsWith("Configuration written"));
}

// Every edit of the Advanced page marks the configuration changed: right after start-up and after
// a "Write Config To Disk", closing asks.
TEST_F(UnsavedChangesTest, EveryAdvancedEditIsAskedAboutOnClose) {
  Open();
  ShowTab(w().pcPages, w().pgAdvanced);
  struct Edit {
    const char* what;
    std::function<void()> act;
  };
  const std::vector<Edit> edits = {
      {"logging level",
       [&] {
         w().spnLoggingLevel->setFocus();
         QTest::keyClick(w().spnLoggingLevel, Qt::Key_Down);
       }},
      {"debug", [&] { Click(w().cbDebug); }},
      {"database host", [&] { Type(w().edtDBHostname, "dbhost"); }},
      {"connect delay", [&] { Type(w().edtDBConnectDelay, "60"); }},
      {"sleep window",
       [&] {
         Type(w().edtSleepBegin, "23:00");
         Type(w().edtSleepEnd, "1:00");
       }},
      {"restart on database issues", [&] { Click(w().cbRestartOnDatabaseIssues); }},
      {"notify on start-up", [&] { Click(w().cbNotifyOnStartup); }},
  };
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.what);
    EXPECT_FALSE(w().ConfigModified);
    e.act();
    EXPECT_TRUE(w().ConfigModified);
    boxes_.Clear();
    boxes_.Answer(QMessageBox::No);
    EXPECT_FALSE(w().close());
    EXPECT_EQ(boxes_.Texts(), std::vector<std::string>{"Exit and lose configuration changes?"});
    boxes_.Clear();
    Click(w().btnSave);
    EXPECT_TRUE(boxes_.Texts().empty()) << boxes_.Last();
  }
  auto saved = Saved();
  EXPECT_EQ(saved->LogLevel, 8);
  EXPECT_EQ(saved->DBHostName, "dbhost");
  EXPECT_EQ(saved->OracleDelay, 60);
  EXPECT_TRUE(saved->Debug && saved->RestartOnDatabaseIssues && saved->NotifyOnStartup);
  EXPECT_TRUE(w().close());
  EXPECT_TRUE(boxes_.Texts().empty());
}

}  // namespace
}  // namespace norvo
