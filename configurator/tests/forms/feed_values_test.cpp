// Values the service could never use, typed into the feed editor and the Advanced page: refused
// when the feed is saved, before an FTP test or "Push Last", and when the configuration is
// written, with a message that names the field, the value and the rule, then where to mend it.
#include <QLineEdit>

#include <functional>

#include "connector/config_model.h"
#include "connector/connector_common.h"
#include "forms/subresource_dialog.h"
#include "grid/client_id_panel.h"
#include "grid/feed_attribute_panel.h"
#include "support/window_test.h"
#include "testsupport/ftp_test_server.h"

namespace norvo {
namespace {

class FeedValuesTest : public testing::WindowTest {
 protected:
  // Two feeds: "Stock" (inventory as CSV to the FTP server, store 1.1 as C1) and "Stores"
  // (Custom SQL as XML with the tags Row and Rows).
  void OpenOnFeeds(const testing::FtpTestServer* AFtp) {
    TConfig config;
    config.OracleDelay = 120;
    TFeedConfig& stock = config.AddFeed();
    stock.Description = "Stock";
    stock.Tablename = "Inventory";
    stock.Format = etCSV;
    if (AFtp) {
      stock.FTPHost = AFtp->hostAndPort();
      stock.FTPUsername = AFtp->user();
      stock.FTPPassword = AFtp->password();
    }
    stock.ClientIDs.Add("1.1=C1");
    TFeedConfig& stores = config.AddFeed();
    stores.Description = "Stores";
    stores.Tablename = "Custom SQL";
    stores.Format = etXML;
    stores.CustomSQL = "select store_code from store";
    stores.CustomSingularTag = "Row";
    stores.CustomPluralTag = "Rows";
    stores.ClientIDs.Add("1.1=S1");
    WriteConfig(config);
    Open();
  }
  QLineEdit* ClientID(int ARow) {
    return static_cast<TClientIDPanel*>(w().grdClientIDs->GetPanel(ARow))->edtClientID;
  }
  // The current page of every tab widget that holds the control, outermost last.
  static bool ShownOnItsPage(QWidget* AControl) {
    for (QWidget* p = AControl; p; p = p->parentWidget())
      if (auto* tabs = qobject_cast<QTabWidget*>(p->parentWidget() ? p->parentWidget()->parentWidget() : nullptr))
        if (tabs->currentWidget() != p) return false;
    return true;
  }
};

TEST_F(FeedValuesTest, AFeedIsSavedOnlyWithValuesTheServiceCanUse) {
  testing::FtpTestServer ftp;
  OpenOnFeeds(&ftp);
  const std::string longID(300, 'L');
  struct Case {
    const char* what;
    int feed;
    QWidget* page;
    std::function<QLineEdit*()> control;
    QString typed;
    std::vector<std::string> expected;  // the field and value, the rule, where to mend it
  } cases[] = {
      {"a 300-character client ID", 0, w().pgFeedInventories, [&] { return ClientID(0); },
       QString::fromStdString(longID),
       {"The client ID \"" + std::string(40, 'L') + "...\" (300 characters) of store 1.1 makes batch file names of 320 "
        "bytes", "a file name holds at most 249 bytes (the server first gets it under a name 6 bytes longer).",
        "\nShorten the client ID on the Feeds > Inventories page."}},
      {"a host with a blank", 0, w().pgEndPoint, [&] { return w().edtFTPHost; }, "ftp host",
       {"\"ftp host\" in \"FTP server\" is not a host name or IP address: ",
        "a host name holds only the letters A to Z, digits, \"-\", \"_\" and \".\"",
        "\nEnter the server's name or address on the Feeds > Endpoint page"}},
      {"a host with a non-ASCII letter", 0, w().pgEndPoint, [&] { return w().edtFTPHost; },
       QString::fromUtf8("ftp.ex\xc3\xa4mple.com"),
       {"\"ftp.ex\xc3\xa4mple.com\" in \"FTP server\" is not a host name or IP address: "}},
      {"the port 99999", 0, w().pgEndPoint, [&] { return w().edtFTPHost; }, "127.0.0.1:99999",
       {"\"127.0.0.1:99999\" in \"FTP server\" names the port \"99999\": a port is a whole number from 1 to 65535.",
        "\nEnter the server's name or address on the Feeds > Endpoint page"}},
      {"the port -5", 0, w().pgEndPoint, [&] { return w().edtFTPHost; }, "127.0.0.1:-5",
       {"\"127.0.0.1:-5\" in \"FTP server\" names the port \"-5\": a port is a whole number from 1 to 65535."}},
      {"a negative chunk size", 0, w().pgFlags, [&] { return w().edtChunkSize; }, "-5",
       {"\"Rows per chunk\" is -5: the number of rows for each chunk file is from 0 to 2147483647",
        "\nEnter the largest number of rows for each chunk file on the Feeds > Settings page."}},
      {"an empty singular tag", 1, w().pgFlags, [&] { return w().edtCustomSingularTag; }, "",
       {"\"Singular tag\" is empty: a Custom SQL feed written as XML names its elements with it",
        "a tag starts with a letter or \"_\"",
        "\nEnter an XML name on the Feeds > Settings page, or choose CSV or JSON as the output format."}},
      {"a plural tag with a blank", 1, w().pgFlags, [&] { return w().edtCustomPluralTag; }, "My Row",
       {"\"Plural tag\" \"My Row\" is not an XML name: a tag starts with a letter or \"_\" and holds only letters, "
        "digits, \"_\", \"-\" and \".\" (no blanks)."}},
      {"a singular tag with an ampersand", 1, w().pgFlags, [&] { return w().edtCustomSingularTag; }, "a&b",
       {"\"Singular tag\" \"a&b\" is not an XML name: "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The feed as stored (an earlier case's edit is dropped: "No" to the question).
    ClickFeed(c.feed);
    boxes_.Clear();
    ShowTab(w().pcFeedConfig, c.page);
    QLineEdit* control = c.control();
    Type(control, c.typed);
    // Another page in front, so the refusal shows the field's own.
    ShowTab(w().pcFeedConfig, w().pgSchedule);
    if (c.typed == "127.0.0.1:99999") boxes_.Answer(QMessageBox::Ok, "feed_value_refused_port");
    if (c.typed.size() == 300) boxes_.Answer(QMessageBox::Ok, "feed_value_refused_client_id");
    Click(w().btnSaveFeedEdits);
    ASSERT_EQ(boxes_.Texts().size(), 1u) << ::testing::PrintToString(boxes_.Texts());
    for (const std::string& part : c.expected) EXPECT_NE(boxes_.Last().find(part), std::string::npos) << boxes_.Last();
    EXPECT_TRUE(ShownOnItsPage(control));
    EXPECT_EQ(w().focusWidget(), control);
    // Nothing of the feed changed.
    const TFeedConfig& stored = w().Config().Feeds[c.feed];
    EXPECT_EQ(stored.FTPHost, c.feed == 0 ? ftp.hostAndPort() : "");
    EXPECT_EQ(stored.ClientIDs.DelimitedText(), c.feed == 0 ? "1.1=C1" : "1.1=S1");
    EXPECT_EQ(stored.ChunkSize, DefaultChunkSize);
    EXPECT_EQ(stored.CustomSingularTag, c.feed == 0 ? "" : "Row");
    EXPECT_EQ(stored.CustomPluralTag, c.feed == 0 ? "" : "Rows");
  }
  // Usable values are saved: a port within its range, an identifier that fits, tags of a JSON feed.
  ClickFeed(0);
  ShowTab(w().pcFeedConfig, w().pgEndPoint);
  // Host names as /etc/hosts and fully qualified names write them.
  for (const char* host : {"ftp_srv.corp", "ftp.example.com.:2121"}) {
    Type(w().edtFTPHost, host);
    boxes_.Clear();
    Click(w().btnSaveFeedEdits);
    EXPECT_TRUE(boxes_.Texts().empty()) << host << ::testing::PrintToString(boxes_.Texts());
    EXPECT_EQ(w().Config().Feeds[0].FTPHost, host);
  }
  Type(w().edtFTPHost, "[::1]:2121");
  ShowTab(w().pcFeedConfig, w().pgFeedInventories);
  Type(ClientID(0), QString(200, 'L'));
  boxes_.Clear();
  Click(w().btnSaveFeedEdits);
  EXPECT_TRUE(boxes_.Texts().empty()) << ::testing::PrintToString(boxes_.Texts());
  EXPECT_EQ(w().Config().Feeds[0].FTPHost, "[::1]:2121");
  EXPECT_EQ(w().Config().Feeds[0].ClientIDs.DelimitedText(), "1.1=" + std::string(200, 'L'));
  ClickFeed(1);
  ShowTab(w().pcFeedConfig, w().pgFlags);
  Type(w().edtCustomSingularTag, "");
  w().cbFormat->setCurrentIndex(etJSON);
  emit w().cbFormat->activated(etJSON);
  boxes_.Clear();
  Click(w().btnSaveFeedEdits);
  EXPECT_TRUE(boxes_.Texts().empty()) << ::testing::PrintToString(boxes_.Texts());
  EXPECT_EQ(w().Config().Feeds[1].Format, etJSON);
}

// A "VRG" request names its elements with the aliases: a feed that sends one is saved only with
// aliases that are XML names, whether the alias or the "VRG" switch was what the user changed.
TEST_F(FeedValuesTest, AVRGFeedIsSavedOnlyWithAliasesThatAreXmlNames) {
  TConfig config;
  config.OracleDelay = 120;
  TFeedConfig& stock = config.AddFeed();
  stock.Description = "Stock";
  stock.Tablename = "Inventory";
  stock.Format = etXML;
  stock.Attributes.Add("ALU", "Product ID", 1);  // its element is PRODUCTID, whatever the alias
  stock.Attributes.Add("Description1", "Item Name", 2);
  stock.ClientIDs.Add("1.1=C1");
  stock.RESTEndpoint = "http://127.0.0.1:1/vrg";
  WriteConfig(config);
  Open();
  auto aliasEdit = [&](const std::string& AName) -> QLineEdit* {
    for (int i = 0; i < w().grdInventoryAttributes->PanelCount(); ++i) {
      auto* row = static_cast<TFeedAttributePanel*>(w().grdInventoryAttributes->GetPanel(i));
      if (row->lbl->text().toStdString() == AName) return row->edit;
    }
    return nullptr;
  };
  const std::string rule = "is not an XML name: a \"VRG\" feed names its elements with the aliases, and an alias "
                           "starts with a letter or \"_\" and holds only letters, digits, \"_\", \"-\" and \".\"";
  const std::string mend = "\nEnter an XML name as the alias (for example LAST_NAME) on the Feeds > Attributes > "
                           "Inventory page, or leave it empty.";
  ClickFeed(0);
  ASSERT_NE(aliasEdit("Description1"), nullptr);
  // The alias stored in the file, and "VRG" switched on.
  ShowTab(w().pcFeedConfig, w().pgEndPoint);
  Click(w().cbVRGUpload);
  boxes_.Clear();
  boxes_.Answer(QMessageBox::Ok, "feed_value_refused_vrg_alias");
  Click(w().btnSaveFeedEdits);
  ASSERT_EQ(boxes_.Texts().size(), 1u) << ::testing::PrintToString(boxes_.Texts());
  EXPECT_EQ(boxes_.Last(),
            "The alias \"Item Name\" of the attribute \"Description1\" " + rule + " (no blanks)." + mend);
  EXPECT_EQ(w().focusWidget(), aliasEdit("Description1"));
  EXPECT_TRUE(ShownOnItsPage(aliasEdit("Description1")));
  EXPECT_FALSE(w().Config().Feeds[0].VRGUpload);

  // An alias typed with a blank, on a feed that sends "VRG" already.
  Type(aliasEdit("Description1"), "ITEM_NAME");
  Click(w().btnSaveFeedEdits);
  ASSERT_EQ(boxes_.Texts().size(), 1u) << ::testing::PrintToString(boxes_.Texts());
  EXPECT_TRUE(w().Config().Feeds[0].VRGUpload);
  Type(aliasEdit("Description1"), "Item Name");
  ShowTab(w().pcFeedConfig, w().pgSchedule);
  Click(w().btnSaveFeedEdits);
  ASSERT_EQ(boxes_.Texts().size(), 2u) << ::testing::PrintToString(boxes_.Texts());
  EXPECT_NE(boxes_.Last().find("The alias \"Item Name\" of the attribute \"Description1\" " + rule), std::string::npos)
      << boxes_.Last();
  EXPECT_EQ(w().focusWidget(), aliasEdit("Description1"));
  const TAttributeConfigList& saved = w().Config().Feeds[0].Attributes;
  for (int i = 0; i < saved.Count(); ++i) {
    if (saved[i].AttributeName == "Description1") {
      EXPECT_EQ(saved[i].AttributeAlias, "ITEM_NAME");
    }
  }
}

// A row whose order is 0 is not exported: a column name typed on it is refused, naming the row,
// in the feed editor and in the sub-resource dialog, instead of vanishing on save.
TEST_F(FeedValuesTest, AColumnNameOnARowWithoutAnOrderIsRefusedNamingTheRow) {
  TConfig config;
  TFeedConfig& stock = config.AddFeed();
  stock.Description = "Stock";
  stock.Tablename = "Inventory";
  stock.Attributes.Add("ALU", "PRODUCT", 1);
  TFeedConfig& customers = config.AddFeed();
  customers.Description = "Customers";
  customers.Tablename = "Customer";
  customers.Attributes.Add("Addresses", "", 2).SubresourceAttributes = std::make_unique<TAttributeConfigList>();
  WriteConfig(config);
  Open();
  const std::string firstAddress = std::string(CustomerAddressAttributeNames[0]);
  auto refusal = [](const std::string& AName, const std::string& AWhere) {
    return "The attribute \"" + AName + "\" has the column name \"ITEM\" but the order 0 (not configured): a row "
           "without an order is not exported, and its column name would be lost.\nEnter an order for \"" + AName +
           "\" " + AWhere + " (1 for the first column), or empty its column name.";
  };

  // The feed editor: "Save Feed Changes" refuses and keeps the feed as it was.
  ClickFeed(0);
  ShowTab(w().pcFeedConfig, w().pgAttributes);
  TFeedAttributePanel* row = w().FindAttributePanel(w().grdInventoryAttributes, "Description1");
  ASSERT_NE(row, nullptr);
  ASSERT_EQ(row->spin->value(), 0);
  Type(row->edit, "ITEM");
  ShowTab(w().pcFeedConfig, w().pgSchedule);
  boxes_.Clear();
  boxes_.Answer(QMessageBox::Ok, "alias_without_order_refused");
  Click(w().btnSaveFeedEdits);
  ASSERT_EQ(boxes_.Texts().size(), 1u) << ::testing::PrintToString(boxes_.Texts());
  EXPECT_EQ(boxes_.Last(), refusal("Description1", "on the Feeds > Attributes > Inventory page"));
  EXPECT_TRUE(ShownOnItsPage(row->spin));
  EXPECT_EQ(w().focusWidget(), row->spin);
  EXPECT_TRUE(w().FeedModified);
  ASSERT_EQ(w().Config().Feeds[0].Attributes.Count(), 1);
  // With an order it is saved; an order set back to 0 without typing a name takes the attribute out.
  QTest::keyClick(row->spin, Qt::Key_Up);
  boxes_.Clear();
  Click(w().btnSaveFeedEdits);
  EXPECT_TRUE(boxes_.Texts().empty()) << ::testing::PrintToString(boxes_.Texts());
  const TAttributeConfigList& saved = w().Config().Feeds[0].Attributes;
  ASSERT_EQ(saved.Count(), 2);
  EXPECT_EQ(saved[1].AttributeName, "Description1");
  EXPECT_EQ(saved[1].AttributeAlias, "ITEM");
  EXPECT_EQ(saved[1].AttributeOrder, 1);
  // The user clicks into the order again (the window is active once more after the message).
  w().activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w()));
  row->spin->setFocus();
  QTest::keyClick(row->spin, Qt::Key_Down);
  Click(w().btnSaveFeedEdits);
  EXPECT_TRUE(boxes_.Texts().empty()) << ::testing::PrintToString(boxes_.Texts());
  EXPECT_EQ(w().Config().Feeds[0].Attributes.Count(), 1);

  // The sub-resource dialog: OK refuses and the dialog stays open until an order is given.
  ClickFeed(1);
  ShowTab(w().pcFeedConfig, w().pgAttributes);
  TFeedAttributePanel* addresses = w().FindAttributePanel(w().grdCustomerAttributes, "Addresses");
  ASSERT_NE(addresses, nullptr);
  ASSERT_NE(addresses->btn, nullptr);
  bool stayedOpen = false;
  QTimer poll;
  poll.setInterval(20);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dialog = dynamic_cast<TdlgSubresource*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible()) return;
    poll.stop();
    auto* sub = static_cast<TFeedAttributePanel*>(dialog->grdAttributes->GetPanel(0));
    sub->edit->setFocus();
    QTest::keyClicks(sub->edit, "ITEM");
    boxes_.Clear();
    boxes_.Answer(QMessageBox::Ok, "alias_without_order_refused_in_dialog");
    dialog->btnOK->click();
    stayedOpen = dialog->isVisible() && QApplication::activeModalWidget() == dialog;
    EXPECT_EQ(dialog->focusWidget(), sub->spin);
    QTest::keyClick(sub->spin, Qt::Key_Up);
    dialog->btnOK->click();
  });
  poll.start();
  Click(addresses->btn);
  EXPECT_TRUE(stayedOpen);
  ASSERT_EQ(boxes_.Texts().size(), 1u) << ::testing::PrintToString(boxes_.Texts());
  EXPECT_EQ(boxes_.Last(), refusal(firstAddress, "in the \"Addresses\" window"));
  const TAttributeConfigList& list = *w().Config().Feeds[1].Attributes[0].SubresourceAttributes;
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list[0].AttributeName, firstAddress);
  EXPECT_EQ(list[0].AttributeAlias, "ITEM");
  EXPECT_EQ(list[0].AttributeOrder, 1);
}

TEST_F(FeedValuesTest, AnFTPServerTheServiceCannotUseIsRefusedBeforeATestOrAPush) {
  testing::FtpTestServer ftp;
  OpenOnFeeds(&ftp);
  ClickFeed(0);
  const std::string rule = "names the port \"99999\": a port is a whole number from 1 to 65535.";
  for (const char* button : {"btnTestFTP", "btnPushLast"}) {
    SCOPED_TRACE(button);
    ShowTab(w().pcFeedConfig, w().pgEndPoint);
    Type(w().edtFTPHost, "127.0.0.1:99999");
    ShowTab(w().pcFeedConfig, button == std::string("btnTestFTP") ? w().pgEndPoint : w().pgSchedule);
    boxes_.Clear();
    Click(w().findChild<QPushButton*>(button));
    // The rule, not what a connection to "[127.0.0.1:99999]:21" would have said.
    ASSERT_EQ(boxes_.Texts().size(), 1u) << ::testing::PrintToString(boxes_.Texts());
    EXPECT_EQ(boxes_.Last().rfind("\"127.0.0.1:99999\" in \"FTP server\" " + rule, 0), 0u) << boxes_.Last();
    EXPECT_EQ(w().pcFeedConfig->currentWidget(), w().pgEndPoint);
    EXPECT_EQ(w().focusWidget(), w().edtFTPHost);
  }
  // The server as stored still tests.
  Type(w().edtFTPHost, QString::fromStdString(ftp.hostAndPort()));
  boxes_.Clear();
  Click(w().btnTestFTP);
  EXPECT_TRUE(testing::WaitUntil([&] { return !boxes_.Texts().empty(); }, 30000));
  EXPECT_EQ(boxes_.Last(), "Success");
}

// Numbers outside their ranges, typed or as a file holds them, are shown as they are and refused
// naming the range; nothing is clamped on its way into the file.
TEST_F(FeedValuesTest, NumbersOutsideTheirRangesAreRefusedNamingTheRange) {
  TConfig config;
  config.OracleDelay = 120;
  config.LogLevel = 42;
  TFeedConfig& stock = config.AddFeed();
  stock.Description = "Stock";
  stock.Tablename = "Inventory";
  stock.ScanInterval = 2000000;
  stock.Attributes.Add("ALU", "PRODUCT", 12345);
  stock.Attributes.Add("UPC", "CODE", -20000);
  WriteConfig(config);
  Open();
  auto typeNumber = [&](QSpinBox* ASpin, const QString& AText) {
    ASpin->setFocus();
    ASpin->selectAll();
    QTest::keyClick(ASpin, Qt::Key_Delete);
    QTest::keyClicks(ASpin, AText);
    QTest::keyClick(ASpin, Qt::Key_Return);
    QApplication::processEvents();
  };
  const std::string logLevel = "\"Logging level\" is %1: the level is from 0 (errors only) to 9 (everything the "
                               "programs log).\nChoose a logging level from 0 to 9 on the Advanced page.";
  const std::string interval = "\"Interval, in minutes\" is %1: the minutes between runs are from 0 to 1000000.\n"
                               "Enter the minutes between runs on the Feeds > Schedule page.";
  const std::string chunk = "\"Rows per chunk\" is %1: the number of rows for each chunk file is from 0 to 2147483647 "
                            "(0 takes the usual 10000).\nEnter the largest number of rows for each chunk file on the "
                            "Feeds > Settings page.";
  auto with = [](const std::string& AText, const char* AValue) { return QString::fromStdString(AText).arg(AValue).toStdString(); };

  // What the file holds is shown as it is.
  EXPECT_EQ(w().spnLoggingLevel->value(), 42);
  ClickFeed(0);
  EXPECT_EQ(w().spnScanInterval->value(), 2000000);
  TFeedAttributePanel* alu = w().FindAttributePanel(w().grdInventoryAttributes, "ALU");
  TFeedAttributePanel* upc = w().FindAttributePanel(w().grdInventoryAttributes, "UPC");
  ASSERT_NE(alu, nullptr);
  ASSERT_NE(upc, nullptr);
  EXPECT_EQ(alu->spin->value(), 12345);
  EXPECT_EQ(upc->spin->value(), -20000);
  ShowTab(w().pcFeedConfig, w().pgAttributes);
  upc->spin->setFocus();  // its row scrolled into view
  testing::Screenshot(&w(), "attribute_orders_from_the_file_shown_as_they_are");
  ShowTab(w().pcFeedConfig, w().pgSchedule);
  testing::Screenshot(&w(), "interval_from_the_file_shown_as_it_is");
  ShowTab(w().pcPages, w().pgAdvanced);
  testing::Screenshot(&w(), "log_level_from_the_file_shown_as_it_is");
  ShowTab(w().pcPages, w().Feeds);

  struct Case {
    const char* what;
    QWidget* page;        // the page the value is typed on ("" for the file's value)
    QWidget* control;
    QString typed;
    QAbstractButton* save;
    std::string expected;
  } cases[] = {
      {"the file's log level", nullptr, w().spnLoggingLevel, "", w().btnSave, with(logLevel, "42")},
      {"log level 10", w().pgAdvanced, w().spnLoggingLevel, "10", w().btnSave, with(logLevel, "10")},
      {"log level -1", w().pgAdvanced, w().spnLoggingLevel, "-1", w().btnSave, with(logLevel, "-1")},
      {"the file's interval", nullptr, w().spnScanInterval, "", w().btnSaveFeedEdits, with(interval, "2000000")},
      {"interval -5", w().pgSchedule, w().spnScanInterval, "-5", w().btnSaveFeedEdits, with(interval, "-5")},
      {"rows per chunk 99999999999", w().pgFlags, w().edtChunkSize, "99999999999", w().btnSaveFeedEdits,
       with(chunk, "99999999999")},
  };
  const std::string file = testing::ReadWholeFile(configPath_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.page) {
      if (c.page == w().pgAdvanced)
        ShowTab(w().pcPages, w().pgAdvanced);
      else
        ShowTab(w().pcFeedConfig, c.page);
      if (auto* spin = qobject_cast<QSpinBox*>(c.control))
        typeNumber(spin, c.typed);
      else
        Type(static_cast<QLineEdit*>(c.control), c.typed);
    }
    // Another page in front, so the refusal shows the value's own.
    ShowTab(w().pcPages, w().Feeds);
    ShowTab(w().pcFeedConfig, w().pgEndPoint);
    boxes_.Clear();
    // Over the feed's unapplied edits, "Write Config To Disk" asks first: "No" writes without them.
    if (c.save == w().btnSave && w().FeedModified) boxes_.Answer(QMessageBox::No);
    boxes_.Answer(QMessageBox::Ok, c.typed == "-5" ? "interval_out_of_range" : c.typed == "10" ? "log_level_out_of_range" : "");
    Click(c.save);
    boxes_.DropAnswers();
    ASSERT_FALSE(boxes_.Texts().empty());
    EXPECT_EQ(boxes_.Last(), c.expected);
    EXPECT_TRUE(ShownOnItsPage(c.control));
    EXPECT_EQ(w().focusWidget(), c.control);
    EXPECT_EQ(testing::ReadWholeFile(configPath_), file);
    EXPECT_EQ(w().Config().Feeds[0].ScanInterval, 2000000);
    EXPECT_EQ(w().Config().Feeds[0].ChunkSize, DefaultChunkSize);
    // The value stays as typed, for the user to mend.
    if (c.page) {
      auto* spin = qobject_cast<QSpinBox*>(c.control);
      EXPECT_EQ(spin ? spin->text() : static_cast<QLineEdit*>(c.control)->text(), c.typed);
    }
    // Mended, the next case starts from a usable value.
    if (c.control == w().spnLoggingLevel) typeNumber(w().spnLoggingLevel, "9");
  }
  // Values within their ranges are written, and orders of any size as the file held them.
  ShowTab(w().pcFeedConfig, w().pgSchedule);
  typeNumber(w().spnScanInterval, "1000000");
  ShowTab(w().pcFeedConfig, w().pgFlags);
  Type(w().edtChunkSize, "2147483647");
  ShowTab(w().pcFeedConfig, w().pgAttributes);
  Type(alu->edit, "PRODUCT_ID");
  boxes_.Clear();
  Click(w().btnSaveFeedEdits);
  Click(w().btnSave);
  EXPECT_TRUE(boxes_.Texts().empty()) << ::testing::PrintToString(boxes_.Texts());
  const auto saved = Saved();
  EXPECT_EQ(saved->LogLevel, 9);
  EXPECT_EQ(saved->Feeds[0].ScanInterval, 1000000);
  EXPECT_EQ(saved->Feeds[0].ChunkSize, 2147483647);
  ASSERT_EQ(saved->Feeds[0].Attributes.Count(), 2);
  EXPECT_EQ(saved->Feeds[0].Attributes[0].AttributeAlias, "PRODUCT_ID");
  EXPECT_EQ(saved->Feeds[0].Attributes[0].AttributeOrder, 12345);
  EXPECT_EQ(saved->Feeds[0].Attributes[1].AttributeOrder, -20000);
}

// A delay the file's number cannot hold is refused naming the range, like a negative one.
TEST_F(FeedValuesTest, AConnectDelayOutsideItsRangeIsNotWritten) {
  OpenOnFeeds(nullptr);
  const std::vector<std::pair<QString, std::string>> cases = {
      {"-5", "\"Data connect delay\" is -5 seconds: the seconds to wait for the database are from 0 to 2147483647.\n"
             "Enter the seconds to wait for the database on the Advanced page (120 is usual)."},
      {"99999999999",
       "\"Data connect delay\" is 99999999999 seconds: the seconds to wait for the database are from 0 to "
       "2147483647.\nEnter the seconds to wait for the database on the Advanced page (120 is usual)."},
      {"2 minutes",
       "\"Data connect delay\" on the Advanced page must be a whole number of seconds from 0 to 2147483647, not "
       "\"2 minutes\".\nEnter the seconds to wait for the database (120 is usual)."},
  };
  for (const auto& [typed, message] : cases) {
    SCOPED_TRACE(typed.toStdString());
    ShowTab(w().pcPages, w().pgAdvanced);
    Type(w().edtDBConnectDelay, typed);
    ShowTab(w().pcPages, w().Feeds);
    boxes_.Clear();
    boxes_.Answer(QMessageBox::Ok, typed == "99999999999" ? "connect_delay_out_of_range" : "");
    Click(w().btnSave);
    ASSERT_EQ(boxes_.Texts().size(), 1u) << ::testing::PrintToString(boxes_.Texts());
    EXPECT_EQ(boxes_.Last(), message);
    EXPECT_EQ(w().pcPages->currentWidget(), w().pgAdvanced);
    EXPECT_EQ(Saved()->OracleDelay, 120);
  }
  Type(w().edtDBConnectDelay, "0");
  boxes_.Clear();
  Click(w().btnSave);
  EXPECT_TRUE(boxes_.Texts().empty()) << ::testing::PrintToString(boxes_.Texts());
  EXPECT_EQ(Saved()->OracleDelay, 0);
  EXPECT_EQ(Saved()->Feeds.Count(), 2);
}

}  // namespace
}  // namespace norvo
