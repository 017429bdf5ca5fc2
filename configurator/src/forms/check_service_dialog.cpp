/*
 * Shows the state of a named service through TServiceControl and offers Start or Stop. Execute
 * stores the name and runs the dialog. The first showEvent queues RunCheckService, which sets a
 * polling deadline WaitSeconds ahead and calls CheckStatus. The answer arrives asynchronously in
 * ShowStatus, which sets the button from StateRow and, while the state is pending and the deadline
 * has not passed, arms refresh_ for one more look. After a start or stop, afterAction_ schedules a
 * fresh look. done and the destructor stop both timers and cancel the control, so no query is left
 * running for a closed dialog.
 */
#include "forms/check_service_dialog.h"

#include <QFont>
#include <QHBoxLayout>
#include <QStyle>
#include <QVBoxLayout>

#include "ui/visual_utils.h"

namespace norvo {

namespace {

// Pending marks the states ShowStatus looks at again, and a Tag of -1 marks a state StateRow does
// not know.
struct TStateRow {
  const char* Text;
  int Tag;  // btnAction: 1 start, 2 stop, 0 nothing (hidden)
  bool Pending;
};

// Example: ssRunning gives "Running" with tag 2, so the button reads Stop. ssPaused gives tag 0
// and is not pending, so the button is hidden and no further look is scheduled until Refresh.
TStateRow StateRow(int AState) {
  switch (AState) {
    case ssStopped: return {"Stopped", 1, false};
    case ssStartPending: return {"Start pending", 0, true};
    case ssStopPending: return {"Stop pending", 0, true};
    case ssRunning: return {"Running", 2, false};
    case ssContinuePending: return {"Continue pending", 0, true};
    case ssPausePending: return {"Pause pending", 0, true};
    case ssPaused: return {"Paused", 0, false};
    case ssRestarting: return {"Restarting after a failure", 2, false};
    default: return {"UNKNOWN", -1, false};
  }
}

}  // namespace

TfrmCheckService::TfrmCheckService(QWidget* AParent) : QDialog(AParent), control_(this) {
  setObjectName("TfrmCheckService");
  setWindowTitle("frmCheckService");
  resize(574, 104);
  setMinimumSize(574, 104);

  Image1 = new QLabel(this);
  Image1->setObjectName("Image1");
  Image1->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(48, 48));
  Image1->setFixedSize(56, 56);
  Image1->setAlignment(Qt::AlignCenter);

  lblStatus = new QLabel("Requesting service status...", this);
  lblStatus->setObjectName("lblStatus");
  QFont bold = lblStatus->font();
  bold.setBold(true);
  lblStatus->setFont(bold);
  lblStatus->setWordWrap(true);
  lblStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);

  btnAction = new QPushButton("Action", this);
  btnAction->setObjectName("btnAction");
  // A tag of 0 means no action, which matches the hidden button until the first status arrives.
  btnAction->setProperty("tag", 0);
  btnAction->setVisible(false);
  btnAction->setMinimumWidth(90);
  // Refresh keeps its place whether or not there is an action.
  QSizePolicy keep = btnAction->sizePolicy();
  keep.setRetainSizeWhenHidden(true);
  btnAction->setSizePolicy(keep);
  btnRefresh = new QPushButton("Refresh", this);
  btnRefresh->setObjectName("btnRefresh");
  btnRefresh->setMinimumWidth(90);

  auto* buttons = new QVBoxLayout;
  buttons->addWidget(btnAction);
  buttons->addWidget(btnRefresh);
  buttons->addStretch();
  auto* row = new QHBoxLayout(this);
  row->addWidget(Image1, 0, Qt::AlignVCenter);
  row->addWidget(lblStatus, 1);
  row->addLayout(buttons);

  // Both timers are single-shot, so each look arms at most one more. Polling ends once the state
  // is no longer pending or the deadline has passed.
  refresh_.setSingleShot(true);
  afterAction_.setSingleShot(true);
  connect(&refresh_, &QTimer::timeout, this, [this] { Guarded(this, "RefreshStatus", [this] { CheckStatus(); }); });
  connect(&afterAction_, &QTimer::timeout, this, [this] { Guarded(this, "btnActionClick", [this] { CheckStatus(); }); });
  connect(btnAction, &QPushButton::clicked, this, [this] { Guarded(this, "btnActionClick", [this] { btnActionClick(); }); });
  connect(btnRefresh, &QPushButton::clicked, this,
          [this] { Guarded(this, "btnRefreshClick", [this] { btnRefreshClick(); }); });
}

TfrmCheckService::~TfrmCheckService() {
  refresh_.stop();
  afterAction_.stop();
  control_.Cancel();
}

int TfrmCheckService::Execute(const std::string& AServiceName) {
  FServiceName = AServiceName;
  return exec();
}

void TfrmCheckService::showEvent(QShowEvent* AEvent) {
  QDialog::showEvent(AEvent);
  // shown_ keeps a later show of the same dialog from starting a second first query.
  if (shown_) return;
  shown_ = true;
  // The first query runs once the dialog is on the screen.
  QTimer::singleShot(0, this, [this] { Guarded(this, "RunCheckService", [this] { RunCheckService(); }); });
}

void TfrmCheckService::done(int AResult) {
  // Closing ends every call and poll: nothing runs on behalf of a closed dialog.
  refresh_.stop();
  afterAction_.stop();
  control_.Cancel();
  SetBusy(false);
  QDialog::done(AResult);
}

void TfrmCheckService::RunCheckService() {
  ProcessPendingEvents();
  // Example: with WaitSeconds at 120, a "Start pending" seen after 119 s schedules another look,
  // and one seen after 121 s does not.
  pollUntil_ = std::chrono::steady_clock::now() + std::chrono::seconds(WaitSeconds);
  CheckStatus();
}

void TfrmCheckService::RefreshStatus() { refresh_.start(RefreshDelayMs); }

void TfrmCheckService::CheckStatus() {
  // A look that falls due while the dialog is hidden does nothing, and the buttons stay as they
  // are.
  if (!isVisible()) return;
  // The buttons stay disabled until the answer arrives, so no second query or action overlaps this
  // one.
  SetBusy(true);
  control_.QueryServiceState(FServiceName, [this](const TServiceStatus& AStatus) {
    Guarded(this, "CheckStatus", [this, &AStatus] {
      SetBusy(false);
      ShowStatus(AStatus);
    });
  });
}

void TfrmCheckService::ShowStatus(const TServiceStatus& AStatus) {
  const TStateRow row = StateRow(AStatus.State);
  QString text = QStr(FServiceName) + ": " + row.Text;
  // Every known state has a tag of 0 or more. Only the default row reaches the else branch.
  if (row.Tag >= 0) {
    btnAction->setProperty("tag", row.Tag);
    btnAction->setVisible(row.Tag != 0);
    if (row.Tag == 1) btnAction->setText("Start");
    if (row.Tag == 2) btnAction->setText("Stop");
  } else {
    // No state to act on: no button that would do nothing.
    btnAction->setProperty("tag", 0);
    btnAction->setVisible(false);
    // The state line stands as "<service>: UNKNOWN"; the reason goes on a line of its own.
    if (!AStatus.Error.empty()) {
      text += "\n" + QStr(AStatus.Error);
    } else if (AStatus.LoadState == "not-found") {
      text += "\nsystemd knows no service of that name; install the service, then press Refresh.";
    }
  }
  lblStatus->setText(text);
  // A pending state is looked at again shortly, for a bounded time.
  if (row.Pending && std::chrono::steady_clock::now() < pollUntil_) RefreshStatus();
}

void TfrmCheckService::btnActionClick() {
  // The tag is the one ShowStatus set last, and any value other than 1 or 2 does nothing.
  const int tag = btnAction->property("tag").toInt();
  if (tag != 1 && tag != 2) return;
  lblStatus->setText(tag == 1 ? "Starting..." : "Stopping...");
  SetBusy(true);
  ProcessPendingEvents();
  // The bool is not used; only an error text ends the flow here. Otherwise a new deadline is set,
  // and the look that follows after AfterActionDelayMs re-enables the buttons when its answer
  // comes.
  auto after = [this](bool, const TServiceStatus& AStatus) {
    Guarded(this, "btnActionClick", [this, &AStatus] {
      if (!AStatus.Error.empty()) {
        // systemctl refused (no right to do it, no such unit...): its own words.
        SetBusy(false);
        lblStatus->setText(QStr(FServiceName) + ": " + QStr(AStatus.Error));
        return;
      }
      pollUntil_ = std::chrono::steady_clock::now() + std::chrono::seconds(WaitSeconds);
      afterAction_.start(AfterActionDelayMs);
    });
  };
  if (tag == 1)
    control_.StartServiceAndWait(FServiceName, WaitSeconds, after);
  else
    control_.StopServiceAndWait(FServiceName, WaitSeconds, after);
}

void TfrmCheckService::btnRefreshClick() {
  // A pending refresh is stopped first so that two queries are not started together. The renewed
  // deadline lets a state that is still pending be followed again.
  refresh_.stop();
  pollUntil_ = std::chrono::steady_clock::now() + std::chrono::seconds(WaitSeconds);
  CheckStatus();
}

void TfrmCheckService::SetBusy(bool ABusy) {
  btnAction->setEnabled(!ABusy);
  btnRefresh->setEnabled(!ABusy);
}

}  // namespace norvo
