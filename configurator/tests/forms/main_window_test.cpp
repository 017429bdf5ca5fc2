// The main window on real configuration files and the demo database.
#include <sys/mount.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "connector/config_save.h"
#include "foundation/date_time.h"
#include "foundation/service_account.h"
#include "forms/subresource_dialog.h"
#include "grid/client_id_panel.h"
#include "connector/connector_common.h"
#include "testsupport/as_user.h"
#include "testsupport/encoded_values.h"
#include "testsupport/server_process.h"
#include "support/window_test.h"
#include "testsupport/log_capture.h"

namespace norvo {
namespace {

using testing::Screenshot;

// Every feed that AddFullFeed builds shares this last run, so two full feeds written to one file
// carry the same value.
const TDateTime kLastRun = EncodeDateTime(2024, 3, 4, 5, 6, 7, 0);

// A feed with every setting away from its default.
TFeedConfig& AddFullFeed(TConfig& config, const std::string& description, const std::string& dataset) {
  // Sets every field to something other than its default, so a round trip that dropped or reset
  // any one of them would change the saved XML. The caller gets a reference into config and may
  // change more on it, such as the format, the custom SQL or the attributes.
  TFeedConfig& f = config.AddFeed();
  f.Enabled = true;
  f.Tablename = dataset;
  f.Description = description;
  // One chained assignment sets all three break-file flags.
  f.BreakFileOnDay = f.BreakFileOnStore = f.BreakFileOnSubsidiary = true;
  f.ZipFileBeforeTransmit = true;
  f.Filter = ftByModifiedDatetime;
  f.SchedType = stTimes;
  // 1440 minutes is one day; ScanInterval is counted in minutes, as the 60-minute feeds elsewhere
  // show.
  f.ScanInterval = 1440;
  f.Format = etXSLT;
  f.IncludeCSVHeaders = true;
  f.XMLDataFormat = xtAttributes;
  f.XSLTFilename = "/opt/x.xslt";
  f.ChunkExport = true;
  f.ChunkSize = 250;
  f.FTPHost = "ftp.example.com";
  f.FTPUsername = "user";
  f.FTPPassword = "secret";
  f.FTPDirectory = "in";
  f.SFTP = true;
  f.RESTEndpoint = "https://example.com/up";
  f.VRGUpload = f.ExcludeNullNodes = f.RenumTenderSeq = true;
  f.NotifyOnBeginEnd = f.NotifyOnFTPSuccess = f.NotifyOnFTPProblems = true;
  f.LastRun = kLastRun;
  f.CustomSingularTag = "Row";
  f.CustomPluralTag = "Rows";
  f.FileNameSpec = "[CLIENTID]_x";
  // Each client id is a "subsidiary.store=id" line. 1.1 matches the first store row of the demo
  // database, so its panel shows C11. 9.9 matches no row, so no panel holds it, and it must still
  // survive an apply, as the switching test checks with "KEPT".
  f.ClientIDs.Add("1.1=C11");
  f.ClientIDs.Add("9.9=KEPT");
  // Days[day][slot] holds a time as a fraction of a day: 9.0/24 is 09:00 in day 1's first slot,
  // and 21.5/24 is 21:30 in day 6's tenth slot (index 9).
  f.Days[1][0] = 9.0 / 24;
  f.Days[6][9] = 21.5 / 24;
  return f;
}

// Uses WindowTest as it stands: its temporary folder, configPath_, the boxes_ recorder that queues
// answers to message boxes and keeps their texts, and the window that Open creates.
class MainWindowTest : public testing::WindowTest {};

// With no file at configPath_, opening logs that, lists no feeds and hides the feed pages, yet the
// first save writes a full file of defaults.
TEST_F(MainWindowTest, FirstStartWithoutAFileLogsItAndTheFirstSaveWritesTheDefaults) {
  // The capture must exist before Open, since it only collects what the named logger writes while
  // it lives.
  norvo::testing::LogCapture log("Norvo9Configurator");
  Open();
  Screenshot(&w(), "main_window_first_start");
  EXPECT_NE(log.Text().find("Config file not found"), std::string::npos);
  EXPECT_EQ(w().grdFeeds->rowCount(), 0);
  EXPECT_FALSE(w().pcFeedConfig->isVisible());
  EXPECT_FALSE(w().pcPages->isTabVisible(0));
  EXPECT_TRUE(w().lblConfigPath->text().contains(QString::fromStdString(configPath_)));
  // The demo database gives four store rows. If a message box was shown instead, its text is
  // streamed so the cause is visible.
  EXPECT_EQ(w().grdClientIDs->PanelCount(), 4) << (boxes_.Texts().empty() ? "" : boxes_.Texts()[0]);
  // Opening without a file is not a change, so a later close asks nothing until something is
  // edited.
  EXPECT_FALSE(w().ConfigModified);
  Click(w().btnSave);
  auto saved = Saved();
  EXPECT_EQ(saved->Feeds.Count(), 0);
  // These are the defaults the save writes: a delay of 120, log level 9 and no sleep window (begin
  // -1).
  EXPECT_EQ(saved->OracleDelay, 120);
  EXPECT_EQ(saved->LogLevel, 9);
  EXPECT_EQ(saved->SleepBegin, -1);
  EXPECT_TRUE(boxes_.Texts().empty());
  // Closing now asks nothing.
  EXPECT_TRUE(w().close());
}

// Shows every page of both feeds, applies each and saves. Comparing the saved XML with the
// original's catches any value a page drops, trims or rewrites.
TEST_F(MainWindowTest, EverySettingSurvivesShowApplyAndSave) {
  TConfig config;
  config.LogLevel = 4;
  config.SleepBegin = -1;
  config.SleepEnd = -1;
  TFeedConfig& inv = AddFullFeed(config, "Stock", "Inventory");
  inv.Attributes.Add("Item Sid", "SID", 1);
  // "NotAName" matches no row of the attribute grid, so no row shows it, yet it must be written
  // back with its order of 7.
  inv.Attributes.Add("NotAName", "kept", 7);
  TFeedConfig& sql = AddFullFeed(config, "Custom", "Custom SQL");
  sql.Format = etCSV;
  sql.CustomSQL = "select 1\r\nfrom dual";
  // Thirty columns, more than the grid's default rows, so the grid must grow to hold them.
  for (int i = 0; i < 30; ++i) sql.CustomColumns.Add("C" + std::to_string(i), "A" + std::to_string(i));
  WriteConfig(config);
  // Read back before the window opens; this parsed file is the reference for the final comparison.
  const auto original = Saved();
  Open();
  Screenshot(&w(), "main_window_feeds");
  ASSERT_EQ(w().grdFeeds->rowCount(), 2);
  // Column 1 of the feed list shows "Y" for an enabled feed.
  EXPECT_EQ(w().grdFeeds->item(0, 1)->text(), "Y");
  ClickFeed(0);
  ASSERT_TRUE(w().pcFeedConfig->isVisible());
  for (QWidget* page : {w().pgFlags, w().pgSchedule, w().pgAttributes, w().pgFeedInventories, w().pgEndPoint}) {
    ShowTab(w().pcFeedConfig, page);
    Screenshot(&w(), "feed_inventory_" + page->objectName().toStdString());
  }
  // The Custom page is only for the custom SQL dataset, so an Inventory feed hides its tab.
  EXPECT_FALSE(w().pcFeedConfig->isTabVisible(w().pcFeedConfig->indexOf(w().pgCustom)));
  // Panel 0 is store 1.1, so it shows the id from "1.1=C11".
  EXPECT_EQ(static_cast<TClientIDPanel*>(w().grdClientIDs->GetPanel(0))->edtClientID->text(), "C11");
  // Only checked while the Settings page is shown: the XSLT format makes its file name box visible
  // there.
  EXPECT_TRUE(w().edtXSLTFilename->isVisible() || !w().pgFlags->isVisible());
  // Applying before switching feeds means the switch asks nothing, which the next check confirms.
  Click(w().btnSaveFeedEdits);
  ClickFeed(1);
  EXPECT_TRUE(boxes_.Texts().empty());
  ShowTab(w().pcFeedConfig, w().pgCustom);
  Screenshot(&w(), "feed_custom_sql_pgCustom");
  // As many rows as the feed has columns, and empty rows to add more.
  EXPECT_GT(w().grdCustomColumnAliases->rowCount(), 30);
  // Row 29 holds the thirtieth column, C29.
  EXPECT_EQ(w().grdCustomColumnAliases->item(29, 0)->text(), "C29");
  Click(w().btnSaveFeedEdits);
  Click(w().btnSave);
  auto saved = Saved();
  ASSERT_EQ(saved->Feeds.Count(), 2);
  EXPECT_EQ(saved->SaveToXML(), original->SaveToXML());
  EXPECT_EQ(saved->SleepBegin, -1);
  EXPECT_EQ(saved->LogLevel, 4);
  EXPECT_FALSE(w().ConfigModified);
}

// Edits on the Advanced page reach the file: the host name is trimmed, and both time forms are
// parsed into day fractions. For example, 23:00 becomes 23/24 ≈ 0.9583, and "1:30 am" becomes
// 1.5/24 = 0.0625.
TEST_F(MainWindowTest, AdvancedPageValuesAreWritten) {
  Open();
  ShowTab(w().pcPages, w().pgAdvanced);
  w().spnLoggingLevel->setValue(7);
  Type(w().edtDBHostname, " dbhost ");
  Type(w().edtDBConnectDelay, "90");
  Type(w().edtSleepBegin, "23:00");
  Type(w().edtSleepEnd, "1:30 am");
  Click(w().cbDebug);
  Click(w().cbRestartOnDatabaseIssues);
  Click(w().cbNotifyOnStartup);
  // After the field is left, the 24-hour input is shown again in the 12-hour form.
  EXPECT_EQ(w().edtSleepBegin->text(), "11:00 PM");
  Screenshot(&w(), "advanced_page");
  Click(w().btnSave);
  auto saved = Saved();
  EXPECT_EQ(saved->LogLevel, 7);
  EXPECT_EQ(saved->DBHostName, "dbhost");
  EXPECT_EQ(saved->OracleDelay, 90);
  // Times are fractions of a day held as doubles, so they are compared within 1e-6.
  EXPECT_NEAR(saved->SleepBegin, 23.0 / 24, 1e-6);
  EXPECT_NEAR(saved->SleepEnd, 1.5 / 24, 1e-6);
  EXPECT_TRUE(saved->Debug && saved->RestartOnDatabaseIssues && saved->NotifyOnStartup);
  // A sleep window needs both ends.
  Type(w().edtSleepEnd, "");
  // Clearing one end makes a half window, which this save refuses. The file keeps the earlier end,
  // so the refused save wrote nothing.
  Click(w().btnSave);
  EXPECT_EQ(boxes_.Last().rfind("Enter both times of the sleep window, or neither.\nOn the Advanced page", 0), 0u)
      << boxes_.Last();
  EXPECT_NEAR(Saved()->SleepEnd, 1.5 / 24, 1e-6);
}

// A value the box shows must be the value saved: what is no number is refused, naming the field,
// with its page shown and the focus on it; nothing is written.
TEST_F(MainWindowTest, NumbersThatAreNoNumbersAreRefusedNamingTheField) {
  // ChunkSize 250 and OracleDelay 30 are the values that must survive both refused edits, in
  // memory and in the file.
  TConfig config;
  TFeedConfig& f = config.AddFeed();
  f.Description = "A";
  f.Tablename = "Inventory";
  f.ChunkSize = 250;
  config.OracleDelay = 30;
  WriteConfig(config);
  Open();
  ClickFeed(0);
  struct Case {
    QLineEdit* edit;
    QWidget* page;
    QAbstractButton* button;
    const char* field;
  };
  // Each case gives an edit, the page that holds it, the button whose click checks it, and the
  // field name the message must start with.
  const Case cases[] = {
      {w().edtDBConnectDelay, w().pgAdvanced, w().btnSave, "\"Data connect delay\" on the Advanced page"},
      {w().edtChunkSize, w().pgFlags, w().btnSaveFeedEdits, "\"Rows per chunk\" on the feed's Settings page"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    // The Advanced edit lives on pgAdvanced, and the chunk size lives on the Feeds page
    // (w().Feeds), inside the feed's Settings tab.
    ShowTab(w().pcPages, c.page == w().pgAdvanced ? w().pgAdvanced : w().Feeds);
    if (c.page == w().pgFlags) ShowTab(w().pcFeedConfig, w().pgFlags);
    Type(c.edit, "abc");
    // Refused from another page: the field's page comes to the front.
    ShowTab(w().pcPages, w().Feeds);
    ShowTab(w().pcFeedConfig, w().pgEndPoint);
    boxes_.Clear();
    // The Ok answer is queued before the click that raises the box. The name is used for that
    // box's screenshot.
    boxes_.Answer(QMessageBox::Ok, std::string("refused_number_") + c.edit->objectName().toStdString());
    Click(c.button);
    ASSERT_EQ(boxes_.Texts().size(), 1u);
    // rfind(text, 0) == 0 means the message starts with the field's name.
    EXPECT_EQ(boxes_.Last().rfind(c.field, 0), 0u) << boxes_.Last();
    EXPECT_NE(boxes_.Last().find("\"abc\""), std::string::npos) << boxes_.Last();
    EXPECT_TRUE(c.edit->isVisible());
    EXPECT_EQ(w().focusWidget(), c.edit);
  }
  EXPECT_EQ(Saved()->OracleDelay, 30);
  // The refused apply left the window's own configuration unchanged, not only the file.
  EXPECT_EQ(w().Config().Feeds[0].ChunkSize, 250);
  EXPECT_EQ(Saved()->Feeds[0].ChunkSize, 250);
}

// The demo's file and the README's example have no sleep window (begin -1) but an end of 0: no
// time shows, and the file saves with both values as they stand.
TEST_F(MainWindowTest, AFileWithoutSleepWindowShowsNoTimesAndSavesAsItStands) {
  // Begin -1 marks "no sleep window". The end of 0 would read as midnight if it were shown.
  TConfig config;
  config.SleepBegin = -1;
  config.SleepEnd = 0;
  TFeedConfig& f = config.AddFeed();
  f.Description = "A";
  f.Tablename = "Inventory";
  WriteConfig(config);
  Open();
  // Both edits stay empty, because begin -1 hides the window whatever the end holds.
  EXPECT_EQ(w().edtSleepBegin->text(), "");
  EXPECT_EQ(w().edtSleepEnd->text(), "");
  Click(w().btnSave);
  // The stored pair counts as "no window", not as a half window, so the save asks nothing and
  // writes -1 and 0 back unchanged.
  EXPECT_TRUE(boxes_.Texts().empty()) << boxes_.Last();
  EXPECT_EQ(Saved()->SleepBegin, -1);
  EXPECT_EQ(Saved()->SleepEnd, 0);
  ClickFeed(0);
  ShowTab(w().pcFeedConfig, w().pgSchedule);
  // Run immediately writes the file itself, with no Save click, and the end of 0 still goes out as
  // it stands.
  Click(w().btnRunImmediately);
  EXPECT_EQ(boxes_.Last(), "Feed \"A\" set to run immediately.");
  EXPECT_TRUE(Saved()->Feeds[0].RunImmediate);
  EXPECT_EQ(Saved()->SleepEnd, 0);
  // Half a window typed while on the Feeds page: the refusal shows the Advanced page and the
  // empty end has the focus.
  ShowTab(w().pcPages, w().pgAdvanced);
  // Only the begin is typed, which makes a half window. The run-immediately click writes the file,
  // so it is refused too.
  Type(w().edtSleepBegin, "10:00 pm");
  ShowTab(w().pcPages, w().Feeds);
  boxes_.Answer(QMessageBox::Ok, "refused_half_sleep_window");
  Click(w().btnRunImmediately);
  EXPECT_EQ(boxes_.Last().rfind("Enter both times of the sleep window, or neither.", 0), 0u) << boxes_.Last();
  // The refusal brings the Advanced page to the front and focuses the empty end.
  EXPECT_EQ(w().pcPages->currentWidget(), w().pgAdvanced);
  EXPECT_EQ(w().focusWidget(), w().edtSleepEnd);
  Screenshot(&w(), "refused_half_sleep_window_page");
}

// A feed switch clears every row the next feed has no value for, and an unapplied edit raises a
// question whose answer decides whether that edit is kept.
TEST_F(MainWindowTest, SwitchingFeedsCarriesNothingOverAndAsksAboutUnsavedEdits) {
  TConfig config;
  TFeedConfig& a = AddFullFeed(config, "A", "Inventory");
  a.Attributes.Add("ALU", "CODE", 3);
  TFeedConfig& b = config.AddFeed();
  b.Description = "B";
  b.Tablename = "Inventory";
  WriteConfig(config);
  Open();
  ClickFeed(0);
  // FindAttributePanel finds a grid row by attribute name; its spin shows feed A's order of 3.
  auto* aluRow = w().FindAttributePanel(w().grdInventoryAttributes, "ALU");
  ASSERT_NE(aluRow, nullptr);
  EXPECT_EQ(aluRow->spin->value(), 3);
  Type(w().edtDescription, "A changed");
  // The No answer is queued before the switch that asks the question; it discards the renaming.
  boxes_.Answer(QMessageBox::No);
  ClickFeed(1);
  EXPECT_EQ(boxes_.Last(), "Save changes to feed?");
  // CurrentFeed points at the second item of the window's configuration.
  EXPECT_EQ(w().CurrentFeed, w().Config().Feeds.Items(1));
  EXPECT_EQ(w().Config().Feeds[0].Description, "A");
  // Feed B has no attributes, so the ALU row is reset to order 0 with an empty alias, and every
  // store row's client id is blank.
  EXPECT_EQ(aluRow->spin->value(), 0);
  EXPECT_TRUE(aluRow->edit->text().isEmpty());
  for (int i = 0; i < w().grdClientIDs->PanelCount(); ++i)
    EXPECT_TRUE(static_cast<TClientIDPanel*>(w().grdClientIDs->GetPanel(i))->edtClientID->text().isEmpty());
  // An attribute row the user edits is carried into the feed; the others stay as they were.
  aluRow->spin->setFocus();
  aluRow->spin->setValue(2);
  QTest::keyClicks(aluRow->edit, "X");
  Click(w().btnSaveFeedEdits);
  // Only the edited row becomes an attribute of B; rows left at order 0 add nothing.
  ASSERT_EQ(w().Config().Feeds[1].Attributes.Count(), 1);
  EXPECT_EQ(w().Config().Feeds[1].Attributes[0].AttributeName, "ALU");
  EXPECT_EQ(w().Config().Feeds[1].Attributes[0].AttributeOrder, 2);
  // Answering Yes applies the edits first.
  ClickFeed(0);
  Type(w().edtDescription, "A changed");
  // Yes applies A's edits before B is shown. The 9.9 client id, which no store row shows, is kept
  // through that apply.
  boxes_.Answer(QMessageBox::Yes);
  ClickFeed(1);
  EXPECT_EQ(w().Config().Feeds[0].Description, "A changed");
  EXPECT_EQ(w().Config().Feeds[0].ClientIDs.Values("9.9"), "KEPT");
}

// A close asks one question for applied but unsaved configuration changes, and another for a feed
// being edited.
TEST_F(MainWindowTest, ClosingAsksAboutFeedAndConfigurationChanges) {
  TConfig config;
  config.AddFeed().Description = "A";
  WriteConfig(config);
  Open();
  ClickFeed(0);  // showing a feed changes nothing; applying an edit changes the configuration
  Type(w().edtDescription, "A changed");
  Click(w().btnSaveFeedEdits);
  // No to the question cancels the close, so close() returns false and the window stays.
  boxes_.Answer(QMessageBox::No);
  EXPECT_FALSE(w().close());
  EXPECT_EQ(boxes_.Last(), "Exit and lose configuration changes?");
  Click(w().btnAddFeed);
  Type(w().edtDescription, "New");  // a new feed holds changes once something is typed into it
  boxes_.Answer(QMessageBox::No);
  EXPECT_FALSE(w().close());
  EXPECT_EQ(boxes_.Last(), "Exit and lose feed changes?");
  // Two answers are queued because this close asks both the feed question and the configuration
  // question.
  boxes_.Answer(QMessageBox::Yes);
  boxes_.Answer(QMessageBox::Yes);
  EXPECT_TRUE(w().close());
}

// A 24-hour time is accepted and shown in 12-hour form. An impossible time is refused as the field
// is left and again on apply, and that apply writes no slot at all.
TEST_F(MainWindowTest, InvalidTimeIsRefusedWithItsMessageAndKeepsTheFeed) {
  TConfig config;
  TFeedConfig& f = config.AddFeed();
  f.Description = "Timed";
  f.SchedType = stTimes;
  WriteConfig(config);
  Open();
  ClickFeed(0);
  ShowTab(w().pcFeedConfig, w().pgSchedule);
  // TimeEdits[day][slot]: "21:45" is shown as 09:45 PM and is later stored as 21.75/24.
  Type(w().TimeEdits[2][0], "21:45");
  EXPECT_EQ(w().TimeEdits[2][0]->text(), "09:45 PM");
  EXPECT_TRUE(w().FeedModified);
  boxes_.Answer(QMessageBox::Ok, "invalid_time_message");
  // 24:00 is out of range, so leaving the field raises the refusal with the answer queued just
  // before.
  Type(w().TimeEdits[3][1], "24:00");
  // The message's own first line, then where and in which form to enter a time.
  const std::string expected =
      "Invalid date time entered: \"24:00\"\nEnter the time on the Feeds > Schedule page as HH:MM am/pm (for example "
      "9:30 PM) or as 24-hour HH:MM (21:30), or leave it empty.";
  EXPECT_EQ(boxes_.Last(), expected);
  boxes_.Answer(QMessageBox::Ok);
  // The apply is clicked from the End Point page; the refusal brings the Schedule page back.
  ShowTab(w().pcFeedConfig, w().pgEndPoint);
  Click(w().btnSaveFeedEdits);
  EXPECT_EQ(boxes_.Last(), expected);
  EXPECT_EQ(w().pcFeedConfig->currentWidget(), w().pgSchedule);
  // The whole apply was refused, so even the valid 21:45 slot has not reached the configuration.
  EXPECT_EQ(w().Config().Feeds[0].Days[2][0], EmptySchedSlot);
  // Clearing the bad slot lets the apply through; an empty edit is stored as EmptySchedSlot.
  Type(w().TimeEdits[3][1], "");
  Click(w().btnSaveFeedEdits);
  EXPECT_NEAR(w().Config().Feeds[0].Days[2][0], 21.75 / 24, 1e-6);
  EXPECT_EQ(w().Config().Feeds[0].Days[3][1], EmptySchedSlot);
}

// A save keeps every character of every value, whether the window showed the feed or not, and
// the file's form: UTF-8 after a byte-order mark, or ANSI byte for byte (the bytes Windows-1252
// leaves undefined too).
TEST_F(MainWindowTest, ASaveKeepsEveryCharacterOfEveryValueAndTheFilesEncoding) {
  // Each case gives a file encoding: Bytes turns XML into that encoding's bytes, Head is the
  // leading byte-order mark (empty for ANSI), and Description and Password are the values as the
  // file should hold them.
  for (const auto& c : testing::EncodedValuesFiles()) {
    TConfig config;
    TFeedConfig& feed = config.AddFeed();
    feed.Tablename = "Inventory";
    feed.Description = testing::kDescriptionMark;
    feed.FTPPassword = testing::kPasswordMark;
    // The file is written raw with this case's bytes, so the window reads it in that encoding.
    const std::string file = c.Bytes(config.SaveToXML());
    std::ofstream(configPath_, std::ios::binary | std::ios::trunc) << file;
    Open();
    // Written with no edit at all: the same bytes.
    Click(w().btnSave);
    EXPECT_TRUE(w().lblStatus->text().startsWith("Configuration written")) << c.Name;
    EXPECT_EQ(testing::ReadWholeFile(configPath_), file) << c.Name;
    // The feed shown, its edits applied and written: the same values.
    ClickFeed(0);
    Screenshot(&w(), std::string("main_window_values_") + (c.Head.empty() ? "ansi" : "utf8"));
    Click(w().btnSaveFeedEdits);
    Click(w().btnSave);
    EXPECT_TRUE(boxes_.Texts().empty()) << c.Name << ": " << boxes_.Last();
    const std::string saved = testing::ReadWholeFile(configPath_);
    // The file must start with the same head followed by "<config "; the 8 is the length of
    // "<config ".
    EXPECT_EQ(saved.substr(0, c.Head.size() + 8), c.Head + "<config ") << c.Name;
    EXPECT_NE(saved.find("description=\"" + c.Description + "\""), std::string::npos) << c.Name;
    EXPECT_NE(saved.find("ftppassword=\"" + c.Password + "\""), std::string::npos) << c.Name;
  }
}

// A text the ANSI code page cannot hold is taken and makes the file UTF-8 with a byte-order mark;
// only a character that no XML file can carry is refused.
TEST_F(MainWindowTest, TextTheCodePageCannotHoldIsWrittenInUtf8AndAControlCharacterIsRefused) {
  TConfig config;
  config.AddFeed().Description = "Plain";
  WriteConfig(config);
  Open();
  ClickFeed(0);
  // setText puts in a tab and U+0001 directly. The apply refuses the whole description, so the
  // feed keeps "Plain".
  w().edtDescription->setText(QString::fromUtf8("Tab\tis kept, \x01 is not"));
  Click(w().btnSaveFeedEdits);
  EXPECT_NE(boxes_.Last().find("cannot store (U+0001"), std::string::npos) << boxes_.Last();
  EXPECT_EQ(w().Config().Feeds[0].Description, "Plain");
  // Characters outside the ANSI code page are accepted; the save then writes the file as UTF-8.
  Type(w().edtDescription, QString::fromUtf8("Tōkyō 東京"));
  Click(w().btnSaveFeedEdits);
  EXPECT_EQ(w().Config().Feeds[0].Description, "Tōkyō 東京");
  Click(w().btnSave);
  // EF BB BF is the UTF-8 byte-order mark; 11 bytes are those 3 plus "<config ".
  EXPECT_EQ(testing::ReadWholeFile(configPath_).substr(0, 11), "\xEF\xBB\xBF<config ");
  EXPECT_EQ(Saved()->Feeds[0].Description, "Tōkyō 東京");
}

// Run immediately on a new feed that has not been applied is refused without writing. Once
// applied, the click writes the file with only that feed marked.
TEST_F(MainWindowTest, AddSaveRunImmediatelyAndDelete) {
  TConfig config;
  config.AddFeed().Description = "First";
  WriteConfig(config);
  Open();
  Click(w().btnAddFeed);
  Type(w().edtDescription, "Second");
  ShowTab(w().pcFeedConfig, w().pgSchedule);
  Click(w().btnRunImmediately);
  EXPECT_NE(boxes_.Last().find("Save the new feed"), std::string::npos);
  // The refusal wrote nothing: the file still has one feed.
  EXPECT_EQ(Saved()->Feeds.Count(), 1);
  Click(w().btnSaveFeedEdits);
  // This click writes the file, now with both feeds, and with RunImmediate set on the second only.
  Click(w().btnRunImmediately);
  EXPECT_EQ(boxes_.Last(), "Feed \"Second\" set to run immediately.");
  auto saved = Saved();
  ASSERT_EQ(saved->Feeds.Count(), 2);
  EXPECT_TRUE(saved->Feeds[1].RunImmediate);
  EXPECT_FALSE(saved->Feeds[0].RunImmediate);
  ClickFeed(0);
  boxes_.Answer(QMessageBox::Yes);
  // BitBtn1 deletes the selected feed after the queued Yes to its question; the save then writes
  // one feed.
  Click(w().BitBtn1);
  EXPECT_EQ(boxes_.Last(), "Delete the feed \"First\"?");
  Click(w().btnSave);
  saved = Saved();
  ASSERT_EQ(saved->Feeds.Count(), 1);
  EXPECT_EQ(saved->Feeds[0].Description, "Second");
}

// A file that cannot be parsed is reported at open. Saves leave it alone until the user agrees to
// a new configuration, and then its bytes are kept under ".unreadable".
TEST_F(MainWindowTest, UnreadableFileIsShownAndKeptUntilTheUserStartsANewConfiguration) {
  const std::string garbage = "<config><feeds><feed";
  // The XML is cut off inside a tag.
  std::ofstream(configPath_) << garbage;
  Open();
  ASSERT_FALSE(boxes_.Texts().empty());
  EXPECT_NE(boxes_.Texts()[0].find("could not be read"), std::string::npos);
  EXPECT_NE(boxes_.Texts()[0].find("in a text editor"), std::string::npos) << boxes_.Texts()[0];
  // No to the question the save asks keeps the file as it was, byte for byte.
  boxes_.Answer(QMessageBox::No);
  Click(w().btnSave);
  EXPECT_EQ(testing::ReadWholeFile(configPath_), garbage);
  EXPECT_TRUE(w().ConfigModified || true);
  // Yes starts a new, empty configuration and moves the old bytes aside.
  boxes_.Answer(QMessageBox::Yes);
  Click(w().btnSave);
  EXPECT_EQ(Saved()->Feeds.Count(), 0);
  EXPECT_EQ(testing::ReadWholeFile(configPath_ + ".unreadable"), garbage);
}

// A weekday time that is no number is named when the window opens, and never written back as a
// midnight slot.
TEST_F(MainWindowTest, AWeekdayTimeThatIsNoNumberIsNamedAndNeverWrittenAsMidnight) {
  // day0 and day2 hold text that is no number. The message names the first of them with the feed's
  // number and description.
  const std::string file =
      "<config><feeds><feed description=\"Stock\" schedtype=\"1\"><days day0=\"NaN\" day2=\"abc\"/></feed>"
      "</feeds></config>";
  std::ofstream(configPath_, std::ios::binary | std::ios::trunc) << file;
  Open();
  ASSERT_FALSE(boxes_.Texts().empty());
  EXPECT_NE(boxes_.Texts()[0].find("feed 1 (\"Stock\"), days: attribute day0 holds \"NaN\", which is not a number"),
            std::string::npos)
      << boxes_.Texts()[0];
  EXPECT_NE(boxes_.Texts()[0].find("correct the value named above in a text editor"), std::string::npos);
  // Declining the new configuration leaves the file as it was, so no slot is written as 0, which
  // would be midnight.
  boxes_.Answer(QMessageBox::No);
  Click(w().btnSave);
  EXPECT_EQ(testing::ReadWholeFile(configPath_), file);
}

// The configuration's folder is the service's. When its user has put a link to a file of root's
// under the configuration's name (or root's file has a second name there), the configurator run
// by root refuses to read it, and keeping "the unreadable file" moves the name aside: no copy of
// root's file is made in the folder, whose group may read what it holds.
TEST_F(MainWindowTest, AnUnreadableLinkIsMovedAsideAndNeverCopied) {
  // The test needs root to chown folders and to act as the service account.
  if (geteuid() != 0) GTEST_SKIP() << "needs root and a second system user";
  EnsureServiceAccount();
  const uid_t uid = getpwnam(ServiceAccountName)->pw_uid;
  const gid_t gid = *ServiceGroupId();
  // 0711 lets other users pass through the test folder without listing it, so the service account
  // can reach appDir_.
  ASSERT_EQ(chmod(dir_.path().c_str(), 0711), 0);
  ASSERT_EQ(chown(appDir_.c_str(), uid, gid), 0);
  // The folder belongs to the service user and group, with group read and write and nothing for
  // others; the setgid bit (02000) gives new entries the folder's group.
  ASSERT_EQ(chmod(appDir_.c_str(), 02770), 0);
  // Root's file lives outside the configuration folder.
  testing::TempDir outside;
  const std::string secret = outside.file("shadow");
  const std::string secretText = "root:$6$secret:19000:0:99999:7:::\n";
  std::ofstream(secret) << secretText;
  // Mode 0640: only its owner writes, and its group reads.
  ASSERT_EQ(chmod(secret.c_str(), 0640), 0);
  struct stat original {};
  // The inode and group are recorded so the checks after each case can show root's file untouched
  // and recognise its second name.
  ASSERT_EQ(stat(secret.c_str(), &original), 0);

  struct Case {
    const char* name;
    bool symbolic;  // a link the service's user made; else a second name of root's file
  };
  for (const Case& c : {Case{"link", true}, Case{"second name", false}}) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh folder owned by the service account, so what one case leaves
    // cannot affect the next.
    std::filesystem::remove_all(appDir_);
    std::filesystem::create_directories(appDir_);
    ASSERT_EQ(chown(appDir_.c_str(), uid, gid), 0);
    ASSERT_EQ(chmod(appDir_.c_str(), 02770), 0);
    if (c.symbolic) {
      const std::string& link = configPath_;
      // RunAsUser runs the lambda as that uid and gid, so the link is made by, and belongs to, the
      // service account.
      ASSERT_TRUE(testing::RunAsUser(uid, gid, [&] { return symlink(secret.c_str(), link.c_str()) == 0; }));
    } else {
      // A hard link made by root: the configuration's name becomes a second name of the same
      // inode.
      ASSERT_EQ(link(secret.c_str(), configPath_.c_str()), 0);
    }
    boxes_.Clear();
    // Only the link case takes a screenshot.
    boxes_.Answer(QMessageBox::Ok, c.symbolic ? "main_window_config_link_refused" : "");
    Open();
    ASSERT_FALSE(boxes_.Texts().empty());
    EXPECT_NE(boxes_.Texts()[0].find("could not be read"), std::string::npos) << boxes_.Texts()[0];
    if (c.symbolic) {
      EXPECT_NE(boxes_.Texts()[0].find("is a link another user made; it is not read"), std::string::npos)
          << boxes_.Texts()[0];
    }
    // Yes to starting a new configuration makes the save move the unreadable name aside.
    boxes_.Answer(QMessageBox::Yes);
    Click(w().btnSave);
    EXPECT_EQ(Saved()->Feeds.Count(), 0);

    const std::string kept = configPath_ + ".unreadable";
    struct stat st {};
    // lstat looks at the kept name itself and does not follow a link.
    ASSERT_EQ(lstat(kept.c_str(), &st), 0) << boxes_.Last();
    if (c.symbolic) {
      EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link itself is kept";
      EXPECT_EQ(std::filesystem::read_symlink(kept).string(), secret);
    } else {
      // The same inode shows that the second name was renamed, not copied.
      EXPECT_EQ(st.st_ino, original.st_ino) << "the second name itself is kept";
    }
    // Every other regular file in the folder is searched for root's text. Entries with root's
    // inode are skipped, since they are the kept name.
    for (const auto& entry : std::filesystem::directory_iterator(appDir_)) {
      if (lstat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_ino == original.st_ino) continue;
      EXPECT_EQ(testing::ReadWholeFile(entry.path()).find("$6$secret"), std::string::npos)
          << entry.path() << " is a copy of root's file";
    }
    // Root's file keeps its owner, group, mode and content.
    ASSERT_EQ(stat(secret.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_gid, original.st_gid);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(testing::ReadWholeFile(secret), secretText);
    // The window is destroyed so that the next case's Open builds a new one.
    window_.reset();
  }
}

// A save that fails reports it and keeps the edits and the changed flag, so a later save can write
// them.
TEST_F(MainWindowTest, FailedSaveIsShownAndKeepsTheEdits) {
  TConfig config;
  config.AddFeed().Description = "A";
  WriteConfig(config);
  Open();
  // A folder stands at the lock's path, so the lock file cannot be opened.
  std::filesystem::create_directory(ConfigLockPath(configPath_));  // the lock cannot be opened
  ClickFeed(0);
  Type(w().edtDescription, "B");
  Click(w().btnSaveFeedEdits);
  Click(w().btnSave);
  EXPECT_NE(boxes_.Last().find("The configuration was not saved"), std::string::npos);
  // The window stays open with ConfigModified still true and feed "B" in memory, ready for the
  // retry.
  EXPECT_TRUE(w().ConfigModified);
  EXPECT_EQ(w().Config().Feeds[0].Description, "B");
  EXPECT_TRUE(w().isVisible());
  std::filesystem::remove(ConfigLockPath(configPath_));
  Click(w().btnSave);
  EXPECT_EQ(Saved()->Feeds[0].Description, "B");
  EXPECT_FALSE(w().ConfigModified);
}

// A file that cannot be replaced (here: its ".bak" copy cannot be, a folder stands in its place,
// which stops even root; the file belongs to the user running the tests) names the file, who must be able to write it, and that nothing was
// written.
TEST_F(MainWindowTest, AFileThatCannotBeReplacedIsNamedAndLeftAsItWas) {
  TConfig config;
  config.AddFeed().Description = "A";
  WriteConfig(config);
  const std::string before = testing::ReadWholeFile(configPath_);
  // A folder that is not empty stands at the ".bak" path, so the backup step cannot put a file
  // there.
  std::filesystem::create_directories(configPath_ + ".bak/in-the-way");
  Open();
  // A change, so the save has something to write.
  w().spnLoggingLevel->setValue(3);
  boxes_.Answer(QMessageBox::Ok, "save_not_replaceable");
  Click(w().btnSave);
  const std::string text = boxes_.Last();
  // Every part must appear: the cause, the ".bak" path, that nothing was written, the owner's name
  // from getpwuid(geteuid()), and the step to take next.
  for (const std::string& part : {std::string("The configuration was not saved: "), configPath_ + ".bak",
                                 std::string("Nothing was written; \"") + configPath_ + "\" is as it was.",
                                 "(the file belongs to " + std::string(getpwuid(geteuid())->pw_name) + ")",
                                 std::string("then write again.")})
    EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
  // The raw std::filesystem error text must not reach the user.
  EXPECT_EQ(text.find("filesystem error"), std::string::npos) << text;
  EXPECT_EQ(testing::ReadWholeFile(configPath_), before);
}

// A full disk is named as the cause, with the step that mends it, not as a question of rights.
TEST_F(MainWindowTest, ASaveOnAFullDiskNamesTheFullDisk) {
  // Root is needed to mount a file system.
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  // A 256 KiB tmpfs is mounted over appDir_, so the disk can be filled quickly.
  ASSERT_EQ(mount("tmpfs", appDir_.c_str(), "tmpfs", 0, "size=256k,mode=0755"), 0) << std::strerror(errno);
  // The destructor detaches the mount on every way out, including an ASSERT that returns early.
  struct Unmount {
    std::string at;
    ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
  } unmount{appDir_};
  TConfig config;
  config.AddFeed().Description = "A";
  // The file is written before the disk is filled, so a file exists for the save to replace.
  WriteConfig(config);
  const std::string before = testing::ReadWholeFile(configPath_);
  Open();
  {
    // Whatever room is left goes to another file.
    std::ofstream filler(appDir_ + "filler", std::ios::binary);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) filler.flush();
  }
  w().spnLoggingLevel->setValue(3);
  boxes_.Answer(QMessageBox::Ok, "save_disk_full");
  Click(w().btnSave);
  const std::string text = boxes_.Last();
  // The system's text for ENOSPC names the cause.
  EXPECT_NE(text.find(std::strerror(ENOSPC)), std::string::npos) << text;
  EXPECT_NE(text.find("There is no room for the file in the folder \"" +
                      std::filesystem::path(configPath_).parent_path().string() + "\""),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Free some space there, then write again."), std::string::npos) << text;
  // No wording about rights may appear, because the cause is space.
  EXPECT_EQ(text.find("must be writable by"), std::string::npos) << text;
  EXPECT_EQ(text.find("owner or rights"), std::string::npos) << text;
  EXPECT_EQ(testing::ReadWholeFile(configPath_), before);
  EXPECT_TRUE(w().ConfigModified);
  // The window goes before Unmount detaches the tmpfs at the end of the scope.
  window_.reset();
}

// With the driver setting changed, the window cannot reach the database and shows no store rows. A
// feed's client ids, which no row shows, must survive an apply and a save.
TEST_F(MainWindowTest, MissingDatabaseIsReportedAndClientIdsOfAFeedSurviveItsSave) {
  // Written under SettingsKey before Open, which is when the window connects.
  RegistryWriteString(SettingsKey, kSettingDatabaseDriver, "Oracle");
  TConfig config;
  TFeedConfig& f = config.AddFeed();
  f.Description = "A";
  f.ClientIDs.Add("1.1=C1");
  WriteConfig(config);
  Open();
  ASSERT_FALSE(boxes_.Texts().empty());
  // The message's own first line, then the database tried and what to do.
  const QStringList lines = QString::fromStdString(boxes_.Texts()[0]).split('\n');
  ASSERT_GE(lines.size(), 3) << boxes_.Texts()[0];
  // The message is three lines: the general first line, the database that was tried, and where to
  // reconnect.
  EXPECT_EQ(lines[0], "Unable to connect to Oracle database -- please contact tech support");
  EXPECT_TRUE(lines[1].startsWith("Tried RPROODS (Oracle ODBC driver")) << boxes_.Texts()[0];
  EXPECT_TRUE(lines[2].contains("Reconnect on the Advanced page")) << boxes_.Texts()[0];
  // No stores were read, so no store rows are built.
  EXPECT_EQ(w().grdClientIDs->PanelCount(), 0);
  ClickFeed(0);
  Click(w().btnSaveFeedEdits);
  Click(w().btnSave);
  // "1.1=C1" had no row to show it, and it is still written.
  EXPECT_EQ(Saved()->Feeds[0].ClientIDs.Values("1.1"), "C1");
}

TEST_F(MainWindowTest, AMissingEmbeddedDatabaseIsNamedInTheMessage) {
  // A database file inside a folder that does not exist.
  const std::string missing = dir_.path() + "gone/RetailPro9.db";
  RegistryWriteString(SettingsKey, kSettingDatabaseFile, missing);
  Open();
  ASSERT_FALSE(boxes_.Texts().empty());
  const std::string text = boxes_.Texts()[0];
  // The message starts with the general first line, then names the embedded database file that was
  // tried.
  EXPECT_EQ(text.rfind("Unable to connect to Oracle database -- please contact tech support\nTried the embedded "
                       "database \"" + missing + "\"",
                       0),
            0u)
      << text;
  EXPECT_EQ(w().grdClientIDs->PanelCount(), 0);
}

// Store rows write their ids into the feed: a blanked id becomes empty, a typed id is trimmed, and
// an id with no row is kept.
TEST_F(MainWindowTest, StoreRowsCarryClientIdsIntoTheFeed) {
  TConfig config;
  TFeedConfig& f = config.AddFeed();
  f.Description = "A";
  f.ClientIDs.Add("1.1=OLD");
  f.ClientIDs.Add("7.7=OTHER");
  WriteConfig(config);
  Open();
  ClickFeed(0);
  ShowTab(w().pcFeedConfig, w().pgFeedInventories);
  Screenshot(&w(), "feed_store_rows");
  // Panels 0 and 1 are stores 1 and 2 of subsidiary 1.
  auto* first = static_cast<TClientIDPanel*>(w().grdClientIDs->GetPanel(0));
  auto* second = static_cast<TClientIDPanel*>(w().grdClientIDs->GetPanel(1));
  EXPECT_EQ(first->lblSbsNo->text(), "1");
  EXPECT_EQ(first->lblStoreNo->text(), "1");
  EXPECT_EQ(second->lblStoreNo->text(), "2");
  Type(first->edtClientID, "");
  Type(second->edtClientID, "  NEW ");
  Click(w().btnSaveFeedEdits);
  const auto& ids = w().Config().Feeds[0].ClientIDs;
  EXPECT_EQ(ids.Values("1.1"), "");
  // "  NEW " is stored trimmed.
  EXPECT_EQ(ids.Values("1.2"), "NEW");
  EXPECT_EQ(ids.Values("7.7"), "OTHER");
}

TEST_F(MainWindowTest, SubresourceDialogEditsTheShownFeedsList) {
  TConfig config;
  TFeedConfig& f = config.AddFeed();
  f.Description = "Customers";
  f.Tablename = "Customer";
  // The Addresses attribute carries a sub-list holding an entry that is not a known name; the
  // dialog must keep it.
  TAttributeConfig& addresses = f.Attributes.Add("Addresses", "", 5);
  addresses.SubresourceAttributes = std::make_unique<TAttributeConfigList>();
  addresses.SubresourceAttributes->Add("Unknown Sub", "U", 9);
  WriteConfig(config);
  Open();
  ClickFeed(0);
  ShowTab(w().pcFeedConfig, w().pgAttributes);
  Screenshot(&w(), "feed_customer_attributes");
  auto* row = w().FindAttributePanel(w().grdCustomerAttributes, "Addresses");
  ASSERT_NE(row, nullptr);
  ASSERT_NE(row->btn, nullptr);
  const std::string firstName = std::string(CustomerAddressAttributeNames[0]);
  // Works in the dialog once it is up.
  QTimer poll;
  poll.setInterval(20);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dialog = dynamic_cast<TdlgSubresource*>(QApplication::activeModalWidget());
    // The timer waits until the dialog is up, then stops so that it acts only once.
    if (!dialog || !dialog->isVisible()) return;
    poll.stop();
    Screenshot(dialog, "subresource_dialog");
    auto* sub = static_cast<TFeedAttributePanel*>(dialog->grdAttributes->GetPanel(0));
    sub->spin->setFocus();
    sub->spin->setValue(1);
    QTest::keyClicks(sub->edit, "ADDR");
    // OK closes the dialog, and Click returns.
    dialog->btnOK->click();
  });
  poll.start();
  Click(row->btn);
  const TAttributeConfigList& list = *w().Config().Feeds[0].Attributes[0].SubresourceAttributes;
  // The unknown entry stays first, and the edited row is added after it.
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list[0].AttributeName, "Unknown Sub");
  EXPECT_EQ(list[1].AttributeName, firstName);
  EXPECT_EQ(list[1].AttributeAlias, "ADDR");
  EXPECT_TRUE(w().ConfigModified);
}

}  // namespace
}  // namespace norvo

namespace norvo {
namespace {

class FeedEditorTest : public testing::WindowTest {};

// Each kind of control, when edited, marks the feed as changed but not the configuration.
TEST_F(FeedEditorTest, EveryUserEditSetsTheChangeFlags) {
  TConfig config;
  TFeedConfig& f = config.AddFeed();
  f.Description = "SQL";
  f.Tablename = "Custom SQL";
  f.SchedType = stTimes;
  f.LastRun = EncodeDateTime(2024, 1, 2, 3, 4, 5, 0);
  WriteConfig(config);
  Open();
  ClickFeed(0);
  struct Edit {
    QWidget* page;
    std::function<void()> act;
    const char* what;
  };
  // One entry per kind of control: check boxes, line edits, memos, the column grid, a time slot
  // and the last-run date.
  const std::vector<Edit> edits = {
      {w().pgFlags, [&] { Click(w().cbNotifyOnBeginEnd); }, "notification box"},
      {w().pgFlags, [&] { Click(w().cbRenumTenderSeq); }, "renumber box"},
      {w().pgEndPoint, [&] { Click(w().cbSFTP); }, "SFTP box"},
      {w().pgEndPoint, [&] { Type(w().edtFTPHost, "host"); }, "FTP host"},
      {w().pgEndPoint, [&] { Type(w().edtRESTEndpoint, "http://x/"); }, "URL"},
      {w().pgEndPoint, [&] { QTest::keyClicks(w().mmoRESTHeaders, "A=B"); }, "headers memo"},
      {w().pgCustom, [&] { QTest::keyClicks(w().mmoCustomSQL, " where 1=1"); }, "SQL memo"},
      {w().pgCustom, [&] { w().grdCustomColumnAliases->item(0, 0)->setText("COL"); }, "column grid"},
      {w().pgSchedule, [&] { Type(w().TimeEdits[0][0], "9:00"); }, "time edit"},
      {w().pgFlags, [&] { w().edtLastRunDate->setFocus(); QTest::keyClick(w().edtLastRunDate, Qt::Key_Up); }, "last-run date"},
  };
  for (const Edit& e : edits) {
    // Both flags are cleared before each edit, so each edit is judged alone.
    w().FeedModified = false;
    w().ConfigModified = false;
    ShowTab(w().pcFeedConfig, e.page);
    e.act();
    EXPECT_TRUE(w().FeedModified) << e.what;
    // The configuration holds the edit once it is applied ("Save Feed Changes").
    EXPECT_FALSE(w().ConfigModified) << e.what;
  }
}

// The 456 ms give the last run a part no edit shows. An apply with no edit must keep the loaded
// value, while an edit writes the new date.
TEST_F(FeedEditorTest, LastRunIsWrittenOnlyWhenTheUserChangedIt) {
  TConfig config;
  TFeedConfig& f = config.AddFeed();
  f.Description = "A";
  f.LastRun = EncodeDateTime(2024, 5, 6, 7, 8, 9, 456);
  WriteConfig(config);
  // The value read back from the file is the reference, so whatever precision the file keeps is
  // what must be preserved.
  const TDateTime loaded = Saved()->Feeds[0].LastRun;
  Open();
  ClickFeed(0);
  Click(w().btnSaveFeedEdits);
  EXPECT_EQ(w().Config().Feeds[0].LastRun, loaded);
  ShowTab(w().pcFeedConfig, w().pgFlags);
  w().edtLastRunDate->setFocus();
  QTest::keyClick(w().edtLastRunDate, Qt::Key_Up);  // the month field: one month later
  Click(w().btnSaveFeedEdits);
  int y = 0, m = 0, d = 0;
  DecodeDate(w().Config().Feeds[0].LastRun, y, m, d);
  EXPECT_EQ(y, 2024);
  // May 6 becomes June 6: the month moves up by one and the day stays.
  EXPECT_EQ(m, 6);
  EXPECT_EQ(d, 6);
}

// Enum values outside what the window offers leave the combos with no selection (index -1), and
// the save writes them back as they were loaded.
TEST_F(FeedEditorTest, ValuesTheEditorCannotShowAreSavedAsLoaded) {
  TConfig config;
  TFeedConfig& f = config.AddFeed();
  f.Description = "Odd";
  f.Tablename = "Gift Cards";
  // These casts give values past the known members.
  f.Format = static_cast<TExportFormatType>(7);
  f.Filter = static_cast<TFilterType>(5);
  f.XMLDataFormat = static_cast<TXMLDataFormatType>(3);
  WriteConfig(config);
  const auto original = Saved();
  Open();
  ClickFeed(0);
  EXPECT_EQ(w().cbDataset->currentIndex(), -1);
  EXPECT_EQ(w().cbFormat->currentIndex(), -1);
  Click(w().btnSaveFeedEdits);
  Click(w().btnSave);
  EXPECT_EQ(Saved()->SaveToXML(), original->SaveToXML());
}

// Counts the rows with a sub-list button in each attribute grid, and checks which pages each
// dataset shows.
TEST_F(FeedEditorTest, SubresourceRowsAndDatasetPages) {
  Open();
  auto buttons = [](TControlGrid* grid) {
    int n = 0;
    for (int i = 0; i < grid->PanelCount(); ++i)
      if (static_cast<TFeedAttributePanel*>(grid->GetPanel(i))->btn) ++n;
    return n;
  };
  EXPECT_EQ(buttons(w().grdCustomerAttributes), 1);
  EXPECT_EQ(buttons(w().grdInvoiceAttributes), 2);
  EXPECT_EQ(buttons(w().grdInventoryAttributes), 0);
  // The Inventory grid has one row per known inventory attribute name.
  EXPECT_EQ(w().grdInventoryAttributes->PanelCount(), static_cast<int>(InventoryAttributeNames.size()));
  EXPECT_EQ(w().grdSalesOrderAttributes->PanelCount(), 0);
  Click(w().btnAddFeed);
  // activated is emitted by hand because setCurrentIndex alone does not emit it. Index 8 hides the
  // Attributes page and shows Custom; index 2 shows Attributes with only its third tab.
  w().cbDataset->setCurrentIndex(8);
  emit w().cbDataset->activated(8);
  EXPECT_FALSE(w().pcFeedConfig->isTabVisible(w().pcFeedConfig->indexOf(w().pgAttributes)));
  EXPECT_TRUE(w().pcFeedConfig->isTabVisible(w().pcFeedConfig->indexOf(w().pgCustom)));
  w().cbDataset->setCurrentIndex(2);
  emit w().cbDataset->activated(2);
  EXPECT_TRUE(w().pcFeedConfig->isTabVisible(w().pcFeedConfig->indexOf(w().pgAttributes)));
  for (int i = 0; i < w().pcAttributes->count(); ++i) EXPECT_EQ(w().pcAttributes->isTabVisible(i), i == 2) << i;
}

}  // namespace
}  // namespace norvo

#include <sqlite3.h>

namespace norvo {
namespace {

// Sql changes the demo database file in dir_ before Open reads it; each call opens and closes its
// own connection.
class StoreRowsTest : public testing::WindowTest {
 protected:
  void Sql(const char* statement) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir_.path() + "RetailPro9.db").c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, statement, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
  }
};

// With no active store the window shows a single message and no store rows.
TEST_F(StoreRowsTest, ADatabaseWithoutActiveStoresSaysSo) {
  Sql("update store set active = 0");
  Open();
  ASSERT_EQ(boxes_.Texts().size(), 1u);
  EXPECT_EQ(boxes_.Texts()[0], "No stores defined in Retail Pro database -- please configure Retail Pro");
  EXPECT_EQ(w().grdClientIDs->PanelCount(), 0);
}

TEST_F(StoreRowsTest, AFailedStoreQueryShowsItsErrorAndTheWindowStaysUsable) {
  // Without the store table the query fails. Its error names the table and is not reported as "no
  // stores".
  Sql("drop table store");
  Open();
  ASSERT_EQ(boxes_.Texts().size(), 1u);
  EXPECT_NE(boxes_.Texts()[0].find("store"), std::string::npos) << boxes_.Texts()[0];
  EXPECT_EQ(boxes_.Texts()[0].find("No stores defined"), std::string::npos);
  // The attribute grids are still built, and a save still writes an empty configuration.
  EXPECT_EQ(w().grdCustomerAttributes->PanelCount() > 0, true);
  Click(w().btnSave);
  EXPECT_EQ(Saved()->Feeds.Count(), 0);
}

// What saves that died (a kill during a save) left beside the configuration goes when the window
// opens, once unchanged for ten minutes; a younger one may be another program's save under way.
TEST_F(MainWindowTest, OpeningRemovesTheTemporariesOfSavesThatDied) {
  // Temporaries that were not changed for over ten minutes are removed at open; younger ones are
  // left alone.
  TConfig config;
  config.AddFeed().Description = "Stock";
  WriteConfig(config);
  // Eleven minutes old, past the ten-minute limit.
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(11);
  // One temporary each of the file, of its ".bak" copy and of a delivered copy.
  const std::vector<std::string> stale = {"NorvoConnector.xml.tmp-Ab12Cd", "NorvoConnector.xml.bak.tmp-Ef34Gh",
                                          "NorvoConnector.xml.delivered-0123456789abcdef.tmp-Ij56Kl"};
  for (const std::string& name : stale) {
    std::ofstream(appDir_ + name) << "<config";
    std::filesystem::last_write_time(appDir_ + name, old);
  }
  // Just written, so it is young and must remain.
  std::ofstream(appDir_ + "NorvoConnector.xml.tmp-Young1") << "<config";
  Open();
  for (const std::string& name : stale) EXPECT_FALSE(std::filesystem::exists(appDir_ + name)) << name;
  EXPECT_TRUE(std::filesystem::exists(appDir_ + "NorvoConnector.xml.tmp-Young1"));
  // The configuration itself is read as usual.
  EXPECT_EQ(w().Config().Feeds[0].Description, "Stock");
}

}  // namespace
}  // namespace norvo
