// What the user typed is never dropped without a question: a store row's client identifier and
// every edit of the Advanced page mark the window changed, leaving the feed or closing asks, and
// "Write Config To Disk" asks about the shown feed's edits before it writes.
#include <QComboBox>
#include <QDateTimeEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>

#include <algorithm>
#include <functional>
#include <map>

#include "connector/config_model.h"
#include "foundation/date_time.h"
#include "grid/client_id_panel.h"
#include "support/window_test.h"
#include "testsupport/server_process.h"

namespace norvo {
namespace {

using testing::Screenshot;

class UnsavedChangesTest : public testing::WindowTest {
 protected:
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
  WriteInventoryFeeds({"A", "B"});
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

// Every control of the feed editor a user can change marks the feed and the configuration
// changed: each is changed once, by keys or a click, on an inventory and a Custom SQL feed.
TEST_F(UnsavedChangesTest, EveryControlOfTheFeedEditorMarksTheFeedChanged) {
  TConfig config;
  TFeedConfig& inventory = config.AddFeed();
  inventory.Description = "Stock";
  inventory.Tablename = "Inventory";
  inventory.Format = etXML;
  inventory.SchedType = stTimes;
  TFeedConfig& sql = config.AddFeed();
  sql.Description = "Customers";
  sql.Tablename = "Custom SQL";
  sql.Format = etXSLT;
  sql.SchedType = stInterval;
  inventory.LastRun = sql.LastRun = EncodeDateTime(2024, 1, 2, 3, 4, 5, 0);
  WriteConfig(config);
  Open();
  int changed = 0;
  auto change = [&](QWidget* control, const std::string& where) {
    const std::string name = where + " " + control->objectName().toStdString();
    w().FeedModified = false;
    w().ConfigModified = false;
    control->setFocus();
    if (auto* box = qobject_cast<QCheckBox*>(control)) {
      Click(box);
    } else if (auto* radio = qobject_cast<QRadioButton*>(control)) {
      if (radio->isChecked()) return;
      Click(radio);
    } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
      QTest::keyClicks(edit, "1");
    } else if (auto* memo = qobject_cast<QPlainTextEdit*>(control)) {
      QTest::keyClicks(memo, "x");
    } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(control)) {
      QTest::keyClick(spin, Qt::Key_Up);
    } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
      QTest::keyClick(combo, combo->currentIndex() + 1 < combo->count() ? Qt::Key_Down : Qt::Key_Up);
    } else {
      return;
    }
    QApplication::processEvents();
    EXPECT_TRUE(w().FeedModified) << name;
    // The configuration holds the edit once it is applied ("Save Feed Changes").
    EXPECT_FALSE(w().ConfigModified) << name;
    ++changed;
  };
  for (int feed : {0, 1}) {
    boxes_.Answer(QMessageBox::No);
    ClickFeed(feed);
    for (int tab = 0; tab < w().pcFeedConfig->count(); ++tab) {
      if (!w().pcFeedConfig->isTabVisible(tab)) continue;
      QWidget* page = w().pcFeedConfig->widget(tab);
      ShowTab(w().pcFeedConfig, page);
      const std::string where = w().Config().Feeds[feed].Description + " " + page->objectName().toStdString();
      std::vector<QWidget*> controls;
      std::map<QWidget*, int> controlsOfGrid;
      for (QWidget* control : page->findChildren<QWidget*>()) {
        if (!control->isVisible() || !control->isEnabled()) continue;
        // The edit inside a spin or date box is changed through its box.
        if (qobject_cast<QAbstractSpinBox*>(control->parentWidget())) continue;
        // The controls of a grid's first rows stand for the others.
        if (auto* row = dynamic_cast<TControlPanel*>(control->parentWidget()))
          if (++controlsOfGrid[row->parentWidget()] > 8) continue;
        controls.push_back(control);
      }
      // The dataset last: it changes which pages show.
      std::stable_partition(controls.begin(), controls.end(), [&](QWidget* c) { return c != w().cbDataset; });
      for (QWidget* control : controls) change(control, where);
    }
  }
  EXPECT_GT(changed, 40);
}

// "Write Config To Disk" over unapplied feed edits asks first: "Yes" writes them, "No" writes
// the configuration without them and says so, and the edits stay asked about on Close.
TEST_F(UnsavedChangesTest, WriteConfigAsksAboutTheShownFeedsEditsFirst) {
  for (const bool apply : {true, false}) {
    SCOPED_TRACE(apply ? "Yes" : "No");
    WriteInventoryFeeds({"A", "B"});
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
  WriteInventoryFeeds({"A", "B"});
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

// Closing asks only where something would be lost: a feed only shown, or whose edits were
// discarded or answered "No", leaves nothing to ask about, and the status line of the last write
// comes back; an edit not applied is asked about as the feed's, an applied one as the
// configuration's.
TEST_F(UnsavedChangesTest, ClosingAsksOnlyWhereSomethingWouldBeLost) {
  const std::string feedQuestion = "Exit and lose feed changes?";
  const std::string configQuestion = "Exit and lose configuration changes?";
  struct Road {
    const char* name;
    std::function<void()> act;
    std::vector<std::string> asked;  // by Close, each answered "Yes"
  };
  const Road roads[] = {
      {"feeds only shown",
       [&] {
         ClickFeed(0);
         ClickFeed(1);
       },
       {}},
      {"feed edits discarded",
       [&] {
         ClickFeed(0);
         Type(w().edtDescription, "A changed");
         Click(w().btnCancelFeedEdits);
       },
       {}},
      {"a new feed typed into, then discarded",
       [&] {
         Click(w().btnAddFeed);
         Type(w().edtDescription, "New");
         Click(w().btnCancelFeedEdits);
       },
       {}},
      {"feed edits answered \"No\" when another feed was chosen",
       [&] {
         ClickFeed(0);
         TypeClientID("C-0001");
         boxes_.Answer(QMessageBox::No);
         ClickFeed(1);
       },
       {}},
      {"feed edits not applied",
       [&] {
         ClickFeed(0);
         Type(w().edtDescription, "A changed");
       },
       {feedQuestion}},
      {"feed edits applied, another feed shown",
       [&] {
         ClickFeed(0);
         Type(w().edtDescription, "A changed");
         Click(w().btnSaveFeedEdits);
         ClickFeed(1);
       },
       {configQuestion}},
      {"feed edits applied, another feed's not",
       [&] {
         ClickFeed(0);
         Type(w().edtDescription, "A changed");
         Click(w().btnSaveFeedEdits);
         ClickFeed(1);
         Type(w().edtDescription, "B changed");
       },
       {feedQuestion, configQuestion}},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    WriteInventoryFeeds({"A", "B"});
    Open();
    Click(w().btnSave);
    const QString written = w().lblStatus->text();
    ASSERT_TRUE(written.startsWith("Configuration written to ")) << written.toStdString();
    road.act();
    const QString status = w().lblStatus->text();
    if (road.asked.empty()) {
      EXPECT_EQ(status, written) << status.toStdString();
      if (std::string(road.name) == "feed edits discarded") Screenshot(&w(), "feed_edits_discarded_status");
    } else {
      EXPECT_TRUE(status.startsWith("Changed since the configuration was written")) << status.toStdString();
    }
    boxes_.Clear();
    for (std::size_t i = 0; i < road.asked.size(); ++i) boxes_.Answer(QMessageBox::Yes);
    EXPECT_TRUE(w().close());
    EXPECT_EQ(boxes_.Texts(), road.asked);
    boxes_.DropAnswers();
    window_.reset();
    std::filesystem::remove(configPath_);
  }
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
