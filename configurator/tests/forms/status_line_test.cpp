// The status line describes the present: a report of a write gives way once something changes
// after it, and a note about the shown feed's edits goes with the edits.
#include "connector/config_model.h"
#include "grid/client_id_panel.h"
#include "support/window_test.h"

namespace norvo {
namespace {

using testing::Screenshot;

class StatusLineTest : public testing::WindowTest {
 protected:
  void SetUp() override {
    WriteInventoryFeeds({"A", "B"});
    Open();
  }
  std::string Status() const { return window_->lblStatus->text().toStdString(); }
  std::string Written() const { return "Configuration written to " + configPath_; }
  std::string Changed() const {
    return "Changed since the configuration was written to " + configPath_ +
           "; \"Write Config To Disk\" writes the changes.";
  }
  // Writes with the shown feed's edits left out.
  void WriteWithoutTheFeedsEdits() {
    ClickFeed(0);
    Type(w().edtDescription, "A edited");
    boxes_.Answer(QMessageBox::No);
    Click(w().btnSave);
    ASSERT_EQ(Status(), Written() + "\nThe shown feed's changes were not written; \"Save Feed Changes\" applies them.");
  }
};

TEST_F(StatusLineTest, DiscardingTheShownFeedsEditsTakesTheirNoteAway) {
  WriteWithoutTheFeedsEdits();
  Click(w().btnCancelFeedEdits);
  EXPECT_EQ(Status(), Written());
  Screenshot(&w(), "status_after_discard_feed_changes");
  // Looking at a feed changes nothing.
  ClickFeed(1);
  EXPECT_EQ(Status(), Written());
}

TEST_F(StatusLineTest, AChangeAfterTheWriteReplacesTheReportOfIt) {
  struct Change {
    const char* name;
    std::function<void(testing::WindowTest&, TfrmNorvoConfig&)> make;
  };
  const std::vector<Change> changes = {
      {"a feed's edit", [](testing::WindowTest&, TfrmNorvoConfig& w) {
         QTest::keyClicks(w.edtDescription, " more");
       }},
      {"a setting of the Advanced page", [](testing::WindowTest&, TfrmNorvoConfig& w) {
         w.pcPages->setCurrentWidget(w.pgAdvanced);
         w.cbDebug->setFocus();
         QTest::mouseClick(w.cbDebug, Qt::LeftButton, {}, QPoint(8, w.cbDebug->height() / 2));
         w.pcPages->setCurrentWidget(w.Feeds);
       }},
      {"applying the shown feed's edits", [](testing::WindowTest&, TfrmNorvoConfig& w) {
         QTest::mouseClick(w.btnSaveFeedEdits, Qt::LeftButton);
       }},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    WriteWithoutTheFeedsEdits();
    c.make(*this, w());
    QApplication::processEvents();
    EXPECT_EQ(Status(), Changed());
    if (std::string(c.name) == "a setting of the Advanced page") Screenshot(&w(), "status_changed_after_write");
    boxes_.Answer(QMessageBox::Yes);
    Click(w().btnSave);
    EXPECT_EQ(Status(), Written());
  }
}

// An enabled feed saved without a client ID would run at every interval and send nothing: the
// save says so; with a client ID it does not.
TEST_F(StatusLineTest, SavingAnEnabledFeedWithoutClientIDsSaysItSendsNothing) {
  ClickFeed(0);
  Click(w().cbEnabled);
  Click(w().btnSaveFeedEdits);
  EXPECT_EQ(Status(), "The feed \"A\" has no store with a client ID: the service runs it but exports and sends "
                      "nothing. Enter the client ID of each store to export on the Inventories page.");
  Screenshot(&w(), "status_feed_without_client_ids");
  ShowTab(w().pcFeedConfig, w().pgFeedInventories);
  ASSERT_GT(w().grdClientIDs->PanelCount(), 0);
  Type(static_cast<TClientIDPanel*>(w().grdClientIDs->GetPanel(0))->edtClientID, "C1");
  Click(w().btnSaveFeedEdits);
  EXPECT_EQ(Status().find("no store with a client ID"), std::string::npos) << Status();
}

}  // namespace
}  // namespace norvo
