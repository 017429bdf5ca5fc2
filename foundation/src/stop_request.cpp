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

// Never destroyed: the grace timer may still wait on them while the program ends.
TMutex& StopMutex() {
  static TMutex* m = new TMutex;
  return *m;
}

TConditionVariable& StopCondition() {
  static TConditionVariable* cv = new TConditionVariable;
  return *cv;
}

std::atomic<bool> gStopRequested{false};
std::atomic<bool> gTransfersCut{false};
// Counts the resets: a grace timer of an earlier stop ends instead of cutting the next run.
std::atomic<unsigned> gStopGeneration{0};

// The actions of the living hooks (true: runs at the cut, false: at the stop request); the mutex
// is held while they run.
TMutex& HookMutex() {
  static TMutex* m = new TMutex;
  return *m;
}
using THooks = std::map<unsigned long, std::pair<bool, std::function<void()>>>;
THooks& Hooks() REQUIRES(HookMutex()) {
  static THooks* hooks = new THooks;
  return *hooks;
}
unsigned long gNextHookId GUARDED_BY(HookMutex()) = 0;
std::atomic<unsigned> gWakeGeneration{0};

void RunHooks(bool AAtCut) {
  TMutexLock lock(HookMutex());
  for (auto& [id, hook] : Hooks())
    if (hook.first == AAtCut) hook.second();
}

unsigned long AddHook(bool AAtCut, std::function<void()> AAction) {
  TMutexLock lock(HookMutex());
  const unsigned long id = ++gNextHookId;
  if (AAtCut ? gTransfersCut.load() : gStopRequested.load()) AAction();
  Hooks().emplace(id, std::make_pair(AAtCut, std::move(AAction)));
  return id;
}

void RemoveHook(unsigned long AId) {
  TMutexLock lock(HookMutex());
  Hooks().erase(AId);
}

void CutNow() {
  {
    TMutexLock lock(StopMutex());
    if (gTransfersCut.exchange(true)) return;
  }
  StopCondition().NotifyAll();
  RunHooks(true);
}

// Cuts the transfers once the grace has passed, unless they were cut before or the stop request
// was reset meanwhile.
void StartGraceTimer(std::chrono::milliseconds AGrace, unsigned AGeneration) {
  std::thread([AGrace, AGeneration] {
    const auto end = std::chrono::steady_clock::now() + AGrace;
    bool due = false;
    {
      TMutexLock lock(StopMutex());
      StopCondition().WaitFor(StopMutex(), AGrace, [&] {
        return gTransfersCut.load() || gStopGeneration.load() != AGeneration ||
               std::chrono::steady_clock::now() >= end;
      });
      due = !gTransfersCut.load() && gStopGeneration.load() == AGeneration;
    }
    if (due) CutNow();
  }).detach();
}

}  // namespace

void RequestStop(std::chrono::milliseconds AGrace) {
  bool first = false;
  unsigned generation = 0;
  {
    TMutexLock lock(StopMutex());
    first = !gStopRequested.exchange(true);
    generation = gStopGeneration.load();
    // What waits on the closing flag (the support notifier) ends at once as well.
    ServiceClosing.store(true);
  }
  StopCondition().NotifyAll();
  RunHooks(false);
  if (!first) return;
  if (AGrace.count() <= 0) CutNow();
  else StartGraceTimer(AGrace, generation);
}

void CutTransfers() {
  RequestStop();
  CutNow();
}

bool TransfersCut() { return gTransfersCut.load(); }

bool CausedByStop(const std::exception& AError) {
  return StopRequested() && dynamic_cast<const TStopCause*>(&AError) != nullptr;
}

TStopHook::TStopHook(std::function<void()> AAction) : FId(AddHook(false, std::move(AAction))) {}

TStopHook::~TStopHook() { RemoveHook(FId); }

TTransferCutHook::TTransferCutHook(std::function<void()> AAction) : FId(AddHook(true, std::move(AAction))) {}

TTransferCutHook::~TTransferCutHook() { RemoveHook(FId); }

bool StopRequested() { return gStopRequested.load(); }

void ResetStopRequest() {
  {
    TMutexLock lock(StopMutex());
    gStopRequested.store(false);
    gTransfersCut.store(false);
    gStopGeneration.fetch_add(1);
    ServiceClosing.store(false);
  }
  StopCondition().NotifyAll();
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
      if ((sig == SIGTERM || sig == SIGINT) && !StopRequested()) {
        LogMsg(1, "Stop requested: the transfer under way may take up to " +
                      std::to_string(TransferStopGrace.count()) +
                      " s to complete; no further store entry begins. A second stop signal cuts it at once",
               LogTagInfo, "Signals");
        RequestStop();
      } else if (sig == SIGTERM || sig == SIGINT) {
        LogMsg(1, "A second stop signal: the transfer under way is cut", LogTagWarning, "Signals");
        CutTransfers();
      }
      if (sig == SIGHUP) LogMsg(1, "SIGHUP received and ignored", LogTagInfo, "Signals");
    }
  }).detach();
}

}  // namespace norvo
