#include "forms/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <filesystem>
#include <map>
#include <sys/stat.h>

#include "connector/config_file.h"
#include "connector/connector_common.h"
#include "connector/service_host.h"
#include "forms/check_service_dialog.h"
#include "forms/preview_window.h"
#include "queries/database_host.h"
#include "retailpro/database_settings.h"
#include "forms/subresource_dialog.h"
#include "forms/time_entry.h"
#include "forms/visual_utils.h"
#include "foundation/ansi_codepage.h"
#include "foundation/date_time.h"
#include "foundation/log_routines.h"
#include "foundation/logging.h"
#include "foundation/string_utils.h"
#include "queries/configurator_sqls.h"
#include "retailpro/connector_sqls.h"

namespace norvo {
namespace {

const char* const kDatasets[] = {"Customer",       "Inventory",    "Invoice",        "Sales Order", "Purchase Order",
                                 "Transfer Order", "InvoiceItems", "InvoiceTenders", "Custom SQL"};
constexpr int kCustomSQLIndex = 8;
const char* const kWeekdays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
constexpr int kSpareColumnRows = 20;
constexpr const char* kClassName = "TfrmNorvoConfig";

template <typename W>
W* Named(W* widget, const char* name) {
  widget->setObjectName(name);
  return widget;
}

QLabel* Label(const char* text, QWidget* parent = nullptr) { return new QLabel(text, parent); }

QCheckBox* Check(const char* name, const char* text, const char* hint = nullptr) {
  auto* box = Named(new QCheckBox(text), name);
  if (hint) box->setToolTip(hint);
  return box;
}

QLineEdit* Edit(const char* name, const char* hint = nullptr) {
  auto* edit = Named(new QLineEdit, name);
  if (hint) edit->setToolTip(hint);
  return edit;
}

QComboBox* Combo(const char* name, std::initializer_list<const char*> items, const char* hint = nullptr) {
  auto* box = Named(new QComboBox, name);
  for (const char* item : items) box->addItem(item);
  if (hint) box->setToolTip(hint);
  return box;
}

// The Delphi date of a QDateTime and back (whole days since 1899-12-30 plus the fraction).
const QDate kEpoch(1899, 12, 30);

// An index of a list, or -1 when the value lies outside it.
int InRange(int value, int count) { return value >= 0 && value < count ? value : -1; }

}  // namespace

TfrmNorvoConfig::TfrmNorvoConfig(const std::string& AConfigFolder, QWidget* AParent)
    : QWidget(AParent), FConfig(std::make_unique<TConfig>()), configFolder_(AConfigFolder) {
  const std::string area = "FormCreate";
  LogEnter(1, area, "");
  setObjectName(kClassName);
  setWindowTitle("Norvo Configuration");
  BuildWindow();
  ConnectChangeFlags();
  resize(900, 800);
  setMinimumSize(700, 700);
  if (QScreen* screen = QApplication::primaryScreen()) move(screen->availableGeometry().center() - rect().center());
  // The rest of the start-up runs once the window shows.
  QTimer::singleShot(0, this, [this] { Guarded(this, "WMConfigInit", [this] { WMConfigInit(); }); });
  LogExit(1, area, "");
}

TfrmNorvoConfig::~TfrmNorvoConfig() {
  // A test of the support service still running ends here, without reporting to a closing window.
  if (availabilityReply_) {
    availabilityReply_->disconnect(this);
    availabilityReply_->abort();
  }
  if (CurrentFeed && !FeedInList(CurrentFeed)) delete CurrentFeed;
}

// ---- layout ----

void TfrmNorvoConfig::BuildWindow() {
  auto* layout = new QVBoxLayout(this);
  lblConfigPath = Named(new QLabel, "lblConfigPath");
  lblConfigPath->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(lblConfigPath);
  pcPages = Named(new QTabWidget, "pcPages");
  pgSettings = Named(new QWidget, "pgSettings");
  auto* picture = new QVBoxLayout(pgSettings);
  picture->addWidget(Label("Norvo Connector for Retail Pro 9"), 0, Qt::AlignCenter);
  pcPages->addTab(pgSettings, "Settings");
  Feeds = BuildFeedsPage();
  pcPages->addTab(Feeds, "Feeds");
  pgAdvanced = BuildAdvancedPage();
  pcPages->addTab(pgAdvanced, "Advanced");
  pcPages->setTabVisible(0, false);
  pcPages->setCurrentWidget(Feeds);
  layout->addWidget(pcPages, 1);
  lblStatus = Named(new QLabel, "lblStatus");
  lblStatus->setAlignment(Qt::AlignCenter);
  layout->addWidget(lblStatus);
  auto* buttons = new QHBoxLayout;
  btnCheckService = Named(new QPushButton("Check Service"), "btnCheckService");
  buttons->addWidget(btnCheckService);
  buttons->addStretch(1);
  btnSave = Named(new QPushButton("Write Config To Disk"), "btnSave");
  btnCancel = Named(new QPushButton("Close"), "btnCancel");
  buttons->addWidget(btnSave);
  buttons->addWidget(btnCancel);
  layout->addLayout(buttons);
  network_ = new QNetworkAccessManager(this);
  // The support service is asked directly, never through a proxy from the environment.
  network_->setProxy(QNetworkProxy::NoProxy);
  connect(btnReconnect, &QPushButton::clicked, this,
          [this] { Guarded(this, "btnReconnectClick", [this] { btnReconnectClick(); }); });
  connect(btnCheckService, &QPushButton::clicked, this,
          [this] { Guarded(this, "btnCheckServiceClick", [this] { btnCheckServiceClick(); }); });
  connect(btnSave, &QPushButton::clicked, this, [this] { Guarded(this, "btnSaveClick", [this] { SaveConfig(); }); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { close(); });
}

QWidget* TfrmNorvoConfig::BuildAdvancedPage() {
  auto* page = Named(new QWidget, "pgAdvanced");
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(Label("Use this to change how much logging is done. "));
  auto* logging = new QFormLayout;
  spnLoggingLevel = Named(new QSpinBox, "spnLoggingLevel");
  spnLoggingLevel->setRange(0, 9);
  spnLoggingLevel->setToolTip("Controls the verbosity of the logging output");
  spnLoggingLevel->setMaximumWidth(80);
  logging->addRow("Logging level:", spnLoggingLevel);
  cbDebug = Check("cbDebug", "");
  logging->addRow("Debug:", cbDebug);
  layout->addLayout(logging);
  layout->addWidget(Label("Advanced Settings: Don't alter these unless you know what you're doing."));

  auto* database = Named(new QGroupBox("Database"), "gbDatabase");
  auto* db = new QGridLayout(database);
  edtDBHostname = Edit("edtDBHostname",
                       "The machine name of the server hosting the Oracle database -- not the TNS name alias");
  btnReconnect = Named(new QPushButton("Reconnect"), "btnReconnect");
  db->addWidget(Label("Database host name:"), 0, 0);
  db->addWidget(edtDBHostname, 0, 1, 1, 5);
  db->addWidget(btnReconnect, 0, 6);
  edtDBConnectDelay = Edit("edtDBConnectDelay");
  edtDBConnectDelay->setText("120");
  edtDBConnectDelay->setMaximumWidth(100);
  db->addWidget(Label("Data connect delay:"), 1, 0);
  db->addWidget(edtDBConnectDelay, 1, 1);
  db->addWidget(Label("seconds"), 1, 2);
  const char* sleepHint =
      "Enter the time period during which the connector should not run, such as during scheduled backups.  Enter "
      "the time as HH:MM am/pm";
  lblSleepBetween = Named(Label("Sleep between:"), "lblSleepBetween");
  lblSleepAnd = Named(Label("and"), "lblSleepAnd");
  edtSleepBegin = Edit("edtSleepBegin", sleepHint);
  edtSleepEnd = Edit("edtSleepEnd", sleepHint);
  db->addWidget(lblSleepBetween, 2, 0);
  db->addWidget(edtSleepBegin, 2, 1);
  db->addWidget(lblSleepAnd, 2, 2, Qt::AlignCenter);
  db->addWidget(edtSleepEnd, 2, 3);
  edtSleepBegin->setMaximumWidth(120);
  edtSleepEnd->setMaximumWidth(120);
  db->setColumnStretch(5, 1);
  layout->addWidget(database);

  auto* support = Named(new QGroupBox("Support flags"), "gbSupportFlags");
  auto* flags = new QFormLayout(support);
  cbRestartOnDatabaseIssues = Check("cbRestartOnDatabaseIssues", "");
  cbNotifyOnStartup = Check("cbNotifyOnStartup", "");
  flags->addRow("Restart service when database issues are detected:", cbRestartOnDatabaseIssues);
  flags->addRow("Send a notification to support when service restarts:", cbNotifyOnStartup);
  layout->addWidget(support);

  auto* tests = Named(new QGroupBox("Tests"), "gbTests");
  auto* testRow = new QHBoxLayout(tests);
  btnTestBrevikServices = Named(new QPushButton("Test connection to Brevik services"), "btnTestBrevikServices");
  lblTestBrevikServices = Named(new QLabel, "lblTestBrevikServices");
  testRow->addWidget(btnTestBrevikServices);
  testRow->addWidget(lblTestBrevikServices, 1);
  connect(btnTestBrevikServices, &QPushButton::clicked, this,
          [this] { Guarded(this, "btnTestBrevikServicesClick", [this] { btnTestBrevikServicesClick(); }); });
  layout->addWidget(tests);
  layout->addStretch(1);
  for (QLineEdit* edit : {edtSleepBegin, edtSleepEnd}) {
    connect(edit, &QLineEdit::editingFinished, this, [this, edit] {
      Guarded(this, "ValidateTimeControl", [this, edit] { ValidateTimeControl(edit); });
    });
  }
  return page;
}

QWidget* TfrmNorvoConfig::BuildFeedsPage() {
  auto* page = Named(new QWidget, "Feeds");
  auto* layout = new QVBoxLayout(page);
  grdFeeds = Named(new QTableWidget(0, 2), "grdFeeds");
  grdFeeds->setHorizontalHeaderLabels({"Description", "Enabled"});
  grdFeeds->setSelectionBehavior(QAbstractItemView::SelectRows);
  grdFeeds->setSelectionMode(QAbstractItemView::SingleSelection);
  grdFeeds->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grdFeeds->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  grdFeeds->verticalHeader()->setVisible(false);
  grdFeeds->setMaximumHeight(150);
  layout->addWidget(grdFeeds);
  auto* buttons = new QHBoxLayout;
  btnAddFeed = Named(new QPushButton("Add"), "btnAddFeed");
  BitBtn1 = Named(new QPushButton("Delete"), "BitBtn1");
  btnCancelFeedEdits = Named(new QPushButton("Discard Feed Changes"), "btnCancelFeedEdits");
  btnSaveFeedEdits = Named(new QPushButton("Save Feed Changes"), "btnSaveFeedEdits");
  buttons->addWidget(btnAddFeed);
  buttons->addWidget(BitBtn1);
  buttons->addStretch(1);
  buttons->addWidget(btnCancelFeedEdits);
  buttons->addWidget(btnSaveFeedEdits);
  layout->addLayout(buttons);
  pcFeedConfig = Named(new QTabWidget, "pcFeedConfig");
  pgFlags = BuildFlagsPage();
  pgSchedule = BuildSchedulePage();
  pgAttributes = BuildAttributesPage();
  pgCustom = BuildCustomPage();
  pgFeedInventories = BuildInventoriesPage();
  pgEndPoint = BuildEndPointPage();
  pcFeedConfig->addTab(pgFlags, "Settings");
  pcFeedConfig->addTab(pgSchedule, "Schedule");
  pcFeedConfig->addTab(pgAttributes, "Attributes");
  pcFeedConfig->addTab(pgCustom, "Custom");
  pcFeedConfig->addTab(pgFeedInventories, "Inventories");
  pcFeedConfig->addTab(pgEndPoint, "Endpoint");
  pcFeedConfig->setVisible(false);
  layout->addWidget(pcFeedConfig, 1);
  // Without a feed shown, the list and its buttons stay at the top.
  layout->addStretch(0);

  connect(grdFeeds, &QTableWidget::cellClicked, this,
          [this](int row, int) { Guarded(this, "grdFeedsClick", [this, row] { grdFeedsClick(row + 1); }); });
  connect(btnAddFeed, &QPushButton::clicked, this, [this] { Guarded(this, "btnAddFeedClick", [this] { btnAddFeedClick(); }); });
  connect(BitBtn1, &QPushButton::clicked, this, [this] { Guarded(this, "BitBtn1Click", [this] { BitBtn1Click(); }); });
  connect(btnCancelFeedEdits, &QPushButton::clicked, this,
          [this] { Guarded(this, "btnCancelFeedEditsClick", [this] { btnCancelFeedEditsClick(); }); });
  connect(btnSaveFeedEdits, &QPushButton::clicked, this,
          [this] { Guarded(this, "btnSaveFeedEditsClick", [this] { btnSaveFeedEditsClick(); }); });
  return page;
}

QWidget* TfrmNorvoConfig::BuildFlagsPage() {
  auto* page = Named(new QWidget, "pgFlags");
  auto* grid = new QGridLayout(page);
  const char* descriptionHint = "Text description of this feed";
  edtDescription = Edit("edtDescription", descriptionHint);
  cbEnabled = Check("cbEnabled", "Enabled", "If Enabled is unchecked, this feed will be skipped");
  cbDataset = Combo("cbDataset", {});
  for (const char* name : kDatasets) cbDataset->addItem(name);
  cbFilterType = Combo("cbFilterType", {"All items", "By modification date/time since last run"});
  const char* splitHint = "Indicate whether the exported data should be segregated based on these criteria";
  cbBreakOnSubsidiary = Check("cbBreakOnSubsidiary", "Subsidiary", splitHint);
  cbBreakOnStore = Check("cbBreakOnStore", "Store", splitHint);
  cbBreakOnDate = Check("cbBreakOnDate", "Date", splitHint);
  cbFormat = Combo("cbFormat", {"CSV", "XML", "JSON", "XSLT"}, "Choose the format to use for the exported data");
  lblXMLDataFormat = Named(Label("XML fields:"), "lblXMLDataFormat");
  cbXMLDataFormat = Combo("cbXMLDataFormat", {"Nodes", "Attributes"},
                          "Choose from one of the canned XML formats, or specify an XSLT to use for transforming the data");
  lblXSLTFilename = Named(Label("XSLT file name:"), "lblXSLTFilename");
  edtXSLTFilename = Edit("edtXSLTFilename", "The XSL file to use for transforming the data");
  cbZipFiles = Check("cbZipFiles", "Zip files",
                     "Compress all files in this feed into a single Zip file prior to transmission");
  cbIncludeCSVHeaders =
      Check("cbIncludeCSVHeaders", "Include CSV headers", "Include the attribute aliases as the first line of the CSV file");
  cbChunkExport = Check("cbChunkExport", "Export in chunks", "Break export file into a number of sequentially numbered files");
  edtChunkSize = Edit("edtChunkSize", "The maximum number of rows to export into each \"chunk\" file.");
  const char* lastRunHint =
      "The date and time of the last successful run for this feed.  Used as the filter for the next run.";
  edtLastRunDate = Named(new QDateEdit, "edtLastRunDate");
  edtLastRunDate->setCalendarPopup(true);
  edtLastRunDate->setDisplayFormat("MM/dd/yyyy");
  edtLastRunDate->setMinimumDate(kEpoch);
  edtLastRunDate->setToolTip(lastRunHint);
  edtLastRunTime = Named(new QTimeEdit, "edtLastRunTime");
  edtLastRunTime->setDisplayFormat("hh:mm:ss AP");
  edtLastRunTime->setToolTip(lastRunHint);
  cbExcludeNullNodes = Check("cbExcludeNullNodes", "Exclude null nodes",
                             "For XML and JSON exports, this omits any field nodes that are empty");
  edtFileNameSpec = Edit("edtFileNameSpec",
                         "The template for the export file, minus extension.  Tags: CLIENTID, DESCRIPTION, DATE, TIME");
  cbNotifyOnBeginEnd = Check("cbNotifyOnBeginEnd", "Notify when feed begins and ends");
  cbNotifyOnFTPProblems = Check("cbNotifyOnFTPProblems", "Notify on transmission issues");
  cbNotifyOnFTPSuccess = Check("cbNotifyOnFTPSuccess", "Notify on successful upload");
  lblCustomSingularTag = Named(Label("Singular tag:"), "lblCustomSingularTag");
  edtCustomSingularTag = Edit("edtCustomSingularTag", descriptionHint);
  lblCustomPluralTag = Named(Label("Plural tag:"), "lblCustomPluralTag");
  edtCustomPluralTag = Edit("edtCustomPluralTag", descriptionHint);
  cbRenumTenderSeq = Check("cbRenumTenderSeq", "Renumber TENDER_SEQ");

  int r = 0;
  grid->addWidget(Label("Description:"), r, 0);
  grid->addWidget(edtDescription, r, 1, 1, 3);
  grid->addWidget(cbEnabled, r++, 4);
  grid->addWidget(Label("Dataset:"), r, 0);
  grid->addWidget(cbDataset, r, 1);
  grid->addWidget(Label("Filter:"), r, 2);
  grid->addWidget(cbFilterType, r++, 3, 1, 2);
  auto* split = new QHBoxLayout;
  split->addWidget(cbBreakOnSubsidiary);
  split->addWidget(cbBreakOnStore);
  split->addWidget(cbBreakOnDate);
  split->addStretch(1);
  grid->addWidget(Label("Split files on: "), r, 0);
  grid->addLayout(split, r++, 1, 1, 4);
  grid->addWidget(Label("Output format:"), r, 0);
  grid->addWidget(cbFormat, r, 1);
  grid->addWidget(lblXMLDataFormat, r, 2);
  grid->addWidget(cbXMLDataFormat, r++, 3);
  grid->addWidget(lblXSLTFilename, r, 0);
  grid->addWidget(edtXSLTFilename, r++, 1, 1, 4);
  grid->addWidget(lblCustomSingularTag, r, 0);
  grid->addWidget(edtCustomSingularTag, r, 1);
  grid->addWidget(lblCustomPluralTag, r, 2);
  grid->addWidget(edtCustomPluralTag, r++, 3);
  auto* options = new QHBoxLayout;
  options->addWidget(cbZipFiles);
  options->addWidget(cbIncludeCSVHeaders);
  options->addWidget(cbExcludeNullNodes);
  options->addStretch(1);
  grid->addLayout(options, r++, 0, 1, 5);
  grid->addWidget(cbChunkExport, r, 0);
  grid->addWidget(Label("Rows per chunk:"), r, 2);
  grid->addWidget(edtChunkSize, r++, 3);
  auto* lastRun = new QHBoxLayout;
  lastRun->addWidget(edtLastRunDate);
  lastRun->addWidget(edtLastRunTime);
  lastRun->addStretch(1);
  grid->addWidget(Label("Last run:"), r, 0);
  grid->addLayout(lastRun, r++, 1, 1, 4);
  grid->addWidget(Label("Filename spec:"), r, 0);
  grid->addWidget(edtFileNameSpec, r++, 1, 1, 4);
  auto* notify = Named(new QGroupBox("Notifications"), "gbNotifications");
  auto* notifyLayout = new QVBoxLayout(notify);
  notifyLayout->addWidget(cbNotifyOnBeginEnd);
  notifyLayout->addWidget(cbNotifyOnFTPProblems);
  notifyLayout->addWidget(cbNotifyOnFTPSuccess);
  grid->addWidget(notify, r, 0, 1, 3);
  auto* special = Named(new QGroupBox("Special Processing"), "gbSpecialProcessing");
  auto* specialLayout = new QVBoxLayout(special);
  specialLayout->addWidget(cbRenumTenderSeq);
  specialLayout->addStretch(1);
  grid->addWidget(special, r++, 3, 1, 2);
  grid->setRowStretch(r, 1);
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(3, 1);
  return page;
}

QWidget* TfrmNorvoConfig::BuildSchedulePage() {
  auto* page = Named(new QWidget, "pgSchedule");
  auto* layout = new QVBoxLayout(page);
  rgScheduling = Named(new QGroupBox("Scheduling"), "rgScheduling");
  rgScheduling->setToolTip("Select whether the connector should run at intervals or specific times during the week.");
  auto* choice = new QHBoxLayout(rgScheduling);
  rbIntervals = Named(new QRadioButton("Intervals"), "rbIntervals");
  rbTimes = Named(new QRadioButton("Times"), "rbTimes");
  rbTimes->setChecked(true);
  choice->addWidget(rbIntervals);
  choice->addWidget(rbTimes);
  choice->addStretch(1);
  layout->addWidget(rgScheduling);
  auto* interval = new QHBoxLayout;
  lblScanInterval = Named(Label("Interval, in minutes:"), "lblScanInterval");
  spnScanInterval = Named(new QSpinBox, "spnScanInterval");
  spnScanInterval->setRange(0, 1000000);
  interval->addWidget(lblScanInterval);
  interval->addWidget(spnScanInterval);
  interval->addStretch(1);
  layout->addLayout(interval);
  lblScanInterval->setVisible(false);
  spnScanInterval->setVisible(false);
  pnlScheduleTimes = Named(new QWidget, "pnlScheduleTimes");
  auto* days = new QHBoxLayout(pnlScheduleTimes);
  days->setContentsMargins(0, 0, 0, 0);
  for (int d = 0; d < SchedDayCount; ++d) {
    auto* column = new QGroupBox(kWeekdays[d]);
    column->setObjectName(QString("pnl") + kWeekdays[d]);
    auto* slotList = new QVBoxLayout(column);
    for (int s = 0; s < SchedSlotCount; ++s) {
      auto* edit = new QLineEdit;
      edit->setObjectName(QString("edtTime%1").arg((d + 1) * 100 + s + 1));
      edit->setProperty("tag", (d + 1) * 100 + s + 1);
      edit->setToolTip("Enter the time as HH:MM am/pm");
      slotList->addWidget(edit);
    }
    days->addWidget(column);
  }
  // The edits are found by their tags: hundreds the weekday from Sunday, units the slot.
  for (QLineEdit* edit : pnlScheduleTimes->findChildren<QLineEdit*>()) {
    const int tag = edit->property("tag").toInt();
    if (tag > 100) TimeEdits[static_cast<std::size_t>(tag / 100 - 1)][static_cast<std::size_t>(tag % 100 - 1)] = edit;
  }
  for (auto& day : TimeEdits) {
    for (QLineEdit* edit : day) {
      connect(edit, &QLineEdit::editingFinished, this, [this, edit] {
        Guarded(this, "ValidateTimeControl", [this, edit] { ValidateTimeControl(edit); });
      });
    }
  }
  layout->addWidget(pnlScheduleTimes);
  auto* buttons = new QHBoxLayout;
  btnRunImmediately = Named(new QPushButton("Run Immediately"), "btnRunImmediately");
  btnRunImmediately->setToolTip(
      "Click this to set a flag in the configuration that tells the service to perform an extract as soon as "
      "possible.");
  btnPushLast = Named(new QPushButton("Push Last"), "btnPushLast");
  buttons->addWidget(btnRunImmediately);
  buttons->addWidget(btnPushLast);
  buttons->addStretch(1);
  layout->addLayout(buttons);
  layout->addStretch(1);
  connect(rbIntervals, &QRadioButton::clicked, this, [this] { Guarded(this, "rgSchedulingClick", [this] { rgSchedulingClick(); }); });
  connect(rbTimes, &QRadioButton::clicked, this, [this] { Guarded(this, "rgSchedulingClick", [this] { rgSchedulingClick(); }); });
  connect(btnRunImmediately, &QPushButton::clicked, this,
          [this] { Guarded(this, "btnRunImmediateClick", [this] { btnRunImmediateClick(); }); });
  connect(btnPushLast, &QPushButton::clicked, this,
          [this] { Guarded(this, "btnPushLastClick", [this] { btnPushLastClick(); }); });
  return page;
}

QWidget* TfrmNorvoConfig::BuildAttributesPage() {
  auto* page = Named(new QWidget, "pgAttributes");
  auto* layout = new QVBoxLayout(page);
  pcAttributes = Named(new QTabWidget, "pcAttributes");
  const char* tabs[] = {"Customer", "Inventory", "Invoice", "SO", "PO", "TO", "Invoice Items", "Invoice Tenders"};
  const char* pages[] = {"pgCustomerAttributes", "pgInventoryAttributes",     "pgInvoiceAttributes",
                         "pgSOAttributes",       "pgPOAttributes",            "pgTOAttributes",
                         "pgInvoiceItemAttributes", "pgInvoiceTenderAttributes"};
  const char* grids[] = {"grdCustomerAttributes",      "grdInventoryAttributes",   "grdInvoiceAttributes",
                         "grdSalesOrderAttributes",    "grdPurchaseOrderAttributes", "grdTransferOrderAttributes",
                         "grdInvoiceItemAttributes",   "grdInvoiceTenderAttributes"};
  for (std::size_t i = 0; i < attributeGrids_.size(); ++i) {
    auto* tab = Named(new QWidget, pages[i]);
    auto* tabLayout = new QVBoxLayout(tab);
    auto* titles = new QWidget;
    titles->setFixedHeight(20);
    Label("Attribute", titles)->move(4, 2);
    Label("Column Name", titles)->move(150, 2);
    Label("Order", titles)->move(277, 2);
    tabLayout->addWidget(titles);
    attributeGrids_[i] = Named(new TControlGrid, grids[i]);
    tabLayout->addWidget(attributeGrids_[i], 1);
    pcAttributes->addTab(tab, tabs[i]);
  }
  grdCustomerAttributes = attributeGrids_[0];
  grdInventoryAttributes = attributeGrids_[1];
  grdInvoiceAttributes = attributeGrids_[2];
  grdSalesOrderAttributes = attributeGrids_[3];
  grdPurchaseOrderAttributes = attributeGrids_[4];
  grdTransferOrderAttributes = attributeGrids_[5];
  grdInvoiceItemAttributes = attributeGrids_[6];
  grdInvoiceTenderAttributes = attributeGrids_[7];

  // The hidden template row every attribute row copies.
  const TAttributeTemplate t = BuildAttributeTemplate(grdCustomerAttributes);
  pnlAttribute = t.pnlAttribute;
  lblAttributeName = t.lblAttributeName;
  edtAttributeAlias = t.edtAttributeAlias;
  spnAttributeOrder = t.spnAttributeOrder;
  btnSubResource = t.btnSubResource;
  layout->addWidget(pcAttributes);
  return page;
}

QWidget* TfrmNorvoConfig::BuildCustomPage() {
  auto* page = Named(new QWidget, "pgCustom");
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(Label("SQL"));
  mmoCustomSQL = Named(new QPlainTextEdit, "mmoCustomSQL");
  layout->addWidget(mmoCustomSQL, 1);
  layout->addWidget(Label("Column Aliases"));
  grdCustomColumnAliases = Named(new QTableWidget(1, 2), "grdCustomColumnAliases");
  grdCustomColumnAliases->setHorizontalHeaderLabels({"Column", "Alias"});
  grdCustomColumnAliases->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  layout->addWidget(grdCustomColumnAliases, 1);
  SetCustomColumnRows(kSpareColumnRows);
  return page;
}

QWidget* TfrmNorvoConfig::BuildInventoriesPage() {
  auto* page = Named(new QWidget, "pgFeedInventories");
  auto* layout = new QVBoxLayout(page);
  auto* titles = new QWidget;
  titles->setFixedHeight(38);
  Label("Subsidiary", titles)->move(4, 0);
  Label("Num", titles)->move(4, 18);
  Label("Name", titles)->move(50, 18);
  Label("Store", titles)->move(180, 0);
  Label("Num", titles)->move(180, 18);
  Label("Code", titles)->move(226, 18);
  Label("Name", titles)->move(282, 18);
  Label("Client ID", titles)->move(440, 18);
  layout->addWidget(titles);
  grdClientIDs = Named(new TControlGrid, "grdClientIDs");
  layout->addWidget(grdClientIDs, 1);
  auto& t = clientIDTemplate_;
  t.Panel8 = Named(new QFrame(grdClientIDs->Container()), "Panel8");
  t.Panel8->setGeometry(0, 0, 620, 28);
  t.lblSbsNo = Named(new QLabel("SbsNo", t.Panel8), "lblSbsNo");
  t.lblSbsNo->setGeometry(4, 5, 40, 19);
  t.lblSbsName = Named(new QLabel("SbsName", t.Panel8), "lblSbsName");
  t.lblSbsName->setGeometry(50, 5, 124, 19);
  t.lblStoreNo = Named(new QLabel("StNo", t.Panel8), "lblStoreNo");
  t.lblStoreNo->setGeometry(180, 5, 40, 19);
  t.lblStoreCode = Named(new QLabel("StCode", t.Panel8), "lblStoreCode");
  t.lblStoreCode->setGeometry(226, 5, 50, 19);
  t.lblStoreName = Named(new QLabel("StoreName", t.Panel8), "lblStoreName");
  t.lblStoreName->setGeometry(282, 5, 150, 19);
  t.edtClientID = Named(new QLineEdit("Client ID", t.Panel8), "edtClientID");
  t.edtClientID->setGeometry(440, 2, 100, 24);
  t.btnPreview = Named(new QPushButton("Preview", t.Panel8), "btnPreview");
  t.btnPreview->setGeometry(546, 1, 70, 26);
  t.Panel8->setVisible(false);
  return page;
}

QWidget* TfrmNorvoConfig::BuildEndPointPage() {
  auto* page = Named(new QWidget, "pgEndPoint");
  auto* layout = new QFormLayout(page);
  edtFTPHost = Edit("edtFTPHost", "FTP server name or IP address");
  edtFTPUsername = Edit("edtFTPUsername", "FTP username");
  edtFTPPassword = Edit("edtFTPPassword", "FTP password");
  edtFTPPassword->setEchoMode(QLineEdit::Password);
  edtFTPDirectory = Edit("edtFTPDirectory", "Directory on the FTP server");
  cbSFTP = Check("cbSFTP", "SFTP", "Check if the protocol is SFTP");
  edtRESTEndpoint = Edit("edtRESTEndpoint", "Protocol, domain, and optional resource name as an HTTP address");
  mmoRESTHeaders = Named(new QPlainTextEdit, "mmoRESTHeaders");
  mmoRESTHeaders->setToolTip("HTTP header names and values, separated with an equals sign (=)");
  mmoRESTHeaders->setMaximumHeight(90);
  cbVRGUpload = Check("cbVRGUpload", "VRG multi-part form upload",
                      "Use VRG-style multi-part file upload protocol rather than standard multi-part");
  layout->addRow("FTP server:", edtFTPHost);
  layout->addRow("Username:", edtFTPUsername);
  layout->addRow("Password:", edtFTPPassword);
  layout->addRow("Directory:", edtFTPDirectory);
  btnTestFTP = Named(new QPushButton("Test"), "btnTestFTP");
  btnTestFTP->setToolTip("Log in to the FTP or SFTP server with the values above (SFTP: also upload a small test file)");
  auto* ftpRow = new QHBoxLayout;
  ftpRow->addWidget(cbSFTP);
  ftpRow->addStretch(1);
  ftpRow->addWidget(btnTestFTP);
  layout->addRow("", ftpRow);
  layout->addRow("URL:", edtRESTEndpoint);
  layout->addRow("Headers:", mmoRESTHeaders);
  btnTestHttp = Named(new QPushButton("Test"), "btnTestHttp");
  btnTestHttp->setToolTip("Post a sample sale document to the URL above");
  auto* httpRow = new QHBoxLayout;
  httpRow->addWidget(cbVRGUpload);
  httpRow->addStretch(1);
  httpRow->addWidget(btnTestHttp);
  layout->addRow("", httpRow);
  connect(btnTestFTP, &QPushButton::clicked, this, [this] { Guarded(this, "btnTestFTPClick", [this] { btnTestFTPClick(); }); });
  connect(btnTestHttp, &QPushButton::clicked, this,
          [this] { Guarded(this, "btnTestHttpClick", [this] { btnTestHttpClick(); }); });
  return page;
}

// Every user edit of the feed editor sets both change flags.
void TfrmNorvoConfig::ConnectChangeFlags() {
  auto mark = [this] {
    if (!loading_) SetModified();
  };
  for (QLineEdit* edit : {edtDescription, edtXSLTFilename, edtChunkSize, edtFileNameSpec, edtCustomSingularTag,
                          edtCustomPluralTag, edtFTPHost, edtFTPUsername, edtFTPPassword, edtFTPDirectory,
                          edtRESTEndpoint})
    connect(edit, &QLineEdit::textEdited, this, mark);
  for (auto& day : TimeEdits)
    for (QLineEdit* edit : day) connect(edit, &QLineEdit::textEdited, this, mark);
  for (QCheckBox* box : {cbEnabled, cbBreakOnSubsidiary, cbBreakOnStore, cbBreakOnDate, cbZipFiles,
                         cbIncludeCSVHeaders, cbChunkExport, cbExcludeNullNodes, cbNotifyOnBeginEnd,
                         cbNotifyOnFTPProblems, cbNotifyOnFTPSuccess, cbRenumTenderSeq, cbSFTP, cbVRGUpload})
    connect(box, &QCheckBox::clicked, this, mark);
  connect(cbXMLDataFormat, &QComboBox::activated, this, mark);
  connect(spnScanInterval, &QSpinBox::valueChanged, this, mark);
  connect(mmoCustomSQL, &QPlainTextEdit::textChanged, this, mark);
  connect(mmoRESTHeaders, &QPlainTextEdit::textChanged, this, mark);
  connect(grdCustomColumnAliases, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    if (loading_) return;
    SetModified();
    // Keep empty rows below the last filled one for further columns.
    if (item->row() >= grdCustomColumnAliases->rowCount() - 2) SetCustomColumnRows(grdCustomColumnAliases->rowCount() + kSpareColumnRows);
  });
  auto lastRunEdited = [this] {
    if (loading_) return;
    lastRunTouched_ = true;
    SetModified();
  };
  connect(edtLastRunDate, &QDateEdit::dateChanged, this, lastRunEdited);
  connect(edtLastRunTime, &QTimeEdit::timeChanged, this, lastRunEdited);
  connect(cbDataset, &QComboBox::activated, this, [this] { Guarded(this, "cbDatasetChange", [this] { cbDatasetChange(); }); });
  connect(cbFilterType, &QComboBox::activated, this, [this] { Guarded(this, "cbDatasetChange", [this] { cbDatasetChange(); }); });
  connect(cbFormat, &QComboBox::activated, this, [this] { Guarded(this, "cbFormatChange", [this] { cbFormatChange(); }); });
  // Attribute rows mark the feed changed from their own edits (see LoadAttributeGrids).
}

void TfrmNorvoConfig::SetModified() {
  FeedModified = true;
  ConfigModified = true;
}

void TfrmNorvoConfig::SetCustomColumnRows(int ARows) {
  const bool wasLoading = loading_;
  loading_ = true;
  grdCustomColumnAliases->setRowCount(ARows);
  for (int r = 0; r < ARows; ++r) {
    for (int c = 0; c < 2; ++c) {
      if (!grdCustomColumnAliases->item(r, c)) grdCustomColumnAliases->setItem(r, c, new QTableWidgetItem);
    }
  }
  loading_ = wasLoading;
}

// ---- start-up ----

void TfrmNorvoConfig::WMConfigInit() {
  const std::string area = std::string(kClassName) + "WMConfigInit";
  LogMsg(9, "BEGIN", LogTagEnter, "WMConfigInit");
  std::string step;
  FeedModified = false;
  CurrentFeed = nullptr;
  try {
    {
      TPleaseWait wait(this, "Loading configuration, please wait...");
      step = "loading configuration";
      LoadConfig();
    }
    step = "populating logging and DB controls";
    spnLoggingLevel->setValue(FConfig->LogLevel);
    edtDBHostname->setText(QStr(FConfig->DBHostName));
    edtDBConnectDelay->setText(QString::number(FConfig->OracleDelay));
    cbDebug->setChecked(FConfig->Debug);
    cbRestartOnDatabaseIssues->setChecked(FConfig->RestartOnDatabaseIssues);
    cbNotifyOnStartup->setChecked(FConfig->NotifyOnStartup);
    HideAttributeTabs();
    ConfigModified = false;
    ProcessPendingEvents();
    step = "loading stores";
    bool connected = false;
    try {
      GetSession();
      connected = true;
    } catch (const std::exception& e) {
      LogExc(e, area, "");
      ShowError(this, "Unable to connect to Oracle database -- please contact tech support");
    }
    if (connected) {
      try {
        LoadStores();
      } catch (...) {
        ReleaseSession();
        throw;
      }
      ReleaseSession();
    }
  } catch (const std::exception& e) {
    LogExc(e, "WMConfigInit while " + step, "");
    ShowError(this, QStr(e.what()));
  }
  try {
    step = "loading attribute grids";
    LoadAttributeGrids();
  } catch (const std::exception& e) {
    LogExc(e, "WMConfigInit while " + step, "");
    ShowError(this, QStr(e.what()));
  }
  initialised_ = true;
  LogMsg(9, "END", LogTagExit, area);
}

bool TfrmNorvoConfig::LoadConfig() {
  const std::string area = "LoadConfig";
  bool result = false;
  ConfigPath = configFolder_ + ConfigFileName;
  lblConfigPath->setText("Configuration file: " + QStr(ConfigPath));
  FConfig = std::make_unique<TConfig>();
  loadFailed_ = false;
  try {
    std::error_code ec;
    if (!std::filesystem::exists(ConfigPath, ec)) {
      LogMsg(1, "Config file not found", LogTagInfo, area);
      // A new configuration starts with the values a file without them is read with.
      FConfig->OracleDelay = 120;
      FConfig->LogLevel = 9;
      FConfig->SleepBegin = -1;
      FConfig->SleepEnd = -1;
    } else {
      FConfig->LoadFromFile(ConfigPath);
      FConfig->LastConfigLoad = Now();
      result = true;
    }
  } catch (const std::exception& e) {
    LogExc(e, area, "");
    loadFailed_ = true;
    FConfig = std::make_unique<TConfig>();
    ShowError(this, "The configuration file \"" + QStr(ConfigPath) + "\" could not be read:\n" + QStr(e.what()) +
                        "\n\nIt is left as it is; saving is refused until you choose to start a new configuration.");
  }
  loadedFeeds_.Take(*FConfig);
  ShowConfig();
  return result;
}

void TfrmNorvoConfig::ShowConfig() {
  edtDBHostname->setText(QStr(FConfig->DBHostName));
  edtDBConnectDelay->setText(QString::number(FConfig->OracleDelay));
  edtSleepBegin->setText(QStr(TimeEntryText(FConfig->SleepBegin)));
  edtSleepEnd->setText(QStr(TimeEntryText(FConfig->SleepEnd)));
  RefreshFeedGrid();
}

void TfrmNorvoConfig::LoadStores() {
  std::unique_ptr<TNorvoDataset> query = OpenQueryOnStores(SharedSession);
  if (query->Eof()) {
    ShowMessage(this, "No stores defined in Retail Pro database -- please configure Retail Pro");
    return;
  }
  while (!query->Eof()) {
    auto* row = new TClientIDPanel(grdClientIDs, clientIDTemplate_, query->FieldByName("sbs_no").AsString(),
                                   query->FieldByName("sbs_name").AsString(), query->FieldByName("store_no").AsString(),
                                   query->FieldByName("store_code").AsString(),
                                   query->FieldByName("store_name").AsString());
    grdClientIDs->AddPanel(row);
    connect(row->btnPreview, &QPushButton::clicked, this,
            [this, row] { Guarded(this, "PreviewClick", [this, row] { PreviewClick(row); }); });
    query->Next();
  }
}

void TfrmNorvoConfig::PreviewClick(TClientIDPanel* ARow) {
  auto number = [](const QLabel* ALabel) {
    bool ok = false;
    const int value = ALabel->text().trimmed().toInt(&ok);
    return ok ? value : -999;
  };
  TfrmPreview preview(this);
  preview.Execute(number(ARow->lblSbsNo), number(ARow->lblStoreNo));
}

void TfrmNorvoConfig::btnReconnectClick() {
  const std::string area = "btnReconnectClick";
  // Everything of this step is logged in full; the level the user chose comes back afterwards.
  struct TLevelBack {
    int Level = GlobalLogger ? GetGlobalLogLevel() : DefaultLogLevel.load();
    ~TLevelBack() { SetGlobalLogLevel(Level); }
  } levelBack;
  SetGlobalLogLevel(9);
  LogEnter(9, area, "");
  const std::string host = Trim(StdStr(edtDBHostname->text()));
  if (!host.empty() && !IsValidDatabaseHost(host)) {
    ShowError(this, "\"" + QStr(host) + "\" is not a host name or IP address.");
    edtDBHostname->setFocus();
    LogExit(9, area, "");
    return;
  }
  if (SharedSession) {
    // Held by a step still running (none should be, as every step blocks the window): the
    // session's target cannot change under it.
    ShowError(this, "The database session is in use; try again when the current step has finished.");
    LogExit(9, area, "");
    return;
  }
  {
    TPleaseWait wait(this, "Connecting...");
    DBHost = host;
    LogMsg(7, "Host name set to \"" + host + "\", getting session...", LogTagInfo, area);
    GetSession();
    try {
      LogMsg(7, "Returned from GetSession, clearing IDs and loading store grid", LogTagInfo, area);
      // The identifiers shown (edited or not) stay with their stores; a store new to the rows
      // shows the shown feed's identifier.
      std::map<std::string, QString> shown;
      for (int i = 0; i < grdClientIDs->PanelCount(); ++i) {
        auto* row = static_cast<TClientIDPanel*>(grdClientIDs->GetPanel(i));
        shown[row->StoreKey()] = row->edtClientID->text();
      }
      grdClientIDs->Clear();
      LoadStores();
      for (int i = 0; i < grdClientIDs->PanelCount(); ++i) {
        auto* row = static_cast<TClientIDPanel*>(grdClientIDs->GetPanel(i));
        const auto kept = shown.find(row->StoreKey());
        const int index = CurrentFeed ? CurrentFeed->ClientIDs.IndexOfName(row->StoreKey()) : -1;
        if (kept != shown.end())
          row->edtClientID->setText(kept->second);
        else if (index >= 0)
          row->edtClientID->setText(QStr(CurrentFeed->ClientIDs.ValueFromIndex(index)));
      }
    } catch (...) {
      LogMsg(7, "Releasing session", LogTagInfo, area);
      ReleaseSession();
      throw;
    }
    LogMsg(7, "Releasing session", LogTagInfo, area);
    ReleaseSession();
  }
  // What was actually connected to: the embedded database takes no host.
  if (DatabaseDriverSetting() == TDatabaseDriverKind::SQLite) {
    ShowMessage(this, "Connected to the embedded database \"" + QStr(DatabaseFileSetting()) + "\"" +
                          (host.empty() ? QString() : " (the SQLite driver does not use the host name)"));
  } else if (!host.empty()) {
    ShowMessage(this, "Connected to database hosted on " + QStr(host) + " (Oracle ODBC driver)");
  } else {
    ShowMessage(this, "Connected to RPROODS (Oracle ODBC driver, tnsnames.ora)");
  }
  LogExit(9, area, "");
}

// ---- saving ----

bool TfrmNorvoConfig::CheckAnsiText(QWidget* AControl, const QString& AText) {
  const std::string text = StdStr(AText);
  if (AnsiToUtf8(Utf8ToAnsi(text)) == text) return true;
  ShowError(this, "The text \"" + AText + "\" holds characters that the configuration file cannot store (" +
                      QStr(AnsiCodePage()) + "). Please change it.");
  if (AControl) {
    for (QWidget* w = AControl->parentWidget(); w; w = w->parentWidget()) {
      if (auto* tabs = qobject_cast<QTabWidget*>(w->parentWidget() ? w->parentWidget()->parentWidget() : nullptr))
        tabs->setCurrentWidget(w);
    }
    AControl->setFocus();
  }
  return false;
}

bool TfrmNorvoConfig::ChooseNewConfiguration() {
  const QString keep = QStr(ConfigPath + ".unreadable");
  if (!Confirm(this, "The configuration file \"" + QStr(ConfigPath) +
                         "\" could not be read when the window opened, so saving would replace it.\n\nStart a new "
                         "configuration? The unreadable file is kept as \"" + keep + "\".")) {
    return false;
  }
  std::error_code ec;
  if (std::filesystem::exists(ConfigPath, ec)) {
    std::string target = ConfigPath + ".unreadable";
    for (int n = 1; std::filesystem::exists(target, ec); ++n) target = ConfigPath + ".unreadable" + std::to_string(n);
    std::filesystem::copy_file(ConfigPath, target);
    LogMsg(1, "The unreadable configuration file is kept as " + target, LogTagWarning, "SaveConfig");
  }
  loadFailed_ = false;
  return true;
}

bool TfrmNorvoConfig::SaveConfig() {
  if (loadFailed_ && !ChooseNewConfiguration()) return false;
  if (!ValidateTimeControl(edtSleepBegin) || !ValidateTimeControl(edtSleepEnd)) return false;
  if (edtSleepBegin->text().isEmpty() != edtSleepEnd->text().isEmpty()) {
    ShowError(this, "Enter both times of the sleep window, or neither.");
    (edtSleepBegin->text().isEmpty() ? edtSleepBegin : edtSleepEnd)->setFocus();
    return false;
  }
  if (!CheckAnsiText(edtDBHostname, edtDBHostname->text().trimmed())) return false;
  FConfig->SleepBegin = ReadTimeText(StdStr(edtSleepBegin->text()));
  FConfig->SleepEnd = ReadTimeText(StdStr(edtSleepEnd->text()));
  FConfig->LogLevel = spnLoggingLevel->value();
  FConfig->DBHostName = StdStr(edtDBHostname->text().trimmed());
  bool ok = false;
  const int delay = edtDBConnectDelay->text().trimmed().toInt(&ok);
  FConfig->OracleDelay = ok ? delay : 120;
  FConfig->Debug = cbDebug->isChecked();
  FConfig->RestartOnDatabaseIssues = cbRestartOnDatabaseIssues->isChecked();
  FConfig->NotifyOnStartup = cbNotifyOnStartup->isChecked();
  try {
    SaveConfigMerged(ConfigPath, *FConfig, loadedFeeds_, TConfigWriter::Editor);
  } catch (const std::exception& e) {
    LogExc(e, "SaveConfig", "");
    ShowError(this, "The configuration was not saved: " + QStr(e.what()));
    return false;
  }
  ConfigModified = false;
  lblStatus->setText("Configuration written to " + QStr(ConfigPath));
  return true;
}

// ---- closing ----

void TfrmNorvoConfig::btnCheckServiceClick() {
  TfrmCheckService dialog(this);
  dialog.Execute(ServiceName);
}

void TfrmNorvoConfig::closeEvent(QCloseEvent* AEvent) {
  bool allow = true;
  try {
    if (FeedModified) allow = Confirm(this, "Exit and lose feed changes?");
    if (allow && ConfigModified) allow = Confirm(this, "Exit and lose configuration changes?");
  } catch (const std::exception& e) {
    ReportHandlerError(this, "FormCloseQuery", &e);
  }
  if (allow)
    AEvent->accept();
  else
    AEvent->ignore();
}

// ---- feed list ----

bool TfrmNorvoConfig::FeedInList(const TFeedConfig* AFeed) const {
  for (const auto& feed : FConfig->Feeds)
    if (feed.get() == AFeed) return true;
  return false;
}

void TfrmNorvoConfig::RefreshFeedGrid() {
  const int selected = grdFeeds->currentRow();
  grdFeeds->setRowCount(FConfig->Feeds.Count());
  for (int i = 0; i < FConfig->Feeds.Count(); ++i) {
    const TFeedConfig& feed = FConfig->Feeds[i];
    grdFeeds->setItem(i, 0, new QTableWidgetItem(QStr(feed.Description)));
    grdFeeds->setItem(i, 1, new QTableWidgetItem(feed.Enabled ? "Y" : "N"));
  }
  if (selected >= 0 && selected < grdFeeds->rowCount()) grdFeeds->selectRow(selected);
}

void TfrmNorvoConfig::grdFeedsClick(int ARow) {
  if (ARow < 1 || ARow > FConfig->Feeds.Count()) return;
  if (FeedModified && CurrentFeed && Confirm(this, "Save changes to feed?")) {
    if (!ApplyFeedEdits()) {
      // The edits stay on screen; the row of the shown feed stays selected.
      const int shown = [&] {
        for (int i = 0; i < FConfig->Feeds.Count(); ++i)
          if (FConfig->Feeds.Items(i) == CurrentFeed) return i;
        return -1;
      }();
      if (shown >= 0) grdFeeds->selectRow(shown); else grdFeeds->clearSelection();
      return;
    }
    RefreshFeedGrid();
  }
  if (CurrentFeed && !FeedInList(CurrentFeed)) delete CurrentFeed;
  CurrentFeed = FConfig->Feeds.Items(ARow - 1);
  ShowFeed();
  FeedModified = false;
}

void TfrmNorvoConfig::btnAddFeedClick() {
  if (CurrentFeed && !FeedInList(CurrentFeed)) delete CurrentFeed;
  CurrentFeed = new TFeedConfig(FConfig.get());
  ShowFeed();
  SetModified();
  pcFeedConfig->setCurrentWidget(pgFlags);
  ProcessPendingEvents();
  edtDescription->setFocus();
}

void TfrmNorvoConfig::BitBtn1Click() {
  if (!CurrentFeed) {
    ShowMessage(this, "Choose the feed to delete in the list first.");
    return;
  }
  if (!Confirm(this, "Delete the feed \"" + QStr(CurrentFeed->Description) + "\"?")) return;
  for (int i = 0; i < FConfig->Feeds.Count(); ++i) {
    if (FConfig->Feeds.Items(i) == CurrentFeed) {
      loadedFeeds_.Forget(CurrentFeed);
      FConfig->Feeds.Delete(i);
      CurrentFeed = nullptr;
      ConfigModified = true;
      break;
    }
  }
  if (CurrentFeed) delete CurrentFeed;  // a new feed that was never saved
  CurrentFeed = nullptr;
  FeedModified = false;
  pcFeedConfig->setVisible(false);
  grdFeeds->clearSelection();
  RefreshFeedGrid();
}

void TfrmNorvoConfig::btnCancelFeedEditsClick() {
  if (CurrentFeed && !FeedInList(CurrentFeed)) delete CurrentFeed;
  CurrentFeed = nullptr;
  pcFeedConfig->setVisible(false);
}

void TfrmNorvoConfig::btnSaveFeedEditsClick() {
  if (!CurrentFeed) return;
  if (!ApplyFeedEdits()) return;
  RefreshFeedGrid();
  ConfigModified = true;
}

void TfrmNorvoConfig::btnRunImmediateClick() {
  if (!CurrentFeed) return;
  if (!FeedInList(CurrentFeed)) {
    ShowMessage(this, "Save the new feed with \"Save Feed Changes\" before asking it to run immediately.");
    return;
  }
  const bool before = CurrentFeed->RunImmediate;
  CurrentFeed->RunImmediate = true;
  loadedFeeds_.TouchRunState(CurrentFeed, false, true);
  if (!SaveConfig()) {
    CurrentFeed->RunImmediate = before;
    return;
  }
  ShowMessage(this, "Feed \"" + edtDescription->text() + "\" set to run immediately.");
}

// ---- showing a feed ----

void TfrmNorvoConfig::ShowFeed() {
  if (!CurrentFeed) return;
  const TFeedConfig& f = *CurrentFeed;
  loading_ = true;
  edtDescription->setText(QStr(f.Description));
  cbEnabled->setChecked(f.Enabled);
  int dataset = -1;
  for (int i = 0; i < cbDataset->count(); ++i) {
    if (SameText(StdStr(cbDataset->itemText(i)), f.Tablename)) {
      dataset = i;
      break;
    }
  }
  cbDataset->setCurrentIndex(dataset);
  cbFilterType->setCurrentIndex(InRange(f.Filter, cbFilterType->count()));
  cbBreakOnSubsidiary->setChecked(f.BreakFileOnSubsidiary);
  cbBreakOnStore->setChecked(f.BreakFileOnStore);
  cbBreakOnDate->setChecked(f.BreakFileOnDay);
  cbFormat->setCurrentIndex(InRange(f.Format, cbFormat->count()));
  cbXMLDataFormat->setCurrentIndex(InRange(f.XMLDataFormat, cbXMLDataFormat->count()));
  edtXSLTFilename->setText(QStr(f.XSLTFilename));
  cbZipFiles->setChecked(f.ZipFileBeforeTransmit);
  cbIncludeCSVHeaders->setChecked(f.IncludeCSVHeaders);
  cbChunkExport->setChecked(f.ChunkExport);
  edtChunkSize->setText(QString::number(f.ChunkSize));
  {
    const double whole = static_cast<double>(static_cast<long long>(f.LastRun));
    const QDate date = kEpoch.addDays(static_cast<qint64>(whole));
    if (date.isValid() && date >= edtLastRunDate->minimumDate()) edtLastRunDate->setDate(date);
    const int msecs = static_cast<int>((f.LastRun - whole) * 86400000.0 + 0.5);
    if (msecs >= 0 && msecs < 86400000) edtLastRunTime->setTime(QTime(0, 0).addMSecs(msecs));
  }
  lastRunTouched_ = false;
  cbExcludeNullNodes->setChecked(f.ExcludeNullNodes);
  edtFileNameSpec->setText(QStr(f.FileNameSpec));
  cbNotifyOnBeginEnd->setChecked(f.NotifyOnBeginEnd);
  cbNotifyOnFTPProblems->setChecked(f.NotifyOnFTPProblems);
  cbNotifyOnFTPSuccess->setChecked(f.NotifyOnFTPSuccess);
  rbIntervals->setChecked(f.SchedType == stInterval);
  rbTimes->setChecked(f.SchedType == stTimes);
  spnScanInterval->setValue(f.ScanInterval);
  for (int d = 0; d < SchedDayCount; ++d)
    for (int s = 0; s < SchedSlotCount; ++s)
      TimeEdits[static_cast<std::size_t>(d)][static_cast<std::size_t>(s)]->setText(
          QStr(TimeEntryText(f.Days[static_cast<std::size_t>(d)][static_cast<std::size_t>(s)])));
  edtCustomSingularTag->setText(QStr(f.CustomSingularTag));
  edtCustomPluralTag->setText(QStr(f.CustomPluralTag));
  cbRenumTenderSeq->setChecked(f.RenumTenderSeq);
  edtFTPHost->setText(QStr(Trim(f.FTPHost)));
  edtFTPUsername->setText(QStr(Trim(f.FTPUsername)));
  edtFTPPassword->setText(QStr(Trim(f.FTPPassword)));
  edtFTPDirectory->setText(QStr(Trim(f.FTPDirectory)));
  cbSFTP->setChecked(f.SFTP);
  edtRESTEndpoint->setText(QStr(Trim(f.RESTEndpoint)));
  cbVRGUpload->setChecked(f.VRGUpload);
  // Nothing of the previous feed stays: store rows, SQL, columns and attribute rows start empty.
  for (int i = 0; i < grdClientIDs->PanelCount(); ++i) {
    auto* row = static_cast<TClientIDPanel*>(grdClientIDs->GetPanel(i));
    const int index = f.ClientIDs.IndexOfName(row->StoreKey());
    row->edtClientID->setText(index >= 0 ? QStr(f.ClientIDs.ValueFromIndex(index)) : QString());
  }
  mmoCustomSQL->clear();
  grdCustomColumnAliases->clearContents();
  SetCustomColumnRows(kSpareColumnRows);
  for (TControlGrid* grid : attributeGrids_) ShowAttributeRows(*grid, TAttributeConfigList());
  loading_ = false;

  ShowFormatControls(cbFormat->currentIndex());
  FeedModified = false;
  ConfigModified = true;
  pcFeedConfig->setVisible(true);
  HideAttributeTabs();
  if (cbDataset->currentIndex() >= 0) ShowDatasetPages(cbDataset->currentIndex());
  rgSchedulingClick();
  FeedModified = false;
  loading_ = true;
  if (cbDataset->currentIndex() == kCustomSQLIndex)
    ShowCustomSQL();
  else
    LoadAttributeValues();
  loading_ = false;
}

void TfrmNorvoConfig::ShowCustomSQL() {
  mmoCustomSQL->setPlainText(QStr(CurrentFeed->CustomSQL));
  grdCustomColumnAliases->clearContents();
  SetCustomColumnRows(CurrentFeed->CustomColumns.Count() + kSpareColumnRows);
  int r = 0;
  for (const auto& column : CurrentFeed->CustomColumns) {
    grdCustomColumnAliases->item(r, 0)->setText(QStr(column->ColumnName));
    grdCustomColumnAliases->item(r, 1)->setText(QStr(column->Alias));
    ++r;
  }
}

void TfrmNorvoConfig::HideAttributeTabs() {
  for (int i = 0; i < pcAttributes->count(); ++i) pcAttributes->setTabVisible(i, false);
}

void TfrmNorvoConfig::ShowDatasetPages(int AIndex) {
  const int attributes = pcFeedConfig->indexOf(pgAttributes);
  const int custom = pcFeedConfig->indexOf(pgCustom);
  if (AIndex == kCustomSQLIndex) {
    pcFeedConfig->setTabVisible(attributes, false);
    pcFeedConfig->setTabVisible(custom, true);
  } else {
    pcFeedConfig->setTabVisible(attributes, true);
    pcFeedConfig->setTabVisible(custom, false);
    if (AIndex >= 0 && AIndex < pcAttributes->count()) {
      pcAttributes->setTabVisible(AIndex, true);
      pcAttributes->setCurrentIndex(AIndex);
    }
  }
}

void TfrmNorvoConfig::cbDatasetChange() {
  SetModified();
  HideAttributeTabs();
  if (cbDataset->currentIndex() >= 0) ShowDatasetPages(cbDataset->currentIndex());
}

void TfrmNorvoConfig::HideFormatControls() {
  for (QWidget* w : std::initializer_list<QWidget*>{lblXSLTFilename, edtXSLTFilename, cbIncludeCSVHeaders,
                                                     cbXMLDataFormat, lblXMLDataFormat, cbExcludeNullNodes})
    w->setVisible(false);
}

void TfrmNorvoConfig::ShowFormatControls(int AIndex) {
  HideFormatControls();
  switch (AIndex) {
    case etCSV: cbIncludeCSVHeaders->setVisible(true); break;
    case etXML:
      cbXMLDataFormat->setVisible(true);
      lblXMLDataFormat->setVisible(true);
      cbExcludeNullNodes->setVisible(true);
      break;
    case etJSON: cbExcludeNullNodes->setVisible(true); break;
    case etXSLT:
      lblXSLTFilename->setVisible(true);
      edtXSLTFilename->setVisible(true);
      cbExcludeNullNodes->setVisible(true);
      break;
    default: break;
  }
  const bool tags = AIndex != etCSV;
  for (QWidget* w : std::initializer_list<QWidget*>{lblCustomSingularTag, edtCustomSingularTag, lblCustomPluralTag,
                                                     edtCustomPluralTag})
    w->setVisible(tags);
}

void TfrmNorvoConfig::cbFormatChange() {
  ShowFormatControls(cbFormat->currentIndex());
  SetModified();
}

void TfrmNorvoConfig::rgSchedulingClick() {
  if (!loading_) SetModified();
  const bool times = rbTimes->isChecked();
  pnlScheduleTimes->setVisible(times);
  lblScanInterval->setVisible(!times);
  spnScanInterval->setVisible(!times);
}

bool TfrmNorvoConfig::ValidateTimeControl(QLineEdit* AEdit) {
  std::string text = StdStr(AEdit->text());
  if (ValidateTimeText(text)) {
    if (AEdit->text() != QStr(text)) AEdit->setText(QStr(text));
    return true;
  }
  // RejectTimeEntry
  ShowError(this, "Invalid date time entered: \"" + QStr(text) + "\"");
  for (QWidget* w = AEdit; w; w = w->parentWidget()) {
    if (auto* tabs = qobject_cast<QTabWidget*>(w->parentWidget() ? w->parentWidget()->parentWidget() : nullptr))
      tabs->setCurrentWidget(w);
  }
  AEdit->setFocus();
  return false;
}

// ---- applying the edits ----

bool TfrmNorvoConfig::ApplyFeedEdits() {
  if (!CurrentFeed) return false;
  TFeedConfig& f = *CurrentFeed;
  const bool customSQL = cbDataset->currentIndex() == kCustomSQLIndex;
  // Refuse first, change nothing: every text must fit the file's code page and every time must read.
  for (QLineEdit* edit : {edtDescription, edtXSLTFilename, edtFileNameSpec, edtCustomSingularTag, edtCustomPluralTag,
                          edtFTPHost, edtFTPUsername, edtFTPPassword, edtFTPDirectory, edtRESTEndpoint})
    if (!CheckAnsiText(edit, edit->text())) return false;
  if (customSQL) {
    if (!CheckAnsiText(mmoCustomSQL, mmoCustomSQL->toPlainText())) return false;
    for (int r = 0; r < grdCustomColumnAliases->rowCount(); ++r)
      for (int c = 0; c < 2; ++c)
        if (!CheckAnsiText(grdCustomColumnAliases, grdCustomColumnAliases->item(r, c)->text())) return false;
  }
  for (int i = 0; i < grdClientIDs->PanelCount(); ++i) {
    auto* row = static_cast<TClientIDPanel*>(grdClientIDs->GetPanel(i));
    if (!CheckAnsiText(row->edtClientID, row->edtClientID->text())) return false;
  }
  if (TControlGrid* grid = CurrentAttributeGrid()) {
    for (QLineEdit* edit : TouchedAliasEdits(*grid))
      if (!CheckAnsiText(edit, edit->text())) return false;
  }
  for (auto& day : TimeEdits)
    for (QLineEdit* edit : day)
      if (!ValidateTimeControl(edit)) return false;

  f.Description = StdStr(edtDescription->text());
  f.Enabled = cbEnabled->isChecked();
  if (cbDataset->currentIndex() >= 0) f.Tablename = StdStr(cbDataset->currentText());
  if (cbFilterType->currentIndex() >= 0) f.Filter = static_cast<TFilterType>(cbFilterType->currentIndex());
  f.BreakFileOnSubsidiary = cbBreakOnSubsidiary->isChecked();
  f.BreakFileOnStore = cbBreakOnStore->isChecked();
  f.BreakFileOnDay = cbBreakOnDate->isChecked();
  if (cbFormat->currentIndex() >= 0) f.Format = static_cast<TExportFormatType>(cbFormat->currentIndex());
  if (cbXMLDataFormat->currentIndex() >= 0)
    f.XMLDataFormat = static_cast<TXMLDataFormatType>(cbXMLDataFormat->currentIndex());
  f.XSLTFilename = StdStr(edtXSLTFilename->text());
  f.ZipFileBeforeTransmit = cbZipFiles->isChecked();
  f.IncludeCSVHeaders = cbIncludeCSVHeaders->isChecked();
  f.ChunkExport = cbChunkExport->isChecked();
  bool ok = false;
  const int chunk = edtChunkSize->text().trimmed().toInt(&ok);
  f.ChunkSize = ok ? chunk : DefaultChunkSize;
  if (lastRunTouched_) {
    const double days = static_cast<double>(kEpoch.daysTo(edtLastRunDate->date()));
    f.LastRun = days + edtLastRunTime->time().msecsSinceStartOfDay() / 86400000.0;
    loadedFeeds_.TouchRunState(CurrentFeed, true, false);
    lastRunTouched_ = false;
  }
  f.ExcludeNullNodes = cbExcludeNullNodes->isChecked();
  f.FileNameSpec = Trim(StdStr(edtFileNameSpec->text()));
  f.NotifyOnBeginEnd = cbNotifyOnBeginEnd->isChecked();
  f.NotifyOnFTPProblems = cbNotifyOnFTPProblems->isChecked();
  f.NotifyOnFTPSuccess = cbNotifyOnFTPSuccess->isChecked();
  if (rbIntervals->isChecked()) f.SchedType = stInterval;
  if (rbTimes->isChecked()) f.SchedType = stTimes;
  f.ScanInterval = spnScanInterval->value();
  f.CustomSingularTag = StdStr(edtCustomSingularTag->text());
  f.CustomPluralTag = StdStr(edtCustomPluralTag->text());
  f.RenumTenderSeq = cbRenumTenderSeq->isChecked();
  f.FTPHost = Trim(StdStr(edtFTPHost->text()));
  f.FTPUsername = Trim(StdStr(edtFTPUsername->text()));
  f.FTPPassword = Trim(StdStr(edtFTPPassword->text()));
  f.FTPDirectory = Trim(StdStr(edtFTPDirectory->text()));
  f.SFTP = cbSFTP->isChecked();
  f.RESTEndpoint = Trim(StdStr(edtRESTEndpoint->text()));
  f.VRGUpload = cbVRGUpload->isChecked();
  if (customSQL) {
    f.CustomSQL = NormalizeLineEndsToCRLF(StdStr(mmoCustomSQL->toPlainText()));
    f.CustomColumns.Clear();
    for (int r = 0; r < grdCustomColumnAliases->rowCount(); ++r) {
      const std::string column = Trim(StdStr(grdCustomColumnAliases->item(r, 0)->text()));
      const std::string alias = Trim(StdStr(grdCustomColumnAliases->item(r, 1)->text()));
      if (!column.empty()) f.CustomColumns.Add(column, alias);
    }
  }
  for (int d = 0; d < SchedDayCount; ++d) {
    for (int s = 0; s < SchedSlotCount; ++s) {
      const std::string text = StdStr(TimeEdits[static_cast<std::size_t>(d)][static_cast<std::size_t>(s)]->text());
      auto& slot = f.Days[static_cast<std::size_t>(d)][static_cast<std::size_t>(s)];
      if (Trim(text).empty()) {
        slot = EmptySchedSlot;
      } else {
        const TDateTime value = ReadTimeText(text);
        if (value != -1) slot = value;
      }
    }
  }
  // Client identifiers: the stores that have a row take the row's text; other entries stay.
  for (int i = 0; i < grdClientIDs->PanelCount(); ++i) {
    auto* row = static_cast<TClientIDPanel*>(grdClientIDs->GetPanel(i));
    const std::string id = Trim(StdStr(row->edtClientID->text()));
    row->edtClientID->setText(QStr(id));
    const std::string key = row->StoreKey();
    const int index = f.ClientIDs.IndexOfName(key);
    if (index >= 0 && id.empty())
      f.ClientIDs.Delete(index);
    else if (index >= 0)
      f.ClientIDs[index] = key + "=" + id;
    else if (!id.empty())
      f.ClientIDs.Add(key + "=" + id);
  }
  if (TControlGrid* grid = CurrentAttributeGrid()) ApplyAttributeRows(*grid, f.Attributes);
  FeedModified = false;
  if (!FeedInList(CurrentFeed)) {
    auto owned = std::unique_ptr<TFeedConfig>(CurrentFeed);
    FConfig->Feeds.Add(std::move(owned));
  }
  return true;
}

// ---- attribute rows ----

TControlGrid* TfrmNorvoConfig::CurrentAttributeGrid() const {
  const int index = cbDataset->currentIndex();
  return index >= 0 && index < static_cast<int>(attributeGrids_.size()) ? attributeGrids_[static_cast<std::size_t>(index)]
                                                                         : nullptr;
}

void TfrmNorvoConfig::AddAttributePanels(TControlGrid* AGrid, const std::string_view* ANames, std::size_t ACount) {
  for (std::size_t i = 0; i < ACount; ++i) AddEditableAttributeRow(AGrid, std::string(ANames[i]));
}

TFeedAttributePanel* TfrmNorvoConfig::AddEditableAttributeRow(TControlGrid* AGrid, const std::string& AName) {
  TFeedAttributePanel* row = AddAttributeRow(*AGrid, *this, AName);
  auto mark = [this] {
    if (!loading_) SetModified();
  };
  connect(row->edit, &QLineEdit::textEdited, this, mark);
  connect(row->spin, &QSpinBox::valueChanged, this, mark);
  return row;
}

void TfrmNorvoConfig::AddSubresourceButton(TControlGrid* AGrid, const std::string& AName) {
  // The name tables hold the plain attributes only: a sub-resource gets its row here.
  TFeedAttributePanel* row = FindAttributePanel(AGrid, AName);
  if (!row) row = AddEditableAttributeRow(AGrid, AName);
  row->btn = new QPushButton(btnSubResource->text(), row);
  row->btn->setObjectName("btnSubResource");
  row->btn->setGeometry(btnSubResource->geometry());
  row->btn->show();
  connect(row->btn, &QPushButton::clicked, this,
          [this, AName] { Guarded(this, "SubresourceClick", [this, AName] { SubresourceClick(AName); }); });
}

void TfrmNorvoConfig::LoadAttributeGrids() {
  AddAttributePanels(grdCustomerAttributes, CustomerAttributeNames.data(), CustomerAttributeNames.size());
  AddSubresourceButton(grdCustomerAttributes, "Addresses");
  AddAttributePanels(grdInventoryAttributes, InventoryAttributeNames.data(), InventoryAttributeNames.size());
  AddAttributePanels(grdInvoiceAttributes, InvoiceAttributeNames.data(), InvoiceAttributeNames.size());
  AddSubresourceButton(grdInvoiceAttributes, "Items");
  AddSubresourceButton(grdInvoiceAttributes, "Printable Tenders");
  AddAttributePanels(grdInvoiceItemAttributes, InvoiceItemAttributeNames.data(), InvoiceItemAttributeNames.size());
  AddAttributePanels(grdInvoiceTenderAttributes, InvoiceTenderAttributeNames.data(), InvoiceTenderAttributeNames.size());
}

TFeedAttributePanel* TfrmNorvoConfig::FindAttributePanel(TControlGrid* AGrid, const std::string& AName) const {
  for (int i = 0; i < AGrid->PanelCount(); ++i) {
    auto* row = static_cast<TFeedAttributePanel*>(AGrid->GetPanel(i));
    if (StdStr(row->lbl->text()) == AName) return row;
  }
  return nullptr;
}

void TfrmNorvoConfig::LoadAttributeValues() {
  TControlGrid* grid = CurrentAttributeGrid();
  if (!grid || !CurrentFeed) return;
  ShowAttributeRows(*grid, CurrentFeed->Attributes);
}

void TfrmNorvoConfig::SubresourceClick(const std::string& AName) {
  if (!CurrentFeed) return;
  // The list is looked up now, in the feed shown now.
  TAttributeConfig* attribute = nullptr;
  for (auto& a : CurrentFeed->Attributes) {
    if (SameText(a->AttributeName, AName)) {
      attribute = a.get();
      break;
    }
  }
  if (!attribute) {
    ShowMessage(this, "Give \"" + QStr(AName) + "\" an order and save the feed changes before editing its "
                      "sub-attributes.");
    return;
  }
  if (!attribute->SubresourceAttributes) attribute->SubresourceAttributes = std::make_unique<TAttributeConfigList>();
  TdlgSubresource dialog(this, AName, SubresourceCandidates(AName), *attribute->SubresourceAttributes);
  if (dialog.exec() == QDialog::Accepted && dialog.Changed()) ConfigModified = true;
}

}  // namespace norvo
