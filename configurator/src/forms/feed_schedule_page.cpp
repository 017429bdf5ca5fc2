/*
 * Builds the schedule editor: a choice between intervals and times, a minutes spin box for
 * intervals, one column of time-slot edits per weekday, and the Run Immediately and Push Last
 * buttons. ShowScheduleKind shows either the interval or the slot grid, according to the radio
 * choice. ShowFeed fills every control from a feed. CheckEntries validates the interval (only for
 * interval feeds) and every slot. ApplyTo writes back only what the user changed, so stored values
 * that cannot be shown or read are kept.
 */
#include "forms/feed_schedule_page.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "connector/feed_value_checks.h"
#include "forms/entry_checks.h"
#include "forms/time_entry.h"
#include "forms/widget_factory.h"
#include "ui/range_spin_box.h"
#include "foundation/string_utils.h"
#include "ui/visual_utils.h"

namespace norvo {

namespace {
// The day loop indexes this list, so entry 0, Sunday, names the first column, matching the weekday
// order of TimeEdits and f.Days.
const char* const kWeekdays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
}

TFeedSchedulePage::TFeedSchedulePage(QWidget* AParent) : QWidget(AParent) {
  setObjectName("pgSchedule");
  auto* layout = new QVBoxLayout(ScrolledContent(this));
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
  spnScanInterval = Named(new TRangeSpinBox(0, MaxScanIntervalMinutes), "spnScanInterval");
  interval->addWidget(lblScanInterval);
  interval->addWidget(spnScanInterval);
  interval->addStretch(1);
  layout->addLayout(interval);
  // The interval row starts hidden to agree with Times, which is checked above, until
  // ShowScheduleKind runs.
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
      // Example: Monday is d = 1, so its third slot (s = 2) is named edtTime203 and tagged 203.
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
    // Tag 203 decodes to TimeEdits[2 - 1][3 - 1], that is [1][2]. Line edits without a tag read as
    // 0 and are skipped. This decoding holds only while a day has fewer than 100 slots.
    if (tag > 100) TimeEdits[static_cast<std::size_t>(tag / 100 - 1)][static_cast<std::size_t>(tag % 100 - 1)] = edit;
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
  // The final stretch keeps the controls at the top of the scrolled content.
  layout->addStretch(1);
}

void TFeedSchedulePage::ShowFeed(const TFeedConfig& f) {
  // A type the file holds but the service does not know checks neither choice (and is saved as
  // it stands until the user chooses).
  rbIntervals->setAutoExclusive(false);
  rbTimes->setAutoExclusive(false);
  rbIntervals->setChecked(f.SchedType == stInterval);
  rbTimes->setChecked(f.SchedType == stTimes);
  rbIntervals->setAutoExclusive(true);
  rbTimes->setAutoExclusive(true);
  // The interval is filled in even for a times feed, so ApplyTo writes back the value shown there.
  spnScanInterval->setValue(f.ScanInterval);
  for (std::size_t d = 0; d < SchedDayCount; ++d)
    for (std::size_t s = 0; s < SchedSlotCount; ++s) TimeEdits[d][s]->setText(QStr(TimeEntryText(f.Days[d][s])));
}

bool TFeedSchedulePage::CheckEntries(QWidget* AWindow) {
  // The interval counts for a feed run at intervals; otherwise it is kept as it stands.
  if (rbIntervals->isChecked()) {
    if (const std::string problem = ScanIntervalProblem(spnScanInterval->value()); !problem.empty()) {
      RefuseUnusableValue(AWindow, spnScanInterval, problem, "Enter the minutes between runs on the %1 page.");
      return false;
    }
  }
  for (auto& day : TimeEdits)
    for (QLineEdit* edit : day)
      if (!ValidateTimeEntry(AWindow, edit)) return false;
  return true;
}

void TFeedSchedulePage::ApplyTo(TFeedConfig& f) const {
  // With neither choice checked, as ShowFeed leaves a type it does not know, SchedType keeps its
  // stored value.
  if (rbIntervals->isChecked()) f.SchedType = stInterval;
  if (rbTimes->isChecked()) f.SchedType = stTimes;
  f.ScanInterval = spnScanInterval->value();
  for (std::size_t d = 0; d < SchedDayCount; ++d) {
    for (std::size_t s = 0; s < SchedSlotCount; ++s) {
      const std::string text = StdStr(TimeEdits[d][s]->text());
      auto& slot = f.Days[d][s];
      // A time the user left as it is shown keeps its value as the file has it, to the second.
      if (text == TimeEntryText(slot)) continue;
      if (Trim(text).empty()) {
        // A blank slot becomes EmptySchedSlot rather than going to ReadTimeText.
        slot = EmptySchedSlot;
      } else {
        const TDateTime value = ReadTimeText(text);
        // A result of -1 leaves the slot with its stored value.
        if (value != -1) slot = value;
      }
    }
  }
}

void TFeedSchedulePage::ShowScheduleKind() {
  // Any state other than Times checked, including neither choice, shows the interval.
  const bool times = rbTimes->isChecked();
  pnlScheduleTimes->setVisible(times);
  lblScanInterval->setVisible(!times);
  spnScanInterval->setVisible(!times);
}

}  // namespace norvo
