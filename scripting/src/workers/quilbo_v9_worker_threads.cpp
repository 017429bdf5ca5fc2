/*
 * Runs script processors on a fixed pool of threads and carries each run's outcome back to the
 * caller that started it. AllocThread scans the threads under FAllocCS, wraps the processor in a
 * TWorkerTask and hands it to the first idle thread. AssignTask marks that thread busy at once and
 * starts its system thread on the first task. Execute takes the pending task and calls Run, which
 * stores the code and texts of the ending exception in the task; Execute then copies them into the
 * shared TState and marks the thread idle. Shutdown blocks new allocations, asks every thread to
 * end, cancels runs that lag and detaches threads that still do not end.
 */
#include "workers/quilbo_v9_worker_threads.h"

#include <mutex>

#include "common/quilbo_script_language_common.h"
#include "foundation/log_routines.h"
#include "foundation/mutex.h"

namespace norvo {

// ---- the task ----

TWorkerTask::TWorkerTask(std::shared_ptr<TQuilboScriptLanguageCommon> AProcessor)
    : FProcessor(std::move(AProcessor)) {}

bool TWorkerTask::Wait(std::chrono::milliseconds ATimeout) const {
  TMutexLock lock(FMutex);
  // Run clears FWorking under this same mutex before it notifies, so no wake-up is missed and the
  // outcome is complete once this answers true.
  return FDone.WaitFor(FMutex, ATimeout, [this] { return !FWorking.load(); });
}

void TWorkerTask::Cancel() { FCancelled = true; }

int TWorkerTask::HTTPErrorcode() const {
  TMutexLock lock(FMutex);
  return FHTTPErrorCode;
}

std::string TWorkerTask::LastScriptExceptionMessage() const {
  TMutexLock lock(FMutex);
  return FLastScriptExceptionMessage;
}

std::string TWorkerTask::LastErrorClass() const {
  TMutexLock lock(FMutex);
  return FLastErrorClass;
}

std::string TWorkerTask::LastErrorMessage() const {
  TMutexLock lock(FMutex);
  return FLastErrorMessage;
}

void TWorkerTask::Run() {
  // A task with no processor keeps these defaults: code 200 and empty texts.
  int code = 200;
  std::string errorClass;
  std::string errorMessage;
  std::string scriptExceptionMessage;
  const std::string where = " in TQuilboV9WorkerThread.Execute while processing script";
  if (FProcessor) {
    // The processor reads this task's own flag, so a Cancel from any thread reaches it. The source
    // is cleared again once the run is over.
    FProcessor->SetCancelSource(&FCancelled);
    try {
      FProcessor->Execute(true);
    } catch (const EQuilboScriptException& e) {
      code = e.HTTPErrorCode;
      errorClass = e.ClassName();
      errorMessage = e.HTTPErrorMessage;
      scriptExceptionMessage = e.Message();
      LogMsg(0, errorClass + where + ". HTTP error code = " + std::to_string(code) + ", message = \"" +
                    errorMessage + "\"", LogTagInfo, "");
    } catch (const EScriptingPassthroughException& e) {
      code = 400;
      errorClass = e.ClassName();
      errorMessage = e.Message();
      LogMsg(0, errorClass + where + ": " + errorMessage, LogTagInfo, "");
    } catch (const std::exception& e) {
      code = 500;
      errorClass = ExceptionClassName(e);
      errorMessage = ExceptionMessage(e);
      LogMsg(0, errorClass + where + ": " + errorMessage, LogTagInfo, "");
    } catch (...) {
      code = 500;
      errorClass = "Exception";
      errorMessage = "Unknown exception";
      LogMsg(0, errorClass + where + ": " + errorMessage, LogTagInfo, "");
    }
    FProcessor->SetCancelSource(nullptr);
  }
  {
    // The outcome is stored before FWorking goes false, all under FMutex, so a reader that sees
    // the run over never reads a half-written outcome.
    TMutexLock lock(FMutex);
    FHTTPErrorCode = code;
    FLastErrorClass = std::move(errorClass);
    FLastErrorMessage = std::move(errorMessage);
    FLastScriptExceptionMessage = std::move(scriptExceptionMessage);
    FWorking = false;
  }
  FDone.NotifyAll();
}

// ---- the thread ----

struct TQuilboV9WorkerThread::TState {
  TMutex M;
  TConditionVariable Wake;   // a task or termination for the thread
  TConditionVariable Ended;  // the thread has left its loop
  // Read without the lock by Working and so by AllocThread. AssignTask sets it to true, and
  // Execute sets it to false only after copying the outcome.
  std::atomic<bool> Working{false};
  std::shared_ptr<TWorkerTask> Pending GUARDED_BY(M);  // handed over, not yet taken
  std::shared_ptr<TWorkerTask> Current GUARDED_BY(M);  // taken and running
  bool Terminated GUARDED_BY(M) = false;
  bool HasEnded GUARDED_BY(M) = false;
  int HTTPErrorCode GUARDED_BY(M) = 200;
  std::string LastErrorClass GUARDED_BY(M);
  std::string LastErrorMessage GUARDED_BY(M);
};

TQuilboV9WorkerThread::TQuilboV9WorkerThread() : FState(std::make_shared<TState>()) {}

TQuilboV9WorkerThread::~TQuilboV9WorkerThread() {
  Terminate();
  if (FThread.joinable()) FThread.join();
}

bool TQuilboV9WorkerThread::Working() const { return FState->Working.load(); }

int TQuilboV9WorkerThread::HTTPErrorcode() const {
  TMutexLock lock(FState->M);
  return FState->HTTPErrorCode;
}

std::string TQuilboV9WorkerThread::LastErrorClass() const {
  TMutexLock lock(FState->M);
  return FState->LastErrorClass;
}

std::string TQuilboV9WorkerThread::LastErrorMessage() const {
  TMutexLock lock(FState->M);
  return FState->LastErrorMessage;
}

std::shared_ptr<TWorkerTask> TQuilboV9WorkerThread::CurrentTask() const {
  TMutexLock lock(FState->M);
  // A pending task is answered first, so Shutdown can also cancel a task that was handed over but
  // not yet taken up by the thread.
  return FState->Pending ? FState->Pending : FState->Current;
}

void TQuilboV9WorkerThread::AssignTask(std::shared_ptr<TWorkerTask> ATask) {
  {
    TMutexLock lock(FState->M);
    FState->Pending = std::move(ATask);
    // Marking the thread busy here, before it is woken, keeps the next AllocThread scan from
    // choosing it for a second task.
    FState->Working = true;
  }
  // The thread receives the shared state rather than this object, so the state stays alive for a
  // detached thread.
  if (!FThread.joinable()) FThread = std::thread(&TQuilboV9WorkerThread::Execute, FState);
  FState->Wake.NotifyOne();
}

void TQuilboV9WorkerThread::Terminate() {
  {
    TMutexLock lock(FState->M);
    FState->Terminated = true;
    if (!FThread.joinable()) FState->HasEnded = true;  // never started: nothing to end
  }
  FState->Wake.NotifyOne();
}

bool TQuilboV9WorkerThread::WaitForEnd(std::chrono::milliseconds ATimeout) {
  TMutexLock lock(FState->M);
  return FState->Ended.WaitFor(FState->M, ATimeout, [this]() REQUIRES(FState->M) { return FState->HasEnded; });
}

void TQuilboV9WorkerThread::Execute(std::shared_ptr<TState> AState) {
  for (;;) {
    std::shared_ptr<TWorkerTask> task;
    {
      TMutexLock lock(AState->M);
      // A task handed over before termination was asked for still runs: none is lost.
      AState->Wake.Wait(AState->M, [&]() REQUIRES(AState->M) { return AState->Pending || AState->Terminated; });
      // There is no pending task here only when Terminated is set, so the loop ends between tasks
      // and never in the middle of one.
      if (!AState->Pending) break;
      task = std::move(AState->Pending);
      // Current keeps the task visible to CurrentTask while it runs, because Pending has just been
      // emptied.
      AState->Current = task;
    }
    task->Run();
    {
      TMutexLock lock(AState->M);
      // The outcome is copied before Working goes false, so whoever sees the thread idle reads
      // this run's outcome and not the one before it.
      AState->HTTPErrorCode = task->HTTPErrorcode();
      AState->LastErrorClass = task->LastErrorClass();
      AState->LastErrorMessage = task->LastErrorMessage();
      AState->Current.reset();
      AState->Working = false;
    }
  }
  {
    TMutexLock lock(AState->M);
    // Set only once the loop is left, so WaitForEnd answers true only after the thread has stopped
    // taking tasks.
    AState->HasEnded = true;
  }
  AState->Ended.NotifyAll();
}

// ---- the manager ----

TWorkerThreadManager::TWorkerThreadManager(int ANumThreads) {
  for (int i = 0; i < ANumThreads; ++i) FList.push_back(std::make_unique<TQuilboV9WorkerThread>());
}

TWorkerThreadManager::~TWorkerThreadManager() { Shutdown(); }

std::shared_ptr<TWorkerTask> TWorkerThreadManager::AllocThread(
    std::shared_ptr<TQuilboScriptLanguageCommon> AProcessor, std::chrono::milliseconds ATimeout,
    const std::atomic<bool>* ACancel) {
  // Checked before the lock as well, so during a shutdown a caller gives up at once instead of
  // blocking on FAllocCS, which Shutdown holds.
  if (FDestroying) return nullptr;
  const auto deadline = std::chrono::steady_clock::now() + ATimeout;
  TMutexLock lock(FAllocCS);
  bool firstLook = true;
  for (;;) {
    // Repeated on every pass, so a shutdown or the caller's cancel flag ends the wait at the next
    // poll.
    if (FDestroying || (ACancel && ACancel->load())) return nullptr;
    for (auto& thread : FList) {
      if (thread->Working()) continue;
      // Reached at most once per call because it returns, so the processor is moved out only once.
      auto task = std::make_shared<TWorkerTask>(std::move(AProcessor));
      thread->AssignTask(task);
      return task;
    }
    // The deadline is checked after a scan, so a zero ATimeout still looks at the threads once
    // before giving up.
    if (std::chrono::steady_clock::now() >= deadline) return nullptr;
    // The first miss only yields and later misses poll every 10 ms. FAllocCS stays held meanwhile,
    // so other callers wait behind this one.
    if (firstLook)
      std::this_thread::yield();
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    firstLook = false;
  }
}

bool TWorkerThreadManager::Shutdown(std::chrono::milliseconds ATimeout) {
  TMutexLock shutdownLock(FShutdownCS);
  if (FShutDown) return true;
  FDestroying = true;
  // Held to the end of Shutdown, so an AllocThread blocked on it finds FDestroying set when it
  // gets in.
  TMutexLock allocLock(FAllocCS);  // a caller choosing a thread finishes first
  FShutDown = true;
  // Every thread is told to end before any is waited on, so they wind down together rather than
  // one after another.
  for (auto it = FList.rbegin(); it != FList.rend(); ++it) (*it)->Terminate();
  bool allEnded = true;
  auto deadline = std::chrono::steady_clock::now() + ATimeout;
  auto left = [&deadline] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::max(deadline - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration::zero()));
  };
  bool cancelled = false;
  // Example with an ATimeout of 10 s: if thread 9 has not ended after 10 s, every running task is
  // cancelled and the deadline is moved 10 s ahead. That happens only once, so the remaining
  // threads share the second period, and shutdown waits about 20 s at most.
  for (int i = static_cast<int>(FList.size()) - 1; i >= 0; --i) {
    TQuilboV9WorkerThread& thread = *FList[static_cast<size_t>(i)];
    if (!thread.WaitForEnd(left()) && !cancelled) {
      // The time is up: the running scripts end after their current line.
      cancelled = true;
      for (auto& other : FList)
        if (auto task = other->CurrentTask()) task->Cancel();
      deadline = std::chrono::steady_clock::now() + ATimeout;
    }
    if (thread.WaitForEnd(left())) {
      // A thread that never started had HasEnded set by Terminate and has nothing to join.
      if (thread.FThread.joinable()) thread.FThread.join();
    } else {
      allEnded = false;
      LogMsg(0, "Worker thread " + std::to_string(i) + " did not end within the shutdown time; it is left to end on its own",
             LogTagError, "TWorkerThreadManager.Shutdown");
      thread.FThread.detach();  // the thread holds its own state
    }
  }
  return allEnded;
}

namespace {
std::once_flag ManagerOnce;
TWorkerThreadManager* Manager = nullptr;  // never freed: threads may outlive a late caller
std::atomic<bool> ManagerCreated{false};
}  // namespace

TWorkerThreadManager& WorkerThreadManager() {
  std::call_once(ManagerOnce, [] {
    Manager = new TWorkerThreadManager(WorkerThreadCount);
    // Set inside call_once, so ShutdownWorkerThreadManager can tell whether the pool exists
    // without creating it.
    ManagerCreated = true;
  });
  return *Manager;
}

bool ShutdownWorkerThreadManager(std::chrono::milliseconds ATimeout) {
  // A pool that was never created is not created here just to be shut down.
  if (!ManagerCreated) return true;
  return Manager->Shutdown(ATimeout);
}

}  // namespace norvo
