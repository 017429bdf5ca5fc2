#pragma once
// The process-wide stop request. SIGTERM and SIGINT (or a test) raise it; every wait of the
// service thread goes through WaitForStop, so a stop ends each wait at once, and every transfer
// (FTP, SFTP, HTTP) looks at it through its TTransferWatch or ends through a TStopHook.

#include <atomic>
#include <chrono>
#include <functional>

namespace norvo {

// The program is closing: ticks and store loops end early. RequestStop raises it; the service
// also raises it when it is disabled. One of the connector's process-wide values
// (connector/connector_common.h), defined here so that the stop request can raise it.
extern std::atomic<bool> ServiceClosing;

// Raises the stop request (and the closing flag) and wakes every waiter. Safe from any thread.
void RequestStop();
// True once a stop has been requested.
bool StopRequested();
// Clears the stop request and the closing flag RequestStop raised (a new run of the service in
// the same process, as tests do).
void ResetStopRequest();
// Waits until the time has passed or a stop is requested; True when the stop ended the wait.
bool WaitForStop(std::chrono::milliseconds ATimeout);
// Wakes the waiters without a stop request (the service thread then looks at its state again).
void WakeStopWaiters();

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

// Routes SIGTERM and SIGINT to RequestStop through a small listener thread, and logs and ignores
// SIGHUP. Call it before any other thread is started: it blocks the three signals in the calling
// thread, and threads inherit that.
void InstallStopSignalHandlers();

}  // namespace norvo
