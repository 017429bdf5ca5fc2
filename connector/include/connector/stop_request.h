#pragma once
// The stop request of the connector service. SIGTERM and SIGINT (or a test) raise it; every wait
// of the service thread goes through WaitForStop, so a stop ends each wait at once.

#include <chrono>

namespace norvo {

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

// Routes SIGTERM and SIGINT to RequestStop through a small listener thread. Call it before any
// other thread is started: it blocks both signals in the calling thread, and threads inherit that.
void InstallStopSignalHandlers();

}  // namespace norvo
