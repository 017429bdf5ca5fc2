#pragma once
// The feed editor's "Schedule" page: intervals or times of the week, "Run Immediately" and
// "Push Last".
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QWidget>

#include <array>

#include "connector/config_model.h"

namespace norvo {

class TFeedSchedulePage : public QWidget {
 public:
  explicit TFeedSchedulePage(QWidget* AParent = nullptr);

  void ShowFeed(const TFeedConfig& AFeed);
  // Checks every time entry; false after the user was told (the field has the focus).
  bool CheckEntries(QWidget* AWindow);
  void ApplyTo(TFeedConfig& AFeed) const;
  // Shows the time slots or the interval, as the choice says.
  void ShowScheduleKind();

  QGroupBox* rgScheduling;
  QRadioButton* rbIntervals;
  QRadioButton* rbTimes;
  QLabel* lblScanInterval;
  QSpinBox* spnScanInterval;
  QWidget* pnlScheduleTimes;
  // [weekday from Sunday][slot]
  std::array<std::array<QLineEdit*, SchedSlotCount>, SchedDayCount> TimeEdits{};
  QPushButton* btnRunImmediately;
  QPushButton* btnPushLast;
};

}  // namespace norvo
