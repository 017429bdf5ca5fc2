#include "workers/quilbo_v9_worker_threads.h"

#include <mutex>

#include "common/quilbo_script_language_common.h"
#include "foundation/log_routines.h"

namespace norvo {

// ---- the task ----

TWorkerTask::TWorkerTask(std::shared_ptr<TQuilboScriptLanguageCommon> AProcessor)
    : FProcessor(std::move(AProcessor)) {}

bool TWorkerTask::Wait(std::chrono::milliseconds ATimeout) const {
  std::unique_lock<std::mutex> lock(FMutex);
  return FDone.wait_for(lock, ATimeout, [this] { return !FWorking.load(); });
}

void TWorkerTask::Cancel() { FCancelled = true; }

int TWorkerTask::HTTPErrorcode() const {
  std::lock_guard<std::mutex> lock(FMutex);
  return FHTTPErrorCode;
}

std::string TWorkerTask::LastScriptExceptionMessage() const {
  std::lock_guard<std::mutex> lock(FMutex);
  return FLastScriptExceptionMessage;
}

std::string TWorkerTask::LastErrorClass() const {
  std::lock_guard<std::mutex> lock(FMutex);
  return FLastErrorClass;
}

std::string TWorkerTask::LastErrorMessage() const {
  std::lock_guard<std::mutex> lock(FMutex);
  return FLastErrorMessage;
}

void TWorkerTask::Run() {
  int code = 200;
  std::string errorClass;
  std::string errorMessage;
  std::string scriptExceptionMessage;
  const std::string where = " in TQuilboV9WorkerThread.Execute while processing script";
  if (FProcessor) {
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
    std::lock_guard<std::mutex> lock(FMutex);
    FHTTPErrorCode = code;
    FLastErrorClass = std::move(errorClass);
    FLastErrorMessage = std::move(errorMessage);
    FLastScriptExceptionMessage = std::move(scriptExceptionMessage);
    FWorking = false;
  }
  FDone.notify_all();
}

// ---- the thread ----

struct TQuilboV9WorkerThread::TState {
  std::mutex M;
  std::condition_variable Wake;   // a task or termination for the thread
  std::condition_variable Ended;  // the thread has left its loop
  std::atomic<bool> Working{false};
  std::shared_ptr<TWorkerTask> Pending;  // handed over, not yet taken
  std::shared_ptr<TWorkerTask> Current;  // taken and running
  bool Terminated = false;
  bool HasEnded = false;
  int HTTPErrorCode = 200;
  std::string LastErrorClass;
  std::string LastErrorMessage;
};

TQuilboV9WorkerThread::TQuilboV9WorkerThread() : FState(std::make_shared<TState>()) {}

TQuilboV9WorkerThread::~TQuilboV9WorkerThread() {
  Terminate();
  if (FThread.joinable()) FThread.join();
}

bool TQuilboV9WorkerThread::Working() const { return FState->Working.load(); }

int TQuilboV9WorkerThread::HTTPErrorcode() const {
  std::lock_guard<std::mutex> lock(FState->M);
  return FState->HTTPErrorCode;
}

std::string TQuilboV9WorkerThread::LastErrorClass() const {
  std::lock_guard<std::mutex> lock(FState->M);
  return FState->LastErrorClass;
}

std::string TQuilboV9WorkerThread::LastErrorMessage() const {
  std::lock_guard<std::mutex> lock(FState->M);
  return FState->LastErrorMessage;
}

std::shared_ptr<TWorkerTask> TQuilboV9WorkerThread::CurrentTask() const {
  std::lock_guard<std::mutex> lock(FState->M);
  return FState->Pending ? FState->Pending : FState->Current;
}

void TQuilboV9WorkerThread::AssignTask(std::shared_ptr<TWorkerTask> ATask) {
  {
    std::lock_guard<std::mutex> lock(FState->M);
    FState->Pending = std::move(ATask);
    FState->Working = true;
  }
  if (!FThread.joinable()) FThread = std::thread(&TQuilboV9WorkerThread::Execute, FState);
  FState->Wake.notify_one();
}

void TQuilboV9WorkerThread::Terminate() {
  {
    std::lock_guard<std::mutex> lock(FState->M);
    FState->Terminated = true;
    if (!FThread.joinable()) FState->HasEnded = true;  // never started: nothing to end
  }
  FState->Wake.notify_one();
}

bool TQuilboV9WorkerThread::WaitForEnd(std::chrono::milliseconds ATimeout) {
  std::unique_lock<std::mutex> lock(FState->M);
  return FState->Ended.wait_for(lock, ATimeout, [this] { return FState->HasEnded; });
}

void TQuilboV9WorkerThread::Execute(std::shared_ptr<TState> AState) {
  for (;;) {
    std::shared_ptr<TWorkerTask> task;
    {
      std::unique_lock<std::mutex> lock(AState->M);
      // A task handed over before termination was asked for still runs: none is lost.
      AState->Wake.wait(lock, [&] { return AState->Pending || AState->Terminated; });
      if (!AState->Pending) break;
      task = std::move(AState->Pending);
      AState->Current = task;
    }
    task->Run();
    {
      std::lock_guard<std::mutex> lock(AState->M);
      AState->HTTPErrorCode = task->HTTPErrorcode();
      AState->LastErrorClass = task->LastErrorClass();
      AState->LastErrorMessage = task->LastErrorMessage();
      AState->Current.reset();
      AState->Working = false;
    }
  }
  {
    std::lock_guard<std::mutex> lock(AState->M);
    AState->HasEnded = true;
  }
  AState->Ended.notify_all();
}

// ---- the manager ----

TWorkerThreadManager::TWorkerThreadManager(int ANumThreads) {
  for (int i = 0; i < ANumThreads; ++i) FList.push_back(std::make_unique<TQuilboV9WorkerThread>());
}

TWorkerThreadManager::~TWorkerThreadManager() { Shutdown(); }

std::shared_ptr<TWorkerTask> TWorkerThreadManager::AllocThread(
    std::shared_ptr<TQuilboScriptLanguageCommon> AProcessor, std::chrono::milliseconds ATimeout,
    const std::atomic<bool>* ACancel) {
  if (FDestroying) return nullptr;
  const auto deadline = std::chrono::steady_clock::now() + ATimeout;
  std::lock_guard<std::mutex> lock(FAllocCS);
  bool firstLook = true;
  for (;;) {
    if (FDestroying || (ACancel && ACancel->load())) return nullptr;
    for (auto& thread : FList) {
      if (thread->Working()) continue;
      auto task = std::make_shared<TWorkerTask>(std::move(AProcessor));
      thread->AssignTask(task);
      return task;
    }
    if (std::chrono::steady_clock::now() >= deadline) return nullptr;
    if (firstLook)
      std::this_thread::yield();
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    firstLook = false;
  }
}

bool TWorkerThreadManager::Shutdown(std::chrono::milliseconds ATimeout) {
  std::lock_guard<std::mutex> shutdownLock(FShutdownCS);
  if (FShutDown) return true;
  FDestroying = true;
  std::lock_guard<std::mutex> allocLock(FAllocCS);  // a caller choosing a thread finishes first
  FShutDown = true;
  for (auto it = FList.rbegin(); it != FList.rend(); ++it) (*it)->Terminate();
  bool allEnded = true;
  auto deadline = std::chrono::steady_clock::now() + ATimeout;
  auto left = [&deadline] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::max(deadline - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration::zero()));
  };
  bool cancelled = false;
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
    ManagerCreated = true;
  });
  return *Manager;
}

bool ShutdownWorkerThreadManager(std::chrono::milliseconds ATimeout) {
  if (!ManagerCreated) return true;
  return Manager->Shutdown(ATimeout);
}

}  // namespace norvo
