/*
 * Runs systemctl asynchronously through QProcess and turns its output into TServiceStatus values.
 * Run is the single path for every call: it cancels any call or poll in progress, so only one runs
 * at a time. Its finish lambda delivers each result at most once, guarded by process_.
 * QueryServiceState parses "show" output. A start or stop sends its verb with --no-block, then
 * PollUntil queries again through the single-shot poll_ timer until the state stops pending or the
 * deadline passes.
 */
#include "service/service_control.h"

#include <QProcess>
#include <QVariant>

#include <sstream>

namespace norvo {

namespace {

std::string Trimmed(const QByteArray& ABytes) { return QString::fromLocal8Bit(ABytes).trimmed().toStdString(); }

bool IsPending(int AState) {
  // ssRestarting is not pending, so an auto-restart ends a wait with AOk false.
  return AState == ssStartPending || AState == ssStopPending || AState == ssContinuePending ||
         AState == ssPausePending;
}

}  // namespace

TServiceStatus ParseServiceStatus(const std::string& AShowOutput) {
  TServiceStatus status;
  std::istringstream lines(AShowOutput);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    // The value is everything after the first '=', so values that contain '=' stay whole.
    const std::string name = line.substr(0, eq), value = line.substr(eq + 1);
    if (name == "LoadState") status.LoadState = value;
    if (name == "ActiveState") status.ActiveState = value;
    if (name == "SubState") status.SubState = value;
  }
  // A unit systemd does not know (or one masked) has no state of a service.
  if (status.LoadState != "loaded") return status;
  const std::string& active = status.ActiveState;
  if (active == "active" || active == "reloading") {
    status.State = ssRunning;
  } else if (active == "inactive" || active == "failed") {
    status.State = ssStopped;
  } else if (active == "activating") {
    status.State = status.SubState == "auto-restart" ? ssRestarting : ssStartPending;
  } else if (active == "deactivating") {
    status.State = ssStopPending;
  }
  return status;
}

TServiceControl::TServiceControl(QObject* AParent) : QObject(AParent) {
  callTimer_.setSingleShot(true);
  connect(&callTimer_, &QTimer::timeout, this, [this] {
    if (!process_) return;
    // Ending the process makes it report "finished" with a crash exit, handled there.
    process_->setProperty("timedOut", true);
    // The timeout flag must be set before kill, because the finished handler reads it.
    process_->kill();
  });
  poll_.setSingleShot(true);
  connect(&poll_, &QTimer::timeout, this, [this] {
    // The step starts a new call, which clears pollStep_: it runs from a copy of its own.
    const std::function<void()> step = std::move(pollStep_);
    pollStep_ = nullptr;
    if (step) step();
  });
}

TServiceControl::~TServiceControl() { Cancel(); }

void TServiceControl::Cancel() {
  poll_.stop();
  pollStep_ = nullptr;
  callTimer_.stop();
  if (process_) {
    QProcess* p = process_;
    process_ = nullptr;
    // Disconnecting first keeps the finished signal caused by kill from reaching the old callback.
    p->disconnect(this);
    p->kill();
    p->waitForFinished(1000);
    p->deleteLater();
  }
}

void TServiceControl::Run(const QStringList& AArguments, std::function<void(const TCallResult&)> ADone) {
  // A new call drops the callback of any earlier call or poll.
  Cancel();
  auto* p = new QProcess(this);
  process_ = p;
  p->setProgram("systemctl");
  p->setArguments(AArguments);
  // systemctl would otherwise page its output or wait for a terminal that is not there.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("SYSTEMD_PAGER", "");
  env.insert("SYSTEMD_COLORS", "0");
  p->setProcessEnvironment(env);
  auto finish = [this, p, ADone](const TCallResult& AResult) {
    // process_ changes when Cancel runs or another call starts; a stale process then delivers
    // nothing.
    if (process_ != p) return;  // cancelled meanwhile
    process_ = nullptr;
    callTimer_.stop();
    p->deleteLater();
    ADone(AResult);
  };
  connect(p, &QProcess::errorOccurred, this, [p, finish](QProcess::ProcessError AError) {
    // FailedToStart emits no finished signal, so it is the only error handled here.
    if (AError != QProcess::FailedToStart) return;  // the others end in "finished"
    finish({false, {}, "systemctl could not be run: " + p->errorString().toStdString()});
  });
  connect(p, &QProcess::finished, this, [this, p, finish](int ACode, QProcess::ExitStatus AStatus) {
    TCallResult result;
    result.Output = QString::fromLocal8Bit(p->readAllStandardOutput()).toStdString();
    result.Error = Trimmed(p->readAllStandardError());
    if (p->property("timedOut").toBool()) {
      // Whole seconds only: a CallTimeout of 30000 ms reads "30 seconds", and 1500 ms reads "1
      // seconds".
      result.Error = "systemctl did not answer within " + std::to_string(CallTimeout.count() / 1000) + " seconds";
    } else if (AStatus != QProcess::NormalExit) {
      result.Error = "systemctl ended abnormally";
    } else if (ACode != 0 && result.Error.empty()) {
      result.Error = "systemctl ended with exit code " + std::to_string(ACode);
    }
    // A timed-out call counts as failed even if the process happened to exit normally with 0.
    result.Ok = AStatus == QProcess::NormalExit && ACode == 0 && !p->property("timedOut").toBool();
    finish(result);
  });
  callTimer_.start(CallTimeout);
  p->start(QIODevice::ReadOnly);
}

void TServiceControl::QueryServiceState(const std::string& AServiceName,
                                        std::function<void(const TServiceStatus&)> ADone) {
  Run({"show", "-p", "LoadState,ActiveState,SubState", QString::fromStdString(UnitName(AServiceName))},
      [ADone](const TCallResult& AResult) {
        TServiceStatus status = ParseServiceStatus(AResult.Output);
        // Output is parsed anyway, but a failed call forces ssUnknown and carries the error text.
        if (!AResult.Ok) {
          status.State = ssUnknown;
          status.Error = AResult.Error;
        }
        ADone(status);
      });
}

void TServiceControl::StartServiceAndWait(const std::string& AServiceName, int AWaitSeconds,
                                          std::function<void(bool, const TServiceStatus&)> ADone) {
  ActionAndWait("start", AServiceName, AWaitSeconds, ssRunning, std::move(ADone));
}

void TServiceControl::StopServiceAndWait(const std::string& AServiceName, int AWaitSeconds,
                                         std::function<void(bool, const TServiceStatus&)> ADone) {
  ActionAndWait("stop", AServiceName, AWaitSeconds, ssStopped, std::move(ADone));
}

void TServiceControl::ActionAndWait(const char* AVerb, const std::string& AServiceName, int AWaitSeconds,
                                    int AWanted, std::function<void(bool, const TServiceStatus&)> ADone) {
  // The deadline is taken before the action runs, so the action call's own time counts against
  // AWaitSeconds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(AWaitSeconds);
  Run({AVerb, "--no-block", QString::fromStdString(UnitName(AServiceName))},
      [this, AServiceName, AWanted, deadline, ADone](const TCallResult& AResult) {
        // A refused action reports State ssUnknown with systemctl's error and does not poll.
        if (!AResult.Ok) {
          TServiceStatus refused;
          refused.Error = AResult.Error;
          ADone(false, refused);
          return;
        }
        PollUntil(AServiceName, AWanted, deadline, ADone);
      });
}

void TServiceControl::PollUntil(const std::string& AServiceName, int AWanted,
                                std::chrono::steady_clock::time_point ADeadline,
                                std::function<void(bool, const TServiceStatus&)> ADone) {
  QueryServiceState(AServiceName, [this, AServiceName, AWanted, ADeadline, ADone](const TServiceStatus& AStatus) {
    // A start may not have begun yet when the first answer comes: "inactive" is waited for too
    // (a start that failed reads "failed" and ends the wait).
    const bool waiting =
        AStatus.Error.empty() && AStatus.State != AWanted &&
        (IsPending(AStatus.State) || (AWanted == ssRunning && AStatus.ActiveState == "inactive"));
    // Another poll is scheduled only if it would start before the deadline; with 120 seconds and
    // 250 ms there are at most 480 polls.
    if (waiting && std::chrono::steady_clock::now() + PollInterval < ADeadline) {
      pollStep_ = [this, AServiceName, AWanted, ADeadline, ADone] { PollUntil(AServiceName, AWanted, ADeadline, ADone); };
      poll_.start(PollInterval);
      return;
    }
    // AOk is true only when the wanted state was reached; an error, a state that is not pending,
    // or the deadline ends the wait otherwise.
    ADone(AStatus.State == AWanted, AStatus);
  });
}

}  // namespace norvo
