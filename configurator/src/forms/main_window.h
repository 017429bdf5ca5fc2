#pragma once
// The configurator's main window: the feeds of the configuration with their editor, the global
// settings of the "Advanced" page, and writing the configuration file the service reads.
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimeEdit>
#include <QPointer>
#include <QWidget>

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "connector/config_model.h"
#include "connector/config_save.h"
#include "connector/delivery.h"
#include "grid/client_id_panel.h"
#include "grid/control_grid.h"
#include "grid/feed_attribute_panel.h"
#include "queries/configurator_sqls.h"
#include "ui/visual_utils.h"

class QNetworkAccessManager;
class QNetworkReply;

namespace norvo {

// The status line's note after a write that left the shown feed's edits out.
inline const QString kFeedNotWrittenStatus =
    "\nThe shown feed's changes were not written; \"Save Feed Changes\" applies them.";

class TAdvancedPage;
class TFeedAttributesPage;
class TFeedCustomSQLPage;
class TFeedEndpointPage;
class TFeedListPage;
class TFeedSchedulePage;
class TFeedSettingsPage;
class TFeedStoresPage;

// Each page is a widget class of its own (forms/*_page.h); the window holds the configuration
// and the feed being edited, keeps the component names of the pages' controls as fields, and
// runs the steps that span pages (start-up, load and save in main_window_config_file.cpp, the
// feed list and editor in main_window_feeds.cpp, the store rows in main_window_stores.cpp, the
// endpoint tests in endpoint_tests.cpp).
class TfrmNorvoConfig : public QWidget, public IAttributePanelTemplate {
 public:
  // AConfigFolder: the folder of the configuration file (with a trailing "/").
  explicit TfrmNorvoConfig(const std::string& AConfigFolder, QWidget* AParent = nullptr);
  ~TfrmNorvoConfig() override;

  // IAttributePanelTemplate
  QLabel* GetNameLabel() override { return lblAttributeName; }
  QLineEdit* GetAliasEdit() override { return edtAttributeAlias; }
  QSpinBox* GetOrderSpin() override { return spnAttributeOrder; }
  QPushButton* GetSubresourceButton() override { return btnSubResource; }
  QFrame* GetTemplatePanel() override { return pnlAttribute; }

  // State the tests read.
  TConfig& Config() { return *FConfig; }
  TFeedConfig* CurrentFeed = nullptr;
  bool FeedModified = false;
  bool ConfigModified = false;
  std::string ConfigPath;
  bool Initialised() const { return initialised_; }

  // The window's start-up step, run once the window shows (posted from the constructor).
  void WMConfigInit();
  bool LoadConfig();
  void ShowConfig();
  // Writes the configuration; false when it was refused or failed (the user was told).
  bool SaveConfig();

  // Feed editor
  void RefreshFeedGrid();
  void ShowFeed();
  bool ApplyFeedEdits();
  // Refuses a value of the shown feed that the service could not use; false after the user was told.
  bool CheckFeedValues();
  void ShowCustomSQL();
  // Says on the Settings page what keeps the service from running the shown feed.
  void ShowFeedWarnings();
  void HideAttributeTabs();
  void ShowDatasetPages(int AIndex);
  void ShowFormatControls(int AIndex);
  void HideFormatControls();
  TControlGrid* CurrentAttributeGrid() const;
  // Validates and normalises a time edit; false after the user was told.
  bool ValidateTimeControl(QLineEdit* AEdit);

  // Attribute rows
  void LoadAttributeGrids();
  void LoadAttributeValues();
  TFeedAttributePanel* FindAttributePanel(TControlGrid* AGrid, const std::string& AName) const;
  // Fills the store rows (after ReadStoreRows).
  void LoadStores(const std::vector<TStoreInfo>& ARows);
  // Reads the stores in the background, taking the shared session for it; the user was told when
  // there was no session.
  enum class TStoreRead { Read, NoSession, Cancelled };
  TStoreRead ReadStoreRows(std::vector<TStoreInfo>& ARows);
  // The database the session goes to, for messages.
  QString DatabaseTried() const;

  // Widgets, by their component names.
  QTabWidget* pcPages;
  QWidget* pgSettings;
  QWidget* Feeds;
  QWidget* pgAdvanced;
  QLabel* lblStatus;
  QLabel* lblConfigPath;
  QPushButton* btnSave;
  QPushButton* btnCancel;
  QPushButton* btnCheckService;

  QSpinBox* spnLoggingLevel;
  QCheckBox* cbDebug;
  QLineEdit* edtDBHostname;
  QPushButton* btnReconnect;
  QLineEdit* edtDBConnectDelay;
  QLabel* lblSleepBetween;
  QLabel* lblSleepAnd;
  QLineEdit* edtSleepBegin;
  QLineEdit* edtSleepEnd;
  QCheckBox* cbRestartOnDatabaseIssues;
  QCheckBox* cbNotifyOnStartup;
  QPushButton* btnTestBrevikServices;
  QLabel* lblTestBrevikServices;

  QTableWidget* grdFeeds;
  QPushButton* btnAddFeed;
  QPushButton* BitBtn1;
  QPushButton* btnCancelFeedEdits;
  QPushButton* btnSaveFeedEdits;
  QTabWidget* pcFeedConfig;
  QWidget* pgFlags;
  QWidget* pgSchedule;
  QWidget* pgAttributes;
  QWidget* pgCustom;
  QWidget* pgFeedInventories;
  QWidget* pgEndPoint;

  QLineEdit* edtDescription;
  QCheckBox* cbEnabled;
  QComboBox* cbDataset;
  QComboBox* cbFilterType;
  QCheckBox* cbBreakOnSubsidiary;
  QCheckBox* cbBreakOnStore;
  QCheckBox* cbBreakOnDate;
  QComboBox* cbFormat;
  QLabel* lblXMLDataFormat;
  QComboBox* cbXMLDataFormat;
  QLabel* lblXSLTFilename;
  QLineEdit* edtXSLTFilename;
  QCheckBox* cbZipFiles;
  QCheckBox* cbIncludeCSVHeaders;
  QCheckBox* cbChunkExport;
  QLineEdit* edtChunkSize;
  QDateEdit* edtLastRunDate;
  QTimeEdit* edtLastRunTime;
  QCheckBox* cbExcludeNullNodes;
  QLineEdit* edtFileNameSpec;
  QCheckBox* cbNotifyOnBeginEnd;
  QCheckBox* cbNotifyOnFTPProblems;
  QCheckBox* cbNotifyOnFTPSuccess;
  QLabel* lblCustomSingularTag;
  QLineEdit* edtCustomSingularTag;
  QLabel* lblCustomPluralTag;
  QLineEdit* edtCustomPluralTag;
  QCheckBox* cbRenumTenderSeq;

  QGroupBox* rgScheduling;
  QRadioButton* rbIntervals;
  QRadioButton* rbTimes;
  QLabel* lblScanInterval;
  QSpinBox* spnScanInterval;
  QWidget* pnlScheduleTimes;
  std::array<std::array<QLineEdit*, SchedSlotCount>, SchedDayCount> TimeEdits{};
  QPushButton* btnRunImmediately;
  QPushButton* btnPushLast;

  QTabWidget* pcAttributes;
  std::array<TControlGrid*, 8> attributeGrids_{};
  TControlGrid* grdCustomerAttributes;
  TControlGrid* grdInventoryAttributes;
  TControlGrid* grdInvoiceAttributes;
  TControlGrid* grdSalesOrderAttributes;
  TControlGrid* grdPurchaseOrderAttributes;
  TControlGrid* grdTransferOrderAttributes;
  TControlGrid* grdInvoiceItemAttributes;
  TControlGrid* grdInvoiceTenderAttributes;
  QFrame* pnlAttribute;
  QLabel* lblAttributeName;
  QLineEdit* edtAttributeAlias;
  QSpinBox* spnAttributeOrder;
  QPushButton* btnSubResource;

  QPlainTextEdit* mmoCustomSQL;
  QTableWidget* grdCustomColumnAliases;

  TControlGrid* grdClientIDs;

  QLineEdit* edtFTPHost;
  QLineEdit* edtFTPUsername;
  QLineEdit* edtFTPPassword;
  QLineEdit* edtFTPDirectory;
  QCheckBox* cbSFTP;
  QLineEdit* edtRESTEndpoint;
  QPlainTextEdit* mmoRESTHeaders;
  QCheckBox* cbVRGUpload;
  QPushButton* btnTestFTP;
  QPushButton* btnTestHttp;

  // How long the support service's availability test waits for an answer.
  int AvailabilityTimeoutMs = 10000;

 protected:
  void closeEvent(QCloseEvent* AEvent) override;
  // Enter and Space in the feed list choose the highlighted feed as a click does; a press in the
  // list notes the row highlighted before it.
  bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

 private:
  void BuildWindow();
  // Takes the pages' controls into the window's fields.
  void TakePageFields();
  void ConnectHandlers();
  void ConnectChangeFlags();

  void SetModified();
  // After the configuration was written, an edit turns the status line's "written" into "changed".
  void NoteChangeAfterWrite();
  // The shown feed's edits were dropped (discarded, or "No" to keeping them): nothing of them is
  // left to ask about, and the status line no longer speaks of them.
  void FeedEditsDropped();
  // "Write Config To Disk": asks about the shown feed's unapplied edits first, then writes.
  void btnSaveClick();
  // Whether a time edit's editing ended because the user left it (and not because a message took
  // the focus or a step that checks the entries itself follows).
  bool TimeEntryLeft(QLineEdit* AEdit) const;
  void btnCheckServiceClick();
  void btnReconnectClick();
  // A store row's "Preview": the store's inventory in a preview window.
  void PreviewClick(TClientIDPanel* ARow);

  // Endpoint tests and "Push Last" (endpoint_tests.cpp).
  // The shown feed with the endpoint settings as the editor shows them now.
  std::unique_ptr<TFeedConfig> ShownEndpoint() const;
  void btnTestFTPClick();
  void TestPlainFTP(const TFeedConfig& AShown);
  void TestSFTP(const TFeedConfig& AShown);
  void btnTestHttpClick();
  void btnTestBrevikServicesClick();
  void btnPushLastClick();
  // Sends the newest run's files of every store row's client identifier to the shown FTP/SFTP
  // server, or with AViaHTTP to the shown HTTP endpoint.
  void SendLast(const TFeedConfig& AShown, bool AViaHTTP);
  // One file through the service's delivery, on the push's background thread: the file opened
  // as AContent (APath names it), whether it arrived, and else the message for the user.
  struct TUploadOutcome {
    bool Sent = false;
    QString Message;
  };
  TUploadOutcome UploadLastFile(const TDeliveryEndpoint& AEndpoint, std::istream& AContent, const std::string& APath,
                                const std::string& AArea);
  // Shows the feed of the list's row ARow (1-based) in the editor, the shown feed again too; over
  // unapplied edits of the shown feed the user is asked first, and the highlight goes back when
  // they stay.
  void grdFeedsClick(int ARow);
  // The list's highlight moved (a key or a click): the highlighted feed is shown.
  void FeedHighlighted();
  // The list's row of the shown feed; -1 for none or a new feed not saved yet.
  int ShownFeedRow() const;
  // Settles the shown feed's edits before the editor moves on: the cell being edited is taken
  // first, and over unapplied edits the user is asked "Save changes to feed?". False when the user
  // stays (Cancel, or edits that were refused).
  bool LeaveShownFeed();
  void btnAddFeedClick();
  void BitBtn1Click();
  void btnCancelFeedEditsClick();
  void btnSaveFeedEditsClick();
  void btnRunImmediateClick();
  void cbDatasetChange();
  void cbFormatChange();
  void rgSchedulingClick();
  void SubresourceClick(const std::string& AName);
  void AddSubresourceButton(TControlGrid* AGrid, const std::string& AName);
  void AddAttributePanels(TControlGrid* AGrid, const std::string_view* ANames, std::size_t ACount);
  // An attribute row whose edits set the change flags.
  TFeedAttributePanel* AddEditableAttributeRow(TControlGrid* AGrid, const std::string& AName);
  bool FeedInList(const TFeedConfig* AFeed) const;
  // Refuses text the configuration file cannot hold; false after the user was told.
  bool CheckStorableText(QWidget* AControl, const QString& AText);
  // Asks before an unreadable file is replaced; false when nothing may be written (the user said
  // no, or the file reads now and was read again). A file corrected meanwhile, while the window
  // holds changes, is written over as another window's save is: true.
  bool ChooseNewConfiguration();
  // How the user answered before an unreadable file is replaced.
  enum class TUnreadableAnswer {
    Keep,     // "No" (or it could not be kept aside): nothing may be written
    Replace,  // kept aside under the name the question named (or gone meanwhile): written over
    Reads,    // it reads again now
  };
  // Asks, naming the free name it will be kept under, whether the unreadable file is replaced:
  // AWhat says what happened, AAsk is the question, AAfter follows the name. On "Yes" it keeps
  // the file under that name (a link or second name is moved aside, never copied).
  TUnreadableAnswer AskReplaceUnreadable(const QString& AWhat, const QString& AAsk, const QString& AAfter);
  // Reads the file again after it could not be read (the window holds no changes).
  void ReadConfigAgain();
  // Asks which version of a feed or setting that another program changed too is written.
  TMergeChoice AskMergeConflict(const TMergeConflict& AConflict);

  TAdvancedPage* advancedPage_;
  TFeedListPage* feedListPage_;
  TFeedSettingsPage* settingsPage_;
  TFeedSchedulePage* schedulePage_;
  TFeedAttributesPage* attributesPage_;
  TFeedCustomSQLPage* customSQLPage_;
  TFeedStoresPage* storesPage_;
  TFeedEndpointPage* endpointPage_;
  QNetworkAccessManager* network_;
  QPointer<QNetworkReply> availabilityReply_;
  std::unique_ptr<TConfig> FConfig;
  TLoadedFeeds loadedFeeds_;
  std::string configFolder_;
  bool initialised_ = false;
  bool loading_ = false;        // controls are being filled: their change signals are no edits
  bool refreshingFeeds_ = false;  // the feed list is rebuilt: its highlight follows the editor
  bool highlightPending_ = false; // a moved highlight waits to be shown
  bool choosingFeed_ = false;     // a moved highlight is being shown (its question may be up)
  int rowBeforePress_ = -1;       // the list's highlighted row when the mouse was last pressed in it
  bool loadFailed_ = false;     // the file exists but could not be read
  bool correctedFile_ = false;  // the unreadable file reads now: the next write goes over it
  bool replaceUnreadable_ = false;  // the user agreed and it was kept aside: the next write replaces it
  QString keptUnreadable_;          // where it was kept, for the status line of that write
  bool lastRunTouched_ = false;
  QLineEdit* timeEditLeavingWindow_ = nullptr;  // its focus goes to another window right now
  QString writtenStatus_;  // the status line's report of the last write
  QString changedStatus_;  // its note that the window changed since
  QString sendsNothingStatus_;  // its note that the feed just saved sends nothing
};

}  // namespace norvo
