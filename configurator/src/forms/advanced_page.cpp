/*
 * Builds the Advanced settings page and moves values between its widgets and a TConfig.
 * ShowSettings fills the logging, debug, database and support fields, and ShowFileSettings fills
 * the database host, the connect delay and the sleep-window edits. CheckEntries is meant to pass
 * before ApplyTo writes the page back: ApplyTo reads the time and delay edits without refusing
 * anything, and leaves OracleDelay as it was when the delay text does not parse as an int. The
 * sleep edits are compared with the text SleepTimeText gives for the configuration ApplyTo
 * receives, so ApplyTo should be handed the same configuration the page was shown from.
 */
#include "forms/advanced_page.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <limits>

#include "connector/config_model.h"
#include "connector/feed_value_checks.h"
#include "forms/entry_checks.h"
#include "forms/time_entry.h"
#include "forms/widget_factory.h"
#include "ui/range_spin_box.h"
#include "ui/visual_utils.h"

namespace norvo {

namespace {
// What a sleep edit shows for a time of the configuration. A begin of -1 is no window (the service
// holds nothing back), and neither edit shows a time; with a begin, both show the time of day the
// service uses (an end of -1 is midnight).
QString SleepTimeText(const TConfig& AConfig, TDateTime AValue) {
  // Both edits hang on SleepBegin, not on the value passed in: with a begin of -1, an end time the
  // file still holds is shown as an empty edit.
  return AConfig.SleepBegin == -1 ? QString() : QStr(TimeOfDayText(AValue));
}
}  // namespace

// The content goes into the area ScrolledContent returns. Every member set here is read or written
// by the Show, Check and Apply methods, so all of them must exist before those methods run.
TAdvancedPage::TAdvancedPage(QWidget* AParent) : QWidget(AParent) {
  setObjectName("pgAdvanced");
  auto* layout = new QVBoxLayout(ScrolledContent(this));
  layout->addWidget(Label("Use this to change how much logging is done. "));
  auto* logging = new QFormLayout;
  // The 0 to 9 range given here is the range that CheckEntries names when it refuses a level.
  spnLoggingLevel = Named(new TRangeSpinBox(0, 9), "spnLoggingLevel");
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
  // The host edit spans columns 1 to 5, which puts Reconnect in column 6. Column 5 takes the
  // stretch set below, so the delay and sleep edits keep their set widths.
  db->addWidget(edtDBHostname, 0, 1, 1, 5);
  db->addWidget(btnReconnect, 0, 6);
  edtDBConnectDelay = Edit("edtDBConnectDelay");
  // 120 is the text shown until ShowSettings or ShowFileSettings replaces it, the same figure the
  // refusal messages call usual.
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
  layout->addWidget(tests);
  layout->addStretch(1);
}

void TAdvancedPage::ShowSettings(const TConfig& AConfig) {
  spnLoggingLevel->setValue(AConfig.LogLevel);
  edtDBHostname->setText(QStr(AConfig.DBHostName));
  edtDBConnectDelay->setText(QString::number(AConfig.OracleDelay));
  cbDebug->setChecked(AConfig.Debug);
  cbRestartOnDatabaseIssues->setChecked(AConfig.RestartOnDatabaseIssues);
  cbNotifyOnStartup->setChecked(AConfig.NotifyOnStartup);
}

void TAdvancedPage::ShowFileSettings(const TConfig& AConfig) {
  edtDBHostname->setText(QStr(AConfig.DBHostName));
  edtDBConnectDelay->setText(QString::number(AConfig.OracleDelay));
  // AConfig goes into both calls so that the end edit is blank whenever the begin is -1, as
  // ApplyTo expects when it compares the edits.
  edtSleepBegin->setText(SleepTimeText(AConfig, AConfig.SleepBegin));
  edtSleepEnd->setText(SleepTimeText(AConfig, AConfig.SleepEnd));
}

bool TAdvancedPage::CheckEntries(QWidget* AWindow) {
  // A level the file holds outside the range is shown as it is, and refused like a typed one.
  if (const std::string problem = LogLevelProblem(spnLoggingLevel->value()); !problem.empty()) {
    RefuseUnusableValue(AWindow, spnLoggingLevel, problem, "Choose a logging level from 0 to 9 on the %1 page.");
    return false;
  }
  // Each time is checked on its own first, and only then are the two compared for emptiness.
  if (!ValidateTimeEntry(AWindow, edtSleepBegin) || !ValidateTimeEntry(AWindow, edtSleepEnd)) return false;
  // Example: a begin of "10:00 pm" with an empty end is refused, and the focus goes to the empty
  // end edit.
  if (edtSleepBegin->text().isEmpty() != edtSleepEnd->text().isEmpty()) {
    RefuseEntry(AWindow, edtSleepBegin->text().isEmpty() ? edtSleepBegin : edtSleepEnd,
                "Enter both times of the sleep window, or neither.\nOn the Advanced page, \"Sleep between\" needs a "
                "begin and an end time (HH:MM am/pm); empty both for no sleep window.");
    return false;
  }
  bool ok = false;
  // toLongLong, not toInt, so that a number too large for an int still parses and is judged by
  // ConnectDelayProblem, rather than being refused as not a number. Text such as "2 min" fails
  // here.
  const qlonglong delay = edtDBConnectDelay->text().trimmed().toLongLong(&ok);
  if (!ok) {
    RefuseEntry(AWindow, edtDBConnectDelay,
                "\"Data connect delay\" on the Advanced page must be a whole number of seconds from 0 to " +
                    QString::number(std::numeric_limits<int>::max()) + ", not \"" + edtDBConnectDelay->text() +
                    "\".\nEnter the seconds to wait for the database (120 is usual).");
    return false;
  }
  if (const std::string problem = ConnectDelayProblem(delay); !problem.empty()) {
    RefuseUnusableValue(AWindow, edtDBConnectDelay, problem,
                        "Enter the seconds to wait for the database on the %1 page (120 is usual).");
    return false;
  }
  // The host name is checked trimmed, in the same form ApplyTo stores.
  return CheckStorableEntry(AWindow, edtDBHostname, edtDBHostname->text().trimmed());
}

void TAdvancedPage::ApplyTo(TConfig& AConfig) const {
  // A time the user left as it is shown keeps its value as the file has it, to the second (a
  // window of 24 seconds stays one); so does a file without a window (it may hold an end time
  // beside a begin of -1). Emptied edits are no window.
  const bool beginKept = edtSleepBegin->text() == SleepTimeText(AConfig, AConfig.SleepBegin);
  const bool endKept = edtSleepEnd->text() == SleepTimeText(AConfig, AConfig.SleepEnd);
  if (!beginKept) AConfig.SleepBegin = ReadTimeText(StdStr(edtSleepBegin->text()));
  if (!endKept) AConfig.SleepEnd = ReadTimeText(StdStr(edtSleepEnd->text()));
  AConfig.LogLevel = spnLoggingLevel->value();
  AConfig.DBHostName = StdStr(edtDBHostname->text().trimmed());
  bool ok = false;
  // This parse runs after CheckEntries accepted the text. If it still fails, the configuration
  // keeps its previous delay instead of receiving 0.
  const int delay = edtDBConnectDelay->text().trimmed().toInt(&ok);
  if (ok) AConfig.OracleDelay = delay;
  AConfig.Debug = cbDebug->isChecked();
  AConfig.RestartOnDatabaseIssues = cbRestartOnDatabaseIssues->isChecked();
  AConfig.NotifyOnStartup = cbNotifyOnStartup->isChecked();
}

}  // namespace norvo
