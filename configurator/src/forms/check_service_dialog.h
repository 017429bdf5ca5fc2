#pragma once
// "Check Service": a small dialog that shows the state of the connector's service and offers to
// start a stopped service or stop a running one. It talks to systemd only (through
// TServiceControl), never to the service program.
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <string>

#include "service/service_control.h"

namespace norvo {

class TfrmCheckService : public QDialog {
 public:
  explicit TfrmCheckService(QWidget* AParent = nullptr);
  ~TfrmCheckService() override;

  // Shows the dialog modally for the service until the user closes it.
  int Execute(const std::string& AServiceName);

  // The longest a start or stop, or a pending state, is followed before the dialog stops looking
  // (Refresh looks again).
  int WaitSeconds = 120;
  // The pause between two looks at a pending state, and after a start or stop.
  int RefreshDelayMs = 250;
  int AfterActionDelayMs = 1000;

  TServiceControl& Control() { return control_; }
  // Whether a look at the state is due later: after the pause of a pending state, or after a
  // start or stop.
  bool LookDue() const { return refresh_.isActive() || afterAction_.isActive(); }

  QLabel* Image1;
  QLabel* lblStatus;
  QPushButton* btnAction;
  QPushButton* btnRefresh;

 protected:
  void showEvent(QShowEvent* AEvent) override;
  void done(int AResult) override;

 private:
  void RunCheckService();
  void RefreshStatus();
  void CheckStatus();
  void ShowStatus(const TServiceStatus& AStatus);
  void btnActionClick();
  void btnRefreshClick();
  void SetBusy(bool ABusy);

  std::string FServiceName;
  TServiceControl control_;
  QTimer refresh_;
  QTimer afterAction_;
  // While a pending state is followed: when the dialog stops following it.
  std::chrono::steady_clock::time_point pollUntil_{};
  bool shown_ = false;
};

}  // namespace norvo
