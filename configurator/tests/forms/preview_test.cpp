// The inventory preview and "Reconnect" on the demo database (also one built without the local
// UPC column).
#include <QHeaderView>
#include <QKeyEvent>

#include <filesystem>

#include "forms/inventory_model.h"
#include "foundation/stop_request.h"
#include "retailpro/database_driver.h"
#include "forms/preview_window.h"
#include "foundation/log_routines.h"
#include "grid/client_id_panel.h"
#include "queries/configurator_sqls.h"
#include "retailpro/connector_sqls.h"
#include "support/window_test.h"
#include "testsupport/log_capture.h"

namespace norvo {
namespace {

using testing::Screenshot;

// The shared session as it stands, read under its lock.
TNorvoConnection* Session() {
  TMutexLock lock(SessionLock);
  return SharedSession;
}

TEST(InventorySQLTest, TheVariantFollowsTheSchema) {
  EXPECT_EQ(InventorySQL("9.30.1", true), kSQLInventoryA);
  EXPECT_EQ(InventorySQL("9.2.4", true), kSQLInventoryB);
  const std::string c = InventorySQL("9.30.1", false);
  EXPECT_EQ(c, InventorySQL("9.2", false));
  EXPECT_EQ(c.find("invsbs.local_upc"), std::string::npos) << c;
  EXPECT_NE(c.find("inv.upc as local_upc"), std::string::npos);
  EXPECT_NE(c.find("order by invsbs.vend_code asc, inv.upc asc )"), std::string::npos);
}

class PreviewTest : public testing::WindowTest {
 protected:
  TClientIDPanel* Row(int i) { return static_cast<TClientIDPanel*>(w().grdClientIDs->GetPanel(i)); }
  // Clicks the row's "Preview"; AInspect runs on the preview window while it is shown.
  bool PreviewRow(int i, const std::function<void(TfrmPreview&)>& AInspect) {
    ShowTab(w().pcFeedConfig, w().pgFeedInventories);
    bool seen = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* p = dynamic_cast<TfrmPreview*>(QApplication::activeModalWidget());
      if (!p || !p->isVisible()) return;
      poll.stop();
      seen = true;
      AInspect(*p);
      if (p->isVisible()) p->reject();
    });
    poll.start();
    QTest::mouseClick(Row(i)->btnPreview, Qt::LeftButton);
    QApplication::processEvents();
    return seen;
  }
  void RecreateDatabase(bool localUPC) {
    std::filesystem::remove(dir_.path() + "RetailPro9.db");
    TDemoDatabaseOptions options;
    options.Items = 30;
    options.LocalUPC = localUPC;
    CreateDemoDatabase(dir_.path() + "RetailPro9.db", options);
  }
  void ShowsInventory(const std::string& shot) {
    Open();
    const bool shown = PreviewRow(0, [&](TfrmPreview& p) {
      EXPECT_EQ(p.windowTitle(), "Subsidiary " + Row(0)->lblSbsNo->text().trimmed() + "   Store " +
                                     Row(0)->lblStoreNo->text().trimmed());
      ASSERT_NE(p.DataSource1, nullptr);
      EXPECT_GT(p.DataSource1->rowCount(), 0);
      QStringList headers;
      for (int c = 0; c < p.DataSource1->columnCount(); ++c)
        headers << p.DataSource1->headerData(c, Qt::Horizontal).toString().toLower();
      EXPECT_EQ(headers, QStringList({"item_sid", "upc", "local_upc", "ohqty", "committedqty", "availqty"}));
      Screenshot(&p, shot);
      // Shift+Escape leaves it open; Escape closes it.
      QTest::keyClick(p.DBGrid1, Qt::Key_Escape, Qt::ShiftModifier);
      EXPECT_TRUE(p.isVisible());
      QTest::keyClick(p.DBGrid1, Qt::Key_Escape);
      EXPECT_FALSE(p.isVisible());
    });
    EXPECT_TRUE(shown) << "no preview window; messages: " << boxes_.Last();
    EXPECT_EQ(Session(), nullptr) << "the session was not released";
    EXPECT_TRUE(boxes_.Texts().empty()) << boxes_.Last();
  }
};

TEST_F(PreviewTest, ShowsTheStoresInventoryAndEscapeClosesIt) { ShowsInventory("preview_inventory"); }

TEST_F(PreviewTest, WorksOnASchemaWithoutLocalUPC) {
  RecreateDatabase(false);
  ShowsInventory("preview_inventory_no_local_upc");
  EXPECT_FALSE(LocalUPC);
}

TEST_F(PreviewTest, AStoreWithoutInventoryGetsAMessage) {
  Open();
  Row(0)->lblStoreNo->setText("x");  // not a number: store -999, which has no rows
  EXPECT_FALSE(PreviewRow(0, [](TfrmPreview&) {}));
  EXPECT_EQ(boxes_.Last(), "No inventory found for that store");
  EXPECT_EQ(Session(), nullptr);
}

TEST_F(PreviewTest, TheModelFetchesInBatches) {
  Open();
  GetSession();
  auto query = std::make_unique<TNorvoDataset>(Session());
  query->SetSQL("select item_sid, upc from inventory order by item_sid");
  query->Open();
  {
    TInventoryModel model(std::move(query), 7);
    EXPECT_EQ(model.rowCount(), 7);
    int batches = 1;
    while (model.canFetchMore(QModelIndex())) {
      model.fetchMore(QModelIndex());
      ++batches;
    }
    EXPECT_GE(model.rowCount(), 30);
    EXPECT_EQ(batches, (model.rowCount() + 6) / 7);
    EXPECT_FALSE(model.data(model.index(model.rowCount() - 1, 0)).toString().isEmpty());
  }
  ReleaseSession();
}

TEST_F(PreviewTest, ReconnectReloadsTheStoresKeepsTheIdentifiersAndTheLogLevel) {
  norvo::testing::LogCapture log("Norvo9Configurator");
  Open();
  ShowTab(w().pcFeedConfig, w().pgFeedInventories);
  Row(1)->edtClientID->setText("KEEP-ME");
  const int level = 3;
  SetGlobalLogLevel(level);
  ShowTab(w().pcPages, w().pgAdvanced);
  Type(w().edtDBHostname, "");
  Click(w().btnReconnect);
  ASSERT_EQ(boxes_.Texts().size(), 1u);
  EXPECT_EQ(boxes_.Last().rfind("Connected to the embedded database \"", 0), 0u) << boxes_.Last();
  EXPECT_EQ(w().grdClientIDs->PanelCount(), 4);
  EXPECT_EQ(Row(1)->edtClientID->text(), "KEEP-ME");
  EXPECT_EQ(GetGlobalLogLevel(), level);
  EXPECT_EQ(Session(), nullptr);
  EXPECT_NE(log.Text().find("Returned from GetSession, clearing IDs and loading store grid"), std::string::npos);
}

TEST_F(PreviewTest, ReconnectRefusesWhatIsNoHostName) {
  Open();
  ShowTab(w().pcPages, w().pgAdvanced);
  for (const char* bad : {"db;Password=x", "host)(", "a b"}) {
    boxes_.Clear();
    Type(w().edtDBHostname, bad);
    Click(w().btnReconnect);
    ASSERT_EQ(boxes_.Texts().size(), 1u) << bad;
    // What is wrong, then where to mend it.
    EXPECT_EQ(boxes_.Last().rfind("\"" + std::string(bad) + "\" is not a host name or IP address.\n", 0), 0u)
        << boxes_.Last();
    EXPECT_NE(boxes_.Last().find("on the Advanced page"), std::string::npos) << boxes_.Last();
    EXPECT_EQ(DBHost, "") << bad;
  }
  boxes_.Clear();
  Type(w().edtDBHostname, "rpro-db.example.com");
  Click(w().btnReconnect);
  EXPECT_EQ(DBHost, "rpro-db.example.com");
  EXPECT_NE(boxes_.Last().find("the SQLite driver does not use the host name"), std::string::npos) << boxes_.Last();
  DBHost.clear();
}

// Turns a table of the database file into a view that reads it only after counting far beyond what
// any test waits for: a query on it runs until something ends it.
void MakeEndless(const std::string& AFile, const std::string& ATable) {
  TNorvoConnection c;
  c.SetConnectionString("Provider=SQLite;Data Source=" + AFile + ";");
  c.Open();
  c.Execute("alter table " + ATable + " rename to " + ATable + "_rows");
  c.Execute("create view " + ATable + " as select * from " + ATable +
            "_rows where (select count(*) from (with recursive c(n) as (select 1 union all select n + 1 from c "
            "where n < 1000000000000000) select n from c)) > 0");
}

// Clicks Cancel in the wait box of the step that runs, once the box has shown for a moment, after
// a screenshot of it.
class CancelWhenWaiting {
 public:
  explicit CancelWhenWaiting(std::string AShot) : shot_(std::move(AShot)) {
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start();
  }
  bool Cancelled = false;
  QString BoxText;

 private:
  void Poll() {
    QWidget* box = QApplication::activeModalWidget();
    if (Cancelled || !box || box->objectName() != "PleaseWait") return;
    // The query is most likely running by now; a cancel that comes first ends it all the same.
    if (++polls_ < 10) return;
    BoxText = box->findChild<QLabel*>("lblWaitText")->text();
    Screenshot(box, shot_);
    Cancelled = true;
    QTest::mouseClick(box->findChild<QPushButton*>("btnCancelWait"), Qt::LeftButton);
  }
  std::string shot_;
  QTimer timer_;
  int polls_ = 0;
};

// Cancel in the wait box ends a database step whose query would otherwise never end: the query is
// cut, the step returns, the window says it was cancelled and shows no error.
TEST_F(PreviewTest, CancelEndsADatabaseStepMidQuery) {
  struct Case {
    const char* name;
    const char* table;     // made endless
    bool beforeStart;      // before the window opens (the start-up's store query)
    std::function<void()> run;
    const char* waitText;  // what the box says it waits for
    const char* status;    // what the window says after the cancel
  };
  const Case cases[] = {
      {"start_up", "store", true, [] {}, "Connecting to the embedded database",
       "Reading the stores cancelled; press Reconnect on the Advanced page to read them."},
      {"reconnect", "store", false,
       [this] {
         ShowTab(w().pcPages, w().pgAdvanced);
         Click(w().btnReconnect);
       },
       "Connecting to the embedded database", "Reconnect cancelled; the store rows are as they were."},
      {"preview", "inventory", false,
       [this] {
         ShowTab(w().pcFeedConfig, w().pgFeedInventories);
         QTest::mouseClick(Row(0)->btnPreview, Qt::LeftButton);
       },
       "Loading preview of subsidiary ", "Preview cancelled."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window_.reset();
    boxes_.Clear();
    RecreateDatabase(true);
    norvo::testing::LogCapture log("Norvo9Configurator");
    std::unique_ptr<CancelWhenWaiting> cancel;
    if (c.beforeStart) {
      MakeEndless(dir_.path() + "RetailPro9.db", c.table);
      cancel = std::make_unique<CancelWhenWaiting>(std::string("wait_box_query_") + c.name);
      Open();
    } else {
      Open();
      ASSERT_EQ(w().grdClientIDs->PanelCount(), 4);
      MakeEndless(dir_.path() + "RetailPro9.db", c.table);
      cancel = std::make_unique<CancelWhenWaiting>(std::string("wait_box_query_") + c.name);
      c.run();
    }
    // The step has returned, so its query has ended.
    ASSERT_TRUE(cancel->Cancelled);
    EXPECT_TRUE(cancel->BoxText.startsWith(c.waitText)) << cancel->BoxText.toStdString();
    EXPECT_EQ(w().lblStatus->text().toStdString(), c.status);
    EXPECT_TRUE(boxes_.Texts().empty()) << boxes_.Last();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(Session(), nullptr) << "the session was not released";
    EXPECT_FALSE(StopRequested());
    // The driver ended the query with its cancel error.
    EXPECT_NE(log.Text().find(kQueryCancelledMessage), std::string::npos) << log.Text();
    EXPECT_EQ(w().grdClientIDs->PanelCount(), c.beforeStart ? 0 : 4);
    Screenshot(&w(), std::string("cancelled_query_") + c.name);
  }
}

}  // namespace
}  // namespace norvo
