#pragma once
// The feed editor's "Settings" page: description, dataset and filter, file splitting, output
// format and its options, chunks, last run, file-name pattern, notifications and special
// processing.
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QTimeEdit>
#include <QWidget>

namespace norvo {

class TFeedConfig;

// The dataset choices, in the order of the attribute pages; the last one is "Custom SQL".
extern const char* const FeedDatasetNames[9];
constexpr int CustomSQLDatasetIndex = 8;

class TFeedSettingsPage : public QWidget {
 public:
  explicit TFeedSettingsPage(QWidget* AParent = nullptr);

  void ShowFeed(const TFeedConfig& AFeed);
  // Checks the texts of the page; false after the user was told (the field has the focus).
  bool CheckEntries(QWidget* AWindow);
  // Carries the page into the feed; the last run only with AWithLastRun (the user changed it).
  void ApplyTo(TFeedConfig& AFeed, bool AWithLastRun) const;
  // Shows the controls that belong to the format of the index.
  void ShowFormatControls(int AIndex);
  void HideFormatControls();

  // What keeps the service from running the shown feed (empty and hidden when nothing does).
  QLabel* lblFeedWarning;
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
  // Says what the file holds when its last run is no date and time the two edits can show.
  QLabel* lblLastRunNote;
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

 private:
  // Shows the feed's last run in the two edits, or the note when they cannot show it.
  void ShowLastRun(const TFeedConfig& AFeed);
};

}  // namespace norvo
