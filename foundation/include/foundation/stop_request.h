#pragma once
// The process-wide stop request. SIGTERM and SIGINT (or a test) raise it; every wait of the
// service thread goes through WaitForStop, so a stop ends each wait at once. A transfer (FTP,
// SFTP, HTTP) under way is not ended by the stop: it completes (its answer, its rename) within
// the grace, and is cut only once the grace has passed or a second stop signal came (it looks at
// TransfersCut through its TTransferWatch, or ends through a TTransferCutHook).

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>

namespace norvo {

// The program is closing: ticks and store loops end early. RequestStop raises it; the service
// also raises it when it is disabled. One of the connector's process-wide values
// (connector/connector_common.h), defined here so that the stop request can raise it.
extern std::atomic<bool> ServiceClosing;

// How long a transfer under way may go on after the stop request. The unit's TimeoutStopSec
// (connector/src/service/service_host.cpp) leaves room above it for the cut, the tidying after it
// and the final save: change the two together.
inline constexpr std::chrono::seconds TransferStopGrace{60};

// Raises the stop request (and the closing flag) and wakes every waiter. Safe from any thread.
// Transfers are cut AGrace after the first request; a later request changes nothing.
void RequestStop(std::chrono::milliseconds AGrace = TransferStopGrace);
// True once a stop has been requested.
bool StopRequested();
// Raises the stop request when it is not raised yet, and cuts every transfer now (a second stop
// signal, a Cancel pressed by the user).
void CutTransfers();
// True once transfers are to end: the grace after the stop request has passed, or CutTransfers
// was called.
bool TransfersCut();
// Clears the stop request, the cut and the closing flag RequestStop raised (a new run of the
// service in the same process, as tests do).
void ResetStopRequest();
// Waits until the time has passed or a stop is requested; True when the stop ended the wait.
bool WaitForStop(std::chrono::milliseconds ATimeout);
// Wakes the waiters without a stop request (the service thread then looks at its state again).
void WakeStopWaiters();

// The mark of an error that the stop request caused (a statement it cancelled, a wait it ended):
// the road that catches one tells a stop from a failure by this mark, never by the error's text.
class TStopCause {
 public:
  virtual ~TStopCause() = default;
};
// An error of the class E (its name and text as E gives them) that the stop request caused.
template <class E>
class EStopCaused : public E, public TStopCause {
 public:
  using E::E;
};
// True when AError carries the stop's mark and a stop has been requested.
bool CausedByStop(const std::exception& AError);

// While it lives, its action runs when a stop is requested (on the thread that requests it), or at
// once when one already was. A blocking call that cannot wait through WaitForStop (a socket a
// library reads from) is ended this way: the action shuts the socket down. The destructor returns
// only when the action is not running, so what the action uses may be released after it.
class TStopHook {
 public:
  explicit TStopHook(std::function<void()> AAction);
  ~TStopHook();
  TStopHook(const TStopHook&) = delete;
  TStopHook& operator=(const TStopHook&) = delete;

 private:
  unsigned long FId;
};

// Like TStopHook, but its action runs when transfers are cut (TransfersCut), not at the stop
// request: a blocking call of a transfer that cannot look at TransfersCut itself (a socket a
// library reads from) is ended this way.
class TTransferCutHook {
 public:
  explicit TTransferCutHook(std::function<void()> AAction);
  ~TTransferCutHook();
  TTransferCutHook(const TTransferCutHook&) = delete;
  TTransferCutHook& operator=(const TTransferCutHook&) = delete;

 private:
  unsigned long FId;
};

// Routes SIGTERM and SIGINT to RequestStop through a small listener thread (a second one cuts
// the transfers at once, CutTransfers), and logs and ignores SIGHUP. Call it before any other thread is started: it blocks the three signals in the calling
// thread, and threads inherit that.
void InstallStopSignalHandlers();

}  // namespace norvo
