#pragma once
// A fixed pool of worker threads, each running one script processor to its end and then waiting
// for the next. A caller hands a processor to AllocThread and gets back the task: the outcome of
// its own run (HTTP status, class and message of the exception that ended it) travels with the
// task, so it never reads the outcome of a later caller who took the same thread.
//
// Nothing waits without a limit: taking a thread, waiting for a run and shutting the pool down
// each have a deadline, and a caller's cancel flag ends the wait for a thread as well as the run
// (after its current line). A task is handed to exactly one idle thread and run once.
//
// Outcomes of a run: a clean run 200 with empty texts; EQuilboScriptException its HTTP code and
// HTTP message; EScriptingPassthroughException 400; any other exception 500.
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/mutex.h"

namespace norvo {

class TQuilboScriptLanguageCommon;

// One run of a processor on a worker thread.
class TWorkerTask {
 public:
  explicit TWorkerTask(std::shared_ptr<TQuilboScriptLanguageCommon> AProcessor);

  // True until the run is over.
  bool Working() const { return FWorking.load(); }
  // Waits until the run is over (true) or the time runs out (false).
  bool Wait(std::chrono::milliseconds ATimeout) const;
  // Ends the run after its current line (also before it has started); callable from any thread.
  void Cancel();
  bool Cancelled() const { return FCancelled.load(); }

  // The outcome; read once Working is false.
  int HTTPErrorcode() const;
  std::string LastErrorClass() const;
  std::string LastErrorMessage() const;
  // The message of the script exception that ended the run (LastErrorMessage holds its HTTP
  // error text); empty when the run did not end with one.
  std::string LastScriptExceptionMessage() const;

  TQuilboScriptLanguageCommon* Processor() const { return FProcessor.get(); }

 private:
  friend class TQuilboV9WorkerThread;
  void Run();

  std::shared_ptr<TQuilboScriptLanguageCommon> FProcessor;  // kept alive until the run is over
  std::atomic<bool> FWorking{true};
  std::atomic<bool> FCancelled{false};
  mutable TMutex FMutex;
  mutable TConditionVariable FDone;
  int FHTTPErrorCode GUARDED_BY(FMutex) = 200;
  std::string FLastErrorClass GUARDED_BY(FMutex);
  std::string FLastErrorMessage GUARDED_BY(FMutex);
  std::string FLastScriptExceptionMessage GUARDED_BY(FMutex);
};

// One worker thread. Its thread starts with its first task; between tasks it waits.
class TQuilboV9WorkerThread {
 public:
  TQuilboV9WorkerThread();
  ~TQuilboV9WorkerThread();
  TQuilboV9WorkerThread(const TQuilboV9WorkerThread&) = delete;
  TQuilboV9WorkerThread& operator=(const TQuilboV9WorkerThread&) = delete;

  // True from the moment a task is handed to the thread until its run is over.
  bool Working() const;
  // The outcome of the thread's last run (the caller of a task reads its task instead).
  int HTTPErrorcode() const;
  std::string LastErrorClass() const;
  std::string LastErrorMessage() const;
  // The task running or waiting on this thread, nullptr when none.
  std::shared_ptr<TWorkerTask> CurrentTask() const;

 private:
  friend class TWorkerThreadManager;
  struct TState;
  // Hands the task to the idle thread and wakes it (starting it on its first task).
  void AssignTask(std::shared_ptr<TWorkerTask> ATask);
  // Asks the thread to end once its current task is over.
  void Terminate();
  // Waits until the thread has ended (true) or the time runs out (false).
  bool WaitForEnd(std::chrono::milliseconds ATimeout);
  static void Execute(std::shared_ptr<TState> AState);

  std::shared_ptr<TState> FState;  // shared with the running thread
  std::thread FThread;
};

class TWorkerThreadManager {
 public:
  // The limits a caller gets unless it gives others.
  static constexpr std::chrono::milliseconds DefaultAllocTimeout{30'000};
  static constexpr std::chrono::milliseconds DefaultShutdownTimeout{10'000};

  explicit TWorkerThreadManager(int ANumThreads);
  // Shuts down with the default deadline when Shutdown was not called.
  ~TWorkerThreadManager();
  TWorkerThreadManager(const TWorkerThreadManager&) = delete;
  TWorkerThreadManager& operator=(const TWorkerThreadManager&) = delete;

  // Hands the processor to the first idle thread and returns its task. Waits for a thread to turn
  // idle at most ATimeout; returns nullptr when the time runs out, when ACancel (optional) is set
  // while waiting, or when the pool is shutting down.
  std::shared_ptr<TWorkerTask> AllocThread(std::shared_ptr<TQuilboScriptLanguageCommon> AProcessor,
                                           std::chrono::milliseconds ATimeout = DefaultAllocTimeout,
                                           const std::atomic<bool>* ACancel = nullptr);

  // Stops handing out threads and ends them from the last to the first, each after its current
  // task. Tasks still running when ATimeout has passed are cancelled and given the same time
  // again; a thread still busy after that is left to end on its own (logged). True when every
  // thread ended in time. Later calls do nothing and answer true.
  bool Shutdown(std::chrono::milliseconds ATimeout = DefaultShutdownTimeout);

  bool Destroying() const { return FDestroying.load(); }
  int ThreadCount() const { return static_cast<int>(FList.size()); }
  const TQuilboV9WorkerThread& Thread(int AIndex) const { return *FList.at(static_cast<size_t>(AIndex)); }

 private:
  std::atomic<bool> FDestroying{false};
  TMutex FShutdownCS;
  bool FShutDown GUARDED_BY(FShutdownCS) = false;
  std::vector<std::unique_ptr<TQuilboV9WorkerThread>> FList;
  TMutex FAllocCS ACQUIRED_AFTER(FShutdownCS);  // one caller at a time scans, chooses and hands out
};

inline constexpr int WorkerThreadCount = 10;

// The process's pool of WorkerThreadCount threads, created on the first call (from any thread).
TWorkerThreadManager& WorkerThreadManager();
// Shuts the process's pool down (when it was created); the program calls it before it ends its
// logging. True when every thread ended in time.
bool ShutdownWorkerThreadManager(
    std::chrono::milliseconds ATimeout = TWorkerThreadManager::DefaultShutdownTimeout);

}  // namespace norvo
