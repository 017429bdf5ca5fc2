#pragma once
// The "Advanced" page: the global settings of the configuration (logging, database, sleep
// window, support flags) and the test of the support service.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QWidget>

namespace norvo {

class TConfig;

class TAdvancedPage : public QWidget {
 public:
  explicit TAdvancedPage(QWidget* AParent = nullptr);

  // The settings read at start-up: logging, database and support flags.
  void ShowSettings(const TConfig& AConfig);
  // The settings the file view shows: database host, connect delay and the sleep window.
  void ShowFileSettings(const TConfig& AConfig);
  // Checks what the page holds; false after the user was told (the field has the focus).
  bool CheckEntries(QWidget* AWindow);
  // Carries the page into the configuration (after CheckEntries).
  void ApplyTo(TConfig& AConfig) const;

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
};

}  // namespace norvo
