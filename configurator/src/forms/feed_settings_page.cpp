/*
 * Builds the feed's general settings on one grid: description, dataset, filter, file splitting,
 * output format with its format-only controls, chunking, last run date and time, file name
 * template, notifications and special processing. ShowFeed fills the controls from a feed and
 * ApplyTo writes them back. A combo left with no selection keeps the stored value, so a number the
 * form cannot show survives a save. ShowLastRun puts a note beside the last-run edits when the
 * stored value cannot be shown; editing either edit hides the note, and ApplyTo writes the last
 * run only when its caller asks. ShowFormatControls shows only the controls of the chosen format,
 * in room that the hidden ones keep.
 */
#include "forms/feed_settings_page.h"

#include <QFocusEvent>
#include <QGridLayout>
#include <QTimer>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <limits>

#include "connector/config_model.h"
#include "connector/feed_value_checks.h"
#include "forms/entry_checks.h"
#include "forms/widget_factory.h"
#include "foundation/date_time.h"
#include "foundation/string_utils.h"
#include "ui/visual_utils.h"

namespace norvo {

// The first eight names follow the order of the attribute grids, so a dataset index picks its grid
// directly, and "Custom SQL" at index 8 has no grid. The names are also what ShowFeed compares
// with the feed's table name and what ApplyTo stores as that name.
const char* const FeedDatasetNames[9] = {"Customer",       "Inventory",    "Invoice",        "Sales Order",
                                         "Purchase Order", "Transfer Order", "InvoiceItems", "InvoiceTenders",
                                         "Custom SQL"};

namespace {

// Typing goes into the first section as soon as a date or time box has the focus (by default
// the keys land in the last section, or nowhere, until a section is clicked).
class TFirstSectionOnFocus : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* AWatched, QEvent* AEvent) override {
    if (AEvent->type() == QEvent::FocusIn) {
      auto* box = static_cast<QDateTimeEdit*>(AWatched);
      const bool byMouse = static_cast<QFocusEvent*>(AEvent)->reason() == Qt::MouseFocusReason;
      // The section is chosen on a zero-delay timer, so it runs after the edit has handled the
      // focus event itself. When focus came by mouse, the clicked section stays unless no section
      // is current.
      QTimer::singleShot(0, box, [box, byMouse] {
        if (!byMouse || box->currentSection() == QDateTimeEdit::NoSection)
          box->setSelectedSection(box->sectionAt(0));
      });
    }
    // Returning false lets the edit receive the focus event as usual.
    return false;
  }
};

// The day 0 of the stored date-times (whole days since then plus the fraction of the day).
const QDate kEpoch(1899, 12, 30);

// An index of a list, or -1 when the value lies outside it.
int InRange(int AValue, int ACount) { return AValue >= 0 && AValue < ACount ? AValue : -1; }

}  // namespace

TFeedSettingsPage::TFeedSettingsPage(QWidget* AParent) : QWidget(AParent) {
  setObjectName("pgFlags");
  auto* grid = new QGridLayout(ScrolledContent(this));
  const char* descriptionHint = "Text description of this feed";
  edtDescription = Edit("edtDescription", descriptionHint);
  cbEnabled = Check("cbEnabled", "Enabled", "If Enabled is unchecked, this feed will be skipped");
  cbDataset = Combo("cbDataset", {});
  // The dataset items come from FeedDatasetNames, so the combo indexes follow the attribute grids'
  // order.
  for (const char* name : FeedDatasetNames) cbDataset->addItem(name);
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
  // The chunk size is plain text, so CheckEntries parses and range-checks it, and ApplyTo keeps
  // the stored size when the text does not parse.
  edtChunkSize = Edit("edtChunkSize", "The maximum number of rows to export into each \"chunk\" file.");
  const char* lastRunHint =
      "The date and time of the last successful run for this feed.  Used as the filter for the next run.";
  edtLastRunDate = Named(new QDateEdit, "edtLastRunDate");
  edtLastRunDate->setCalendarPopup(true);
  edtLastRunDate->setDisplayFormat("MM/dd/yyyy");
  // No date before day 0 can be entered, so every date the edit holds gives a non-negative day
  // count in ApplyTo.
  edtLastRunDate->setMinimumDate(kEpoch);
  edtLastRunDate->setToolTip(lastRunHint);
  edtLastRunTime = Named(new QTimeEdit, "edtLastRunTime");
  // With AP in the format, hh shows the hour from 1 to 12 followed by AM or PM.
  edtLastRunTime->setDisplayFormat("hh:mm:ss AP");
  edtLastRunTime->setToolTip(lastRunHint);
  lblLastRunNote = Named(new QLabel, "lblLastRunNote");
  lblLastRunNote->setWordWrap(true);
  lblLastRunNote->setStyleSheet("color: #a00000;");
  lblLastRunNote->setVisible(false);
  QSizePolicy notePolicy = lblLastRunNote->sizePolicy();
  notePolicy.setRetainSizeWhenHidden(true);  // the room right of the edits, whether it shows or not
  lblLastRunNote->setSizePolicy(notePolicy);
  // Once the user sets a date or time, the edits hold the last run that is saved.
  connect(edtLastRunDate, &QDateEdit::dateChanged, lblLastRunNote, [this] { lblLastRunNote->setVisible(false); });
  connect(edtLastRunTime, &QTimeEdit::timeChanged, lblLastRunNote, [this] { lblLastRunNote->setVisible(false); });
  // One filter object serves both edits; it is parented to the page, which deletes it.
  auto* firstSection = new TFirstSectionOnFocus(this);
  edtLastRunDate->installEventFilter(firstSection);
  edtLastRunTime->installEventFilter(firstSection);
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

  // Controls a format hides keep their room, so that choosing a format moves nothing below.
  for (QWidget* w : std::initializer_list<QWidget*>{lblXMLDataFormat, cbXMLDataFormat, lblXSLTFilename, edtXSLTFilename,
                                                     cbIncludeCSVHeaders, cbExcludeNullNodes, lblCustomSingularTag,
                                                     edtCustomSingularTag, lblCustomPluralTag, edtCustomPluralTag}) {
    QSizePolicy policy = w->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    w->setSizePolicy(policy);
  }
  lblFeedWarning = Named(new QLabel, "lblFeedWarning");
  lblFeedWarning->setWordWrap(true);
  lblFeedWarning->setStyleSheet("color: #a00000;");
  lblFeedWarning->setVisible(false);

  int r = 0;
  // The warning spans all five grid columns in the top row.
  grid->addWidget(lblFeedWarning, r++, 0, 1, 5);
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
  // The XML choice and the XSLT file share the cells right of the format (one shows at a time).
  grid->addWidget(lblXMLDataFormat, r, 2);
  grid->addWidget(cbXMLDataFormat, r, 3, 1, 2);
  grid->addWidget(lblXSLTFilename, r, 2);
  grid->addWidget(edtXSLTFilename, r++, 3, 1, 2);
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
  lastRun->addWidget(lblLastRunNote, 1);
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
  // The stretch on the row after the last keeps all rows packed at the top, while columns 1 and 3,
  // which hold the edits and combos, take the spare width.
  grid->setRowStretch(r, 1);
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(3, 1);
}

void TFeedSettingsPage::ShowFeed(const TFeedConfig& f) {
  edtDescription->setText(QStr(f.Description));
  cbEnabled->setChecked(f.Enabled);
  int dataset = -1;
  for (int i = 0; i < cbDataset->count(); ++i) {
    // The first item whose name matches wins. With no match the index stays -1, and ApplyTo then
    // leaves Tablename as stored.
    if (SameText(StdStr(cbDataset->itemText(i)), f.Tablename)) {
      dataset = i;
      break;
    }
  }
  cbDataset->setCurrentIndex(dataset);
  // The stored filter, format and XML choice are used directly as combo indexes, the same mapping
  // ApplyTo casts back from.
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
  ShowLastRun(f);
  cbExcludeNullNodes->setChecked(f.ExcludeNullNodes);
  edtFileNameSpec->setText(QStr(f.FileNameSpec));
  cbNotifyOnBeginEnd->setChecked(f.NotifyOnBeginEnd);
  cbNotifyOnFTPProblems->setChecked(f.NotifyOnFTPProblems);
  cbNotifyOnFTPSuccess->setChecked(f.NotifyOnFTPSuccess);
  edtCustomSingularTag->setText(QStr(f.CustomSingularTag));
  edtCustomPluralTag->setText(QStr(f.CustomPluralTag));
  cbRenumTenderSeq->setChecked(f.RenumTenderSeq);
}

void TFeedSettingsPage::ShowLastRun(const TFeedConfig& f) {
  // Both edits always show this feed: a last run they cannot show leaves them at the earliest
  // they can, 12/30/1899 12:00:00 AM, and the note beside them says what the file holds.
  QString note;
  QDate date = kEpoch;
  QTime time(0, 0);
  // Unread text together with a last run of 0 gets the unreadable-value note; unread text beside
  // any other value goes to the branches below.
  if (!f.UnreadLastRun.empty() && f.LastRun == 0) {
    note = "The file's last run \"" + QStr(f.UnreadLastRun) +
           "\" is no date and time (mm/dd/yyyy hh:nn:ss): the service reads it as 12/30/1899 12:00:00 AM.";
  } else if (f.LastRun < 0) {
    note = "The file's last run, " + QStr(FormatDateTime("mm/dd/yyyy hh:nn:ss", f.LastRun)) +
           ", is before 12/30/1899 and cannot be shown here. It stays as it is unless you change the date or "
           "time.";
  } else {
    int year, month, day, hour, minute, second, msec;
    // Example: 2.5 decodes to 01/01/1900 12:00:00.000.
    DecodeDateTime(f.LastRun, year, month, day, hour, minute, second, msec);
    date = QDate(year, month, day);
    time = QTime(hour, minute, second, msec);
  }
  edtLastRunDate->setDate(date);
  edtLastRunTime->setTime(time);
  // The note is set after both edits because their change signals hide it; set any earlier, it
  // would vanish whenever the date or time changed.
  lblLastRunNote->setText(note);
  lblLastRunNote->setVisible(!note.isEmpty());
}

bool TFeedSettingsPage::CheckEntries(QWidget* AWindow) {
  for (QLineEdit* edit : {edtDescription, edtXSLTFilename, edtFileNameSpec, edtCustomSingularTag, edtCustomPluralTag})
    if (!CheckStorableEntry(AWindow, edit, edit->text())) return false;
  bool ok = false;
  // The text is read as a 64-bit number, so a value such as 3000000000 counts as a number here and
  // goes to ChunkSizeProblem instead of the whole-number message.
  const qlonglong chunkSize = edtChunkSize->text().trimmed().toLongLong(&ok);
  if (!ok) {
    RefuseEntry(AWindow, edtChunkSize, "\"Rows per chunk\" on the feed's Settings page must be a whole number from 0 to " +
                           QString::number(std::numeric_limits<int>::max()) + ", not \"" + edtChunkSize->text() +
                           "\".\nEnter the largest number of rows for each chunk file (" +
                           QString::number(DefaultChunkSize) + " is usual).");
    return false;
  }
  if (const std::string problem = ChunkSizeProblem(chunkSize); !problem.empty()) {
    RefuseUnusableValue(AWindow, edtChunkSize, problem,
                        "Enter the largest number of rows for each chunk file on the %1 page.");
    return false;
  }
  return true;
}

void TFeedSettingsPage::ApplyTo(TFeedConfig& f, bool AWithLastRun) const {
  f.Description = StdStr(edtDescription->text());
  f.Enabled = cbEnabled->isChecked();
  // A combo at index -1, as ShowFeed leaves an unmatched or out-of-range stored value, writes
  // nothing, so that value survives the save.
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
  // Text that does not parse as an int, such as 3000000000, leaves ChunkSize as stored.
  if (ok) f.ChunkSize = chunk;
  // Only when AWithLastRun is true do the edits replace the stored last run and clear the unread
  // text. Otherwise a value shown with a note, whether unreadable or before 12/30/1899, stays as
  // the file has it.
  if (AWithLastRun) {
    const double days = static_cast<double>(kEpoch.daysTo(edtLastRunDate->date()));
    // Example: 01/01/1900 at 12:00:00 gives 2 days plus 43200000 / 86400000 = 0.5, stored as 2.5.
    f.LastRun = days + edtLastRunTime->time().msecsSinceStartOfDay() / 86400000.0;
    f.UnreadLastRun.clear();
  }
  f.ExcludeNullNodes = cbExcludeNullNodes->isChecked();
  // Only the file name template is trimmed; the other texts on this page are stored as typed.
  f.FileNameSpec = Trim(StdStr(edtFileNameSpec->text()));
  f.NotifyOnBeginEnd = cbNotifyOnBeginEnd->isChecked();
  f.NotifyOnFTPProblems = cbNotifyOnFTPProblems->isChecked();
  f.NotifyOnFTPSuccess = cbNotifyOnFTPSuccess->isChecked();
  f.CustomSingularTag = StdStr(edtCustomSingularTag->text());
  f.CustomPluralTag = StdStr(edtCustomPluralTag->text());
  f.RenumTenderSeq = cbRenumTenderSeq->isChecked();
}

void TFeedSettingsPage::HideFormatControls() {
  // These six controls belong to single formats; the custom tags are shown or hidden separately in
  // ShowFormatControls.
  for (QWidget* w : std::initializer_list<QWidget*>{lblXSLTFilename, edtXSLTFilename, cbIncludeCSVHeaders,
                                                     cbXMLDataFormat, lblXMLDataFormat, cbExcludeNullNodes})
    w->setVisible(false);
}

void TFeedSettingsPage::ShowFormatControls(int AIndex) {
  HideFormatControls();
  // The index is compared with the format values because the format combo lists them in the same
  // order that ApplyTo casts back to a format.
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
  // Every index except CSV shows the custom tags, including -1 for no format chosen, which shows
  // none of the format controls.
  const bool tags = AIndex != etCSV;
  for (QWidget* w : std::initializer_list<QWidget*>{lblCustomSingularTag, edtCustomSingularTag, lblCustomPluralTag,
                                                     edtCustomPluralTag})
    w->setVisible(tags);
}

}  // namespace norvo
