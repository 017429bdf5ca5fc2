#include "foundation/stop_request.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace norvo {

std::atomic<bool> ServiceClosing{false};

namespace {

std::mutex& StopMutex() {
  static std::mutex m;
  return m;
}

std::condition_variable& StopCondition() {
  static std::condition_variable cv;
  return cv;
}

std::atomic<bool> gStopRequested{false};

// The actions of the living stop hooks; the mutex is held while they run.
std::mutex& HookMutex() {
  static std::mutex m;
  return m;
}
std::map<unsigned long, std::function<void()>>& Hooks() {
  static std::map<unsigned long, std::function<void()>> hooks;
  return hooks;
}
unsigned long gNextHookId = 0;
std::atomic<unsigned> gWakeGeneration{0};

}  // namespace

void RequestStop() {
  {
    std::lock_guard<std::mutex> lock(StopMutex());
    gStopRequested.store(true);
    // What waits on the closing flag (the support notifier) ends at once as well.
    ServiceClosing.store(true);
  }
  StopCondition().notify_all();
  std::lock_guard<std::mutex> lock(HookMutex());
  for (auto& [id, action] : Hooks()) action();
}

TStopHook::TStopHook(std::function<void()> AAction) {
  std::lock_guard<std::mutex> lock(HookMutex());
  FId = ++gNextHookId;
  if (gStopRequested.load()) AAction();
  Hooks().emplace(FId, std::move(AAction));
}

TStopHook::~TStopHook() {
  std::lock_guard<std::mutex> lock(HookMutex());
  Hooks().erase(FId);
}

bool StopRequested() { return gStopRequested.load(); }

void ResetStopRequest() {
  std::lock_guard<std::mutex> lock(StopMutex());
  gStopRequested.store(false);
  ServiceClosing.store(false);
}

void WakeStopWaiters() {
  {
    std::lock_guard<std::mutex> lock(StopMutex());
    gWakeGeneration.fetch_add(1);
  }
  StopCondition().notify_all();
}

bool WaitForStop(std::chrono::milliseconds ATimeout) {
  std::unique_lock<std::mutex> lock(StopMutex());
  const unsigned generation = gWakeGeneration.load();
  StopCondition().wait_for(lock, ATimeout, [&] {
    return gStopRequested.load() || gWakeGeneration.load() != generation;
  });
  return gStopRequested.load();
}

void InstallStopSignalHandlers() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set]() {
    for (;;) {
      int sig = 0;
      if (sigwait(&set, &sig) == 0 && (sig == SIGTERM || sig == SIGINT)) RequestStop();
    }
  }).detach();
}

}  // namespace norvo
