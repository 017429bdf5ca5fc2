#pragma once
// The service's state as systemd sees it, and starting and stopping it, through "systemctl" run
// as an argument list (no shell) on the window's thread without blocking it: every call answers
// through a callback from the event loop, every wait is bounded.
//
//   TServiceControl control;
//   control.QueryServiceState(ServiceName, [](const TServiceStatus& s) { ... s.State ... });
//   control.StartServiceAndWait(ServiceName, 120, [](bool AOk, const TServiceStatus& s) { ... });
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <string>

class QProcess;

namespace norvo {

// The states the service check shows (the numbers of the service control manager).
inline constexpr int ssUnknown = -1;
inline constexpr int ssStopped = 1;
inline constexpr int ssStartPending = 2;
inline constexpr int ssStopPending = 3;
inline constexpr int ssRunning = 4;
inline constexpr int ssContinuePending = 5;
inline constexpr int ssPausePending = 6;
inline constexpr int ssPaused = 7;
// systemd only: the service failed and systemd is about to start it again.
inline constexpr int ssRestarting = 8;

struct TServiceStatus {
  int State = ssUnknown;
  std::string LoadState, ActiveState, SubState;  // as systemctl reported them
  // Why no state could be read or an action was refused: systemctl's own error text, or why it
  // could not be run. Empty when systemctl answered.
  std::string Error;
};

// The state of "systemctl show -p LoadState,ActiveState,SubState" output ("Name=value" lines).
TServiceStatus ParseServiceStatus(const std::string& AShowOutput);

class TServiceControl : public QObject {
 public:
  explicit TServiceControl(QObject* AParent = nullptr);
  ~TServiceControl() override;

  // How long one systemctl call may take before it is ended and counted as failed.
  std::chrono::milliseconds CallTimeout{30000};
  // How often a start or stop looks at the state while it is pending.
  std::chrono::milliseconds PollInterval{250};

  // The unit of a service name.
  static std::string UnitName(const std::string& AServiceName) { return AServiceName + ".service"; }

  void QueryServiceState(const std::string& AServiceName, std::function<void(const TServiceStatus&)> ADone);
  // "systemctl start --no-block", then the state every PollInterval until it is no longer
  // pending or AWaitSeconds have passed. AOk: the last state read is running.
  void StartServiceAndWait(const std::string& AServiceName, int AWaitSeconds,
                           std::function<void(bool AOk, const TServiceStatus&)> ADone);
  // The same with "systemctl stop --no-block"; AOk: the last state read is stopped.
  void StopServiceAndWait(const std::string& AServiceName, int AWaitSeconds,
                          std::function<void(bool AOk, const TServiceStatus&)> ADone);

  // Ends the running call and the poll; no callback runs afterwards.
  void Cancel();
  bool Busy() const { return process_ != nullptr || poll_.isActive(); }

 private:
  struct TCallResult {
    bool Ok = false;     // ran and exited with 0
    std::string Output;  // standard output
    std::string Error;   // standard error, or why it could not run
  };
  void Run(const QStringList& AArguments, std::function<void(const TCallResult&)> ADone);
  void ActionAndWait(const char* AVerb, const std::string& AServiceName, int AWaitSeconds, int AWanted,
                     std::function<void(bool, const TServiceStatus&)> ADone);
  void PollUntil(const std::string& AServiceName, int AWanted, std::chrono::steady_clock::time_point ADeadline,
                 std::function<void(bool, const TServiceStatus&)> ADone);

  QProcess* process_ = nullptr;
  QTimer callTimer_;
  QTimer poll_;
  std::function<void()> pollStep_;
};

}  // namespace norvo
