/*
 * Builds and runs the configuration window: a tab widget holding the feed list page, which carries
 * the feed editor's pages, and an Advanced page, plus a path label, a status line and the bottom
 * buttons. TakePageFields copies the pages' widget pointers into the window's own members, and
 * ConnectHandlers and ConnectChangeFlags then connect through those members, so that order is
 * required. FeedModified tracks edits of the shown feed and ConfigModified tracks configuration
 * settings. The status line switches between a written and a changed text as these flags change.
 * Loading runs through WMConfigInit once the window shows, and closing asks before either kind of
 * change is lost.
 */
#include "forms/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

#include "connector/config_file.h"
#include "connector/service_host.h"
#include "forms/advanced_page.h"
#include "forms/check_service_dialog.h"
#include "forms/feed_attributes_page.h"
#include "forms/feed_custom_sql_page.h"
#include "forms/feed_endpoint_page.h"
#include "forms/feed_list_page.h"
#include "forms/feed_schedule_page.h"
#include "forms/feed_settings_page.h"
#include "forms/feed_stores_page.h"
#include "forms/widget_factory.h"
#include "foundation/log_routines.h"
#include "foundation/logging.h"
#include "grid/open_cell.h"
#include "retailpro/connector_sqls.h"

namespace norvo {
namespace {
constexpr const char* kClassName = "TfrmNorvoConfig";
// What a window manager's title bar and frame may take of the screen's height.
constexpr int kTitleBarRoom = 40;

// Notes the time edit whose focus goes because another window became active (a message box,
// another program): the editing that ends with it is no entry the user left.
class TWindowLeaveWatch : public QObject {
 public:
  // Holds a reference to the window's pointer member, so the filter writes straight into it.
  TWindowLeaveWatch(QObject* AParent, QLineEdit*& ALeaving) : QObject(AParent), leaving_(ALeaving) {}
  bool eventFilter(QObject* AWatched, QEvent* AEvent) override {
    // Example: tabbing from one time edit to the next gives a FocusOut with the tab reason and
    // clears the note; a message box appearing gives ActiveWindowFocusReason and notes the edit. A
    // later focus-in or key press clears it again.
    if (AEvent->type() == QEvent::FocusOut)
      leaving_ = static_cast<QFocusEvent*>(AEvent)->reason() == Qt::ActiveWindowFocusReason
                     ? static_cast<QLineEdit*>(AWatched)
                     : nullptr;
    else if (AEvent->type() == QEvent::FocusIn || AEvent->type() == QEvent::KeyPress)
      leaving_ = nullptr;
    // Returns false, so every event still reaches the edit.
    return false;
  }

 private:
  QLineEdit*& leaving_;
};
}  // namespace

TfrmNorvoConfig::TfrmNorvoConfig(const std::string& AConfigFolder, QWidget* AParent)
    : QWidget(AParent), FConfig(std::make_unique<TConfig>()), configFolder_(AConfigFolder) {
  const std::string area = "FormCreate";
  LogEnter(1, area, "");
  setObjectName(kClassName);
  setWindowTitle("Norvo Configuration");
  BuildWindow();
  TakePageFields();
  ConnectHandlers();
  ConnectChangeFlags();
  // The pages scroll where the window is smaller than they are: it opens inside the screen's
  // room, title bar included, and may be made smaller still.
  QSize size(900, 800);
  // primaryScreen is null when no screen is present; the window then just takes the default size.
  if (QScreen* screen = QApplication::primaryScreen()) {
    const QRect room = screen->availableGeometry();
    // Example: with a 1366x768 room the window opens at 900x728, leaving 40 pixels for the title
    // bar.
    size = size.boundedTo(QSize(room.width(), room.height() - kTitleBarRoom));
    resize(size);
    // Moves the window so its centre lies on the centre of the available room.
    move(room.center() - rect().center());
  } else {
    resize(size);
  }
  // The rest of the start-up runs once the window shows.
  QTimer::singleShot(0, this, [this] { Guarded(this, "WMConfigInit", [this] { WMConfigInit(); }); });
  LogExit(1, area, "");
}

TfrmNorvoConfig::~TfrmNorvoConfig() {
  // A test of the support service still running ends here, without reporting to a closing window.
  if (availabilityReply_) {
    // Disconnecting first keeps the finished signal raised by the abort from reaching the slots of
    // a window being destroyed.
    availabilityReply_->disconnect(this);
    availabilityReply_->abort();
  }
  // A shown feed is deleted here only when it is not in the feed list; feeds in the list are not
  // deleted here.
  if (CurrentFeed && !FeedInList(CurrentFeed)) delete CurrentFeed;
}

// ---- layout ----

void TfrmNorvoConfig::BuildWindow() {
  auto* layout = new QVBoxLayout(this);
  lblConfigPath = Named(new QLabel, "lblConfigPath");
  lblConfigPath->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // A long path or status text is cut at the window's edge rather than widening the window.
  lblConfigPath->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  layout->addWidget(lblConfigPath);
  pcPages = Named(new QTabWidget, "pcPages");
  pgSettings = Named(new QWidget, "pgSettings");
  auto* picture = new QVBoxLayout(pgSettings);
  picture->addWidget(Label("Norvo Connector for Retail Pro 9"), 0, Qt::AlignCenter);
  pcPages->addTab(pgSettings, "Settings");
  feedListPage_ = new TFeedListPage;
  pcPages->addTab(feedListPage_, "Feeds");
  advancedPage_ = new TAdvancedPage;
  pcPages->addTab(advancedPage_, "Advanced");
  // The Settings tab holds only a title and stays hidden; the window opens on the feed list.
  pcPages->setTabVisible(0, false);
  pcPages->setCurrentWidget(feedListPage_);
  layout->addWidget(pcPages, 1);
  lblStatus = Named(new QLabel, "lblStatus");
  lblStatus->setAlignment(Qt::AlignCenter);
  lblStatus->setWordWrap(true);
  lblStatus->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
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
}

// Must run after BuildWindow, because it reads the pages' widgets, and before the two Connect
// methods, which use these members.
void TfrmNorvoConfig::TakePageFields() {
  settingsPage_ = feedListPage_->Settings;
  schedulePage_ = feedListPage_->Schedule;
  attributesPage_ = feedListPage_->Attributes;
  customSQLPage_ = feedListPage_->CustomSQL;
  storesPage_ = feedListPage_->Stores;
  endpointPage_ = feedListPage_->Endpoint;
  Feeds = feedListPage_;
  pgAdvanced = advancedPage_;
  pgFlags = settingsPage_;
  pgSchedule = schedulePage_;
  pgAttributes = attributesPage_;
  pgCustom = customSQLPage_;
  pgFeedInventories = storesPage_;
  pgEndPoint = endpointPage_;

  const TAdvancedPage& a = *advancedPage_;
  spnLoggingLevel = a.spnLoggingLevel;
  cbDebug = a.cbDebug;
  edtDBHostname = a.edtDBHostname;
  btnReconnect = a.btnReconnect;
  edtDBConnectDelay = a.edtDBConnectDelay;
  lblSleepBetween = a.lblSleepBetween;
  lblSleepAnd = a.lblSleepAnd;
  edtSleepBegin = a.edtSleepBegin;
  edtSleepEnd = a.edtSleepEnd;
  cbRestartOnDatabaseIssues = a.cbRestartOnDatabaseIssues;
  cbNotifyOnStartup = a.cbNotifyOnStartup;
  btnTestBrevikServices = a.btnTestBrevikServices;
  lblTestBrevikServices = a.lblTestBrevikServices;

  const TFeedListPage& l = *feedListPage_;
  grdFeeds = l.grdFeeds;
  btnAddFeed = l.btnAddFeed;
  BitBtn1 = l.BitBtn1;
  btnCancelFeedEdits = l.btnCancelFeedEdits;
  btnSaveFeedEdits = l.btnSaveFeedEdits;
  pcFeedConfig = l.pcFeedConfig;

  const TFeedSettingsPage& s = *settingsPage_;
  edtDescription = s.edtDescription;
  cbEnabled = s.cbEnabled;
  cbDataset = s.cbDataset;
  cbFilterType = s.cbFilterType;
  cbBreakOnSubsidiary = s.cbBreakOnSubsidiary;
  cbBreakOnStore = s.cbBreakOnStore;
  cbBreakOnDate = s.cbBreakOnDate;
  cbFormat = s.cbFormat;
  lblXMLDataFormat = s.lblXMLDataFormat;
  cbXMLDataFormat = s.cbXMLDataFormat;
  lblXSLTFilename = s.lblXSLTFilename;
  edtXSLTFilename = s.edtXSLTFilename;
  cbZipFiles = s.cbZipFiles;
  cbIncludeCSVHeaders = s.cbIncludeCSVHeaders;
  cbChunkExport = s.cbChunkExport;
  edtChunkSize = s.edtChunkSize;
  edtLastRunDate = s.edtLastRunDate;
  edtLastRunTime = s.edtLastRunTime;
  cbExcludeNullNodes = s.cbExcludeNullNodes;
  edtFileNameSpec = s.edtFileNameSpec;
  cbNotifyOnBeginEnd = s.cbNotifyOnBeginEnd;
  cbNotifyOnFTPProblems = s.cbNotifyOnFTPProblems;
  cbNotifyOnFTPSuccess = s.cbNotifyOnFTPSuccess;
  lblCustomSingularTag = s.lblCustomSingularTag;
  edtCustomSingularTag = s.edtCustomSingularTag;
  lblCustomPluralTag = s.lblCustomPluralTag;
  edtCustomPluralTag = s.edtCustomPluralTag;
  cbRenumTenderSeq = s.cbRenumTenderSeq;

  const TFeedSchedulePage& sc = *schedulePage_;
  rgScheduling = sc.rgScheduling;
  rbIntervals = sc.rbIntervals;
  rbTimes = sc.rbTimes;
  lblScanInterval = sc.lblScanInterval;
  spnScanInterval = sc.spnScanInterval;
  pnlScheduleTimes = sc.pnlScheduleTimes;
  TimeEdits = sc.TimeEdits;
  btnRunImmediately = sc.btnRunImmediately;
  btnPushLast = sc.btnPushLast;

  const TFeedAttributesPage& at = *attributesPage_;
  pcAttributes = at.pcAttributes;
  attributeGrids_ = at.Grids;
  grdCustomerAttributes = at.Grids[0];
  grdInventoryAttributes = at.Grids[1];
  grdInvoiceAttributes = at.Grids[2];
  grdSalesOrderAttributes = at.Grids[3];
  grdPurchaseOrderAttributes = at.Grids[4];
  grdTransferOrderAttributes = at.Grids[5];
  grdInvoiceItemAttributes = at.Grids[6];
  grdInvoiceTenderAttributes = at.Grids[7];
  pnlAttribute = at.pnlAttribute;
  lblAttributeName = at.lblAttributeName;
  edtAttributeAlias = at.edtAttributeAlias;
  spnAttributeOrder = at.spnAttributeOrder;
  btnSubResource = at.btnSubResource;

  mmoCustomSQL = customSQLPage_->mmoCustomSQL;
  grdCustomColumnAliases = customSQLPage_->grdCustomColumnAliases;
  grdClientIDs = storesPage_->grdClientIDs;

  const TFeedEndpointPage& e = *endpointPage_;
  edtFTPHost = e.edtFTPHost;
  edtFTPUsername = e.edtFTPUsername;
  edtFTPPassword = e.edtFTPPassword;
  edtFTPDirectory = e.edtFTPDirectory;
  cbSFTP = e.cbSFTP;
  edtRESTEndpoint = e.edtRESTEndpoint;
  mmoRESTHeaders = e.mmoRESTHeaders;
  cbVRGUpload = e.cbVRGUpload;
  btnTestFTP = e.btnTestFTP;
  btnTestHttp = e.btnTestHttp;
}

// Every button runs its handler guarded: an exception is logged and shown, never passed on.
void TfrmNorvoConfig::ConnectHandlers() {
  // Captures the area name and the member pointer by value, so each button logs under its own
  // area.
  auto on = [this](QAbstractButton* AButton, const char* AArea, void (TfrmNorvoConfig::*AHandler)()) {
    connect(AButton, &QAbstractButton::clicked, this,
            [this, AArea, AHandler] { Guarded(this, AArea, [this, AHandler] { (this->*AHandler)(); }); });
  };
  on(btnReconnect, "btnReconnectClick", &TfrmNorvoConfig::btnReconnectClick);
  on(btnCheckService, "btnCheckServiceClick", &TfrmNorvoConfig::btnCheckServiceClick);
  connect(btnSave, &QPushButton::clicked, this, [this] { Guarded(this, "btnSaveClick", [this] { btnSaveClick(); }); });
  // Close goes through close(), so closeEvent asks about unsaved changes just as it does for the
  // title bar's close button.
  connect(btnCancel, &QPushButton::clicked, this, [this] { close(); });
  on(btnTestBrevikServices, "btnTestBrevikServicesClick", &TfrmNorvoConfig::btnTestBrevikServicesClick);
  // The highlight moved by a key or a click shows its feed, once the view has finished the key or
  // click that moved it.
  auto highlighted = [this] {
    // One move usually raises both signals; highlightPending_ lets only the first queue a call,
    // and while refreshingFeeds_ is set no feed is shown.
    if (refreshingFeeds_ || highlightPending_) return;
    highlightPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          highlightPending_ = false;
          Guarded(this, "grdFeedsClick", [this] { FeedHighlighted(); });
        },
        Qt::QueuedConnection);
  };
  connect(grdFeeds->selectionModel(), &QItemSelectionModel::currentRowChanged, this, highlighted);
  connect(grdFeeds->selectionModel(), &QItemSelectionModel::selectionChanged, this, highlighted);
  // A click on the row highlighted already chooses its feed again (a click that moved the
  // highlight has shown its feed above).
  grdFeeds->installEventFilter(this);
  grdFeeds->viewport()->installEventFilter(this);
  // Example: with row 2 highlighted, a press on row 2 records 2 and chooses the feed again through
  // grdFeedsClick(3); a press on row 4 also records 2, so this returns and the highlight handler
  // shows row 4.
  connect(grdFeeds, &QTableWidget::cellClicked, this, [this](int row, int) {
    if (row != rowBeforePress_) return;
    Guarded(this, "grdFeedsClick", [this, row] { grdFeedsClick(row + 1); });
  });
  on(btnAddFeed, "btnAddFeedClick", &TfrmNorvoConfig::btnAddFeedClick);
  on(BitBtn1, "BitBtn1Click", &TfrmNorvoConfig::BitBtn1Click);
  on(btnCancelFeedEdits, "btnCancelFeedEditsClick", &TfrmNorvoConfig::btnCancelFeedEditsClick);
  on(btnSaveFeedEdits, "btnSaveFeedEditsClick", &TfrmNorvoConfig::btnSaveFeedEditsClick);
  on(rbIntervals, "rgSchedulingClick", &TfrmNorvoConfig::rgSchedulingClick);
  on(rbTimes, "rgSchedulingClick", &TfrmNorvoConfig::rgSchedulingClick);
  on(btnRunImmediately, "btnRunImmediateClick", &TfrmNorvoConfig::btnRunImmediateClick);
  on(btnPushLast, "btnPushLastClick", &TfrmNorvoConfig::btnPushLastClick);
  on(btnTestFTP, "btnTestFTPClick", &TfrmNorvoConfig::btnTestFTPClick);
  on(btnTestHttp, "btnTestHttpClick", &TfrmNorvoConfig::btnTestHttpClick);
  // The Advanced page's sleep times and every schedule time edit share one leave watch and one
  // check on leaving.
  std::vector<QLineEdit*> times = {edtSleepBegin, edtSleepEnd};
  for (auto& day : TimeEdits) times.insert(times.end(), day.begin(), day.end());
  auto* leaveWatch = new TWindowLeaveWatch(this, timeEditLeavingWindow_);
  for (QLineEdit* edit : times) {
    edit->installEventFilter(leaveWatch);
    connect(edit, &QLineEdit::editingFinished, this, [this, edit] {
      // exchange clears the note whatever happens, so the note applies to this single
      // editingFinished only.
      const bool windowLeft = std::exchange(timeEditLeavingWindow_, nullptr) == edit;
      if (windowLeft || !TimeEntryLeft(edit)) return;
      Guarded(this, "ValidateTimeControl", [this, edit] { ValidateTimeControl(edit); });
    });
  }
}

bool TfrmNorvoConfig::eventFilter(QObject* AWatched, QEvent* AEvent) {
  if (AWatched == grdFeeds->viewport() && AEvent->type() == QEvent::MouseButtonPress) {
    // Recorded on the press, before the view moves the current row, for the comparison in the
    // cellClicked handler.
    rowBeforePress_ = grdFeeds->currentRow();
  } else if (AWatched == grdFeeds && AEvent->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(AEvent);
    const bool choose = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space;
    // Keypad Enter carries KeypadModifier, so that modifier is masked out; a key with any other
    // modifier goes on to the view. Returning true keeps the view from handling the key as well.
    if (choose && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && grdFeeds->currentRow() >= 0) {
      const int row = grdFeeds->currentRow();
      Guarded(this, "grdFeedsClick", [this, row] { grdFeedsClick(row + 1); });
      return true;
    }
  }
  return QWidget::eventFilter(AWatched, AEvent);
}

// Every user edit of the feed editor sets both change flags.
void TfrmNorvoConfig::ConnectChangeFlags() {
  auto mark = [this] {
    // Changes that arrive while loading_ is set come from filling the controls, not from the user.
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
  // activated, textEdited and clicked are raised only by user action, not by programmatic setText
  // or setChecked; the other signals connected here depend on loading_ alone.
  connect(cbXMLDataFormat, &QComboBox::activated, this, mark);
  connect(spnScanInterval, &QSpinBox::valueChanged, this, mark);
  connect(mmoCustomSQL, &QPlainTextEdit::textChanged, this, mark);
  connect(mmoRESTHeaders, &QPlainTextEdit::textChanged, this, mark);
  connect(grdCustomColumnAliases, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    if (loading_) return;
    SetModified();
    customSQLPage_->KeepSpareRowsBelow(item->row());
  });
  auto lastRunEdited = [this] {
    if (loading_) return;
    // Besides marking the feed changed, this notes that the user changed the last run itself.
    lastRunTouched_ = true;
    SetModified();
  };
  connect(edtLastRunDate, &QDateEdit::dateChanged, this, lastRunEdited);
  connect(edtLastRunTime, &QTimeEdit::timeChanged, this, lastRunEdited);
  // Dataset and filter type share one handler, so changing either one runs cbDatasetChange.
  connect(cbDataset, &QComboBox::activated, this, [this] { Guarded(this, "cbDatasetChange", [this] { cbDatasetChange(); }); });
  connect(cbFilterType, &QComboBox::activated, this, [this] { Guarded(this, "cbDatasetChange", [this] { cbDatasetChange(); }); });
  connect(cbFormat, &QComboBox::activated, this, [this] { Guarded(this, "cbFormatChange", [this] { cbFormatChange(); }); });
  // Attribute rows mark the feed changed from their own edits (see LoadAttributeGrids), store
  // rows from their client identifiers (see LoadStores).

  // The Advanced page's settings belong to the configuration, not to the shown feed.
  auto configEdited = [this] {
    if (loading_) return;
    ConfigModified = true;
    NoteChangeAfterWrite();
  };
  connect(spnLoggingLevel, &QSpinBox::valueChanged, this, configEdited);
  // The sleep time edits also mark the configuration changed, in addition to the time check
  // connected in ConnectHandlers.
  for (QLineEdit* edit : {edtDBHostname, edtDBConnectDelay, edtSleepBegin, edtSleepEnd})
    connect(edit, &QLineEdit::textEdited, this, configEdited);
  for (QCheckBox* box : {cbDebug, cbRestartOnDatabaseIssues, cbNotifyOnStartup})
    connect(box, &QCheckBox::clicked, this, configEdited);
}

bool TfrmNorvoConfig::TimeEntryLeft(QLineEdit* AEdit) const {
  // A message box taking the focus ends the edit's editing too (the refusal's own message among
  // them): that is no entry to check again.
  QWidget* modal = QApplication::activeModalWidget();
  // Example: the refusal message of ValidateTimeControl is modal, so the editingFinished it causes
  // returns false here and no second message follows.
  if (modal && modal != window()) return false;
  // Going to a button or the feed list whose own step checks every time entry first: one
  // message, from that step.
  QWidget* next = QApplication::focusWidget();
  if (next == btnSave) return false;
  // The feed editor's save, the add-feed button and the feed list check only schedule times, so
  // the sleep edits are still checked when the focus moves to them; the configuration's save
  // checks them all.
  if ((next == btnSaveFeedEdits || next == btnAddFeed || next == grdFeeds) && AEdit != edtSleepBegin &&
      AEdit != edtSleepEnd)
    return false;
  return true;
}

void TfrmNorvoConfig::SetModified() {
  // The editor's edits are the feed's until they are applied: only then does the configuration
  // hold a change (the questions before closing ask about each once).
  FeedModified = true;
  NoteChangeAfterWrite();
}

void TfrmNorvoConfig::NoteChangeAfterWrite() {
  // The status is replaced only while it still shows the text of the last write; any other
  // message, such as an error, stays.
  if (writtenStatus_.isEmpty() || !lblStatus->text().startsWith(writtenStatus_)) return;
  changedStatus_ = "Changed since the configuration was written to " + QStr(ConfigPath) +
                   "; \"Write Config To Disk\" writes the changes.";
  lblStatus->setText(changedStatus_);
}

void TfrmNorvoConfig::FeedEditsDropped() {
  FeedModified = false;
  // A set ConfigModified means unwritten changes remain, and an empty writtenStatus_ means nothing
  // has been written yet; in either case the status line stays as it is.
  if (ConfigModified || writtenStatus_.isEmpty()) return;
  // Nothing is left that the last write did not write: the status line says so again.
  const QString shown = lblStatus->text();
  // Only the two texts this window puts there after a write are replaced; any other message stays.
  if (shown == changedStatus_ || shown == writtenStatus_ + kFeedNotWrittenStatus) lblStatus->setText(writtenStatus_);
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
      RemoveStaleConfigTemporaries(configFolder_ + ConfigFileName);
      LoadConfig();
    }
    step = "populating logging and DB controls";
    advancedPage_->ShowSettings(*FConfig);
    HideAttributeTabs();
    // Cleared once the Advanced page is filled, so the loaded configuration starts out unchanged.
    ConfigModified = false;
    ProcessPendingEvents();
    step = "loading stores";
    std::vector<TStoreInfo> stores;
    // Read fills the store rows and Cancelled leaves them empty with a hint in the status line;
    // any other result leaves them empty without a message.
    const TStoreRead read = ReadStoreRows(stores);
    if (read == TStoreRead::Read) LoadStores(stores);
    if (read == TStoreRead::Cancelled)
      lblStatus->setText("Reading the stores cancelled; press Reconnect on the Advanced page to read them.");
  } catch (const std::exception& e) {
    LogExc(e, "WMConfigInit while " + step, "");
    ShowError(this, QStr(e.what()));
  }
  // A separate try, so the attribute grids still load when the configuration or the stores failed.
  try {
    step = "loading attribute grids";
    LoadAttributeGrids();
  } catch (const std::exception& e) {
    LogExc(e, "WMConfigInit while " + step, "");
    ShowError(this, QStr(e.what()));
  }
  // Set even after failures, so the window counts as started whatever did load.
  initialised_ = true;
  LogMsg(9, "END", LogTagExit, area);
}

// ---- closing ----

void TfrmNorvoConfig::btnCheckServiceClick() {
  TfrmCheckService dialog(this);
  dialog.Execute(ServiceName);
}

void TfrmNorvoConfig::closeEvent(QCloseEvent* AEvent) {
  bool allow = true;
  try {
    // Runs before the flags are read, so an edit still open in a cell is taken into account.
    CommitOpenCell(this);
    // Each kind of change gets its own question; declining the first skips the second and keeps
    // the window open.
    if (FeedModified) allow = Confirm(this, "Exit and lose feed changes?");
    if (allow && ConfigModified) allow = Confirm(this, "Exit and lose configuration changes?");
  } catch (const std::exception& e) {
    // A failure while asking leaves allow true, so the window still closes.
    ReportHandlerError(this, "FormCloseQuery", &e);
  }
  if (allow)
    AEvent->accept();
  else
    AEvent->ignore();
}

}  // namespace norvo
