#include "foundation/stop_request.h"

#include "foundation/log_routines.h"
#include "foundation/logging.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <map>
#include <thread>

#include "foundation/mutex.h"

namespace norvo {

std::atomic<bool> ServiceClosing{false};

namespace {

TMutex& StopMutex() {
  static TMutex m;
  return m;
}

TConditionVariable& StopCondition() {
  static TConditionVariable cv;
  return cv;
}

std::atomic<bool> gStopRequested{false};

// The actions of the living stop hooks; the mutex is held while they run.
TMutex& HookMutex() {
  static TMutex m;
  return m;
}
std::map<unsigned long, std::function<void()>>& Hooks() REQUIRES(HookMutex()) {
  static std::map<unsigned long, std::function<void()>> hooks;
  return hooks;
}
unsigned long gNextHookId GUARDED_BY(HookMutex()) = 0;
std::atomic<unsigned> gWakeGeneration{0};

}  // namespace

void RequestStop() {
  {
    TMutexLock lock(StopMutex());
    gStopRequested.store(true);
    // What waits on the closing flag (the support notifier) ends at once as well.
    ServiceClosing.store(true);
  }
  StopCondition().NotifyAll();
  TMutexLock lock(HookMutex());
  for (auto& [id, action] : Hooks()) action();
}

TStopHook::TStopHook(std::function<void()> AAction) {
  TMutexLock lock(HookMutex());
  FId = ++gNextHookId;
  if (gStopRequested.load()) AAction();
  Hooks().emplace(FId, std::move(AAction));
}

TStopHook::~TStopHook() {
  TMutexLock lock(HookMutex());
  Hooks().erase(FId);
}

bool StopRequested() { return gStopRequested.load(); }

void ResetStopRequest() {
  TMutexLock lock(StopMutex());
  gStopRequested.store(false);
  ServiceClosing.store(false);
}

void WakeStopWaiters() {
  {
    TMutexLock lock(StopMutex());
    gWakeGeneration.fetch_add(1);
  }
  StopCondition().NotifyAll();
}

bool WaitForStop(std::chrono::milliseconds ATimeout) {
  TMutexLock lock(StopMutex());
  const unsigned generation = gWakeGeneration.load();
  StopCondition().WaitFor(StopMutex(), ATimeout, [&] {
    return gStopRequested.load() || gWakeGeneration.load() != generation;
  });
  return gStopRequested.load();
}

void InstallStopSignalHandlers() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  // A hang-up (a closed terminal, "systemctl kill -s HUP") does not end the service.
  sigaddset(&set, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set]() {
    for (;;) {
      int sig = 0;
      if (sigwait(&set, &sig) != 0) continue;
      if (sig == SIGTERM || sig == SIGINT) RequestStop();
      if (sig == SIGHUP) LogMsg(1, "SIGHUP received and ignored", LogTagInfo, "Signals");
    }
  }).detach();
}

}  // namespace norvo
