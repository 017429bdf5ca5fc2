#pragma once
// The logging facility: the logger, its queue of lines, the writer thread that stamps each line
// with the time and appends it to the day's log file, and the removal of old log files.
//
// A written line reads: "yyyy-mm-dd hh:nn:ss.zzz" " | " tag "|" area (50 wide) "| " message,
// ended by CR LF; the file is <LogDir>/<module>_<yyyymmdd>.log.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/date_time.h"
#include "foundation/mutex.h"

namespace norvo {

// ---- module settings ----
extern std::string LogDir;                  // "logs/" until set (StartLogging completes it)
extern std::atomic<int> DefaultLogLevel;    // 1
extern std::atomic<bool> DefaultLoggingEnabled;  // true; gates debug lines only
extern int DefaultQueueLimit;               // 100000 lines
extern int DefaultFlushLimit;               // 100: reopen the file after 101 lines
extern int LogAreaWidth;                    // 50
extern int LogFilesKept;                    // 30
extern bool SynchronousLogging;             // write at once on the caller's thread, no time stamp
extern bool LogThreadIdColumn;              // add the calling thread's id column
extern bool LogLengthPrefix;                // 8 hex digits of the stamped line's length in front
extern bool LogMachineInfo;                 // the machine block in the header
extern std::string TraceLogDir;             // folder of the trace file naming the log folder
// How the writer copes with a line it cannot write: attempts per line, with a back-off that
// doubles from LogRetryDelayMs; after the last attempt the line is dropped and counted, and the
// lines after it get one attempt each until a write succeeds again. The count of dropped lines is
// written into the log (" WARNING ", area "Logging") before the next line that gets through.
extern int LogWriteAttempts;                // 3
extern int LogRetryDelayMs;                 // 10
// How long a producer waits for room in a full queue before its line is dropped and counted
// (no wait at all while the writer cannot open its output).
extern int LogQueueFullWaitMs;              // 2000
// How long the writer waits before trying again to open an output that failed to open
// (doubling up to LogReopenMaxDelayMs) while lines wait in the queue.
extern int LogReopenDelayMs;                // 200
extern int LogReopenMaxDelayMs;             // 30000

// The tags of a line (9 characters each).
inline constexpr const char* LogTagInfo = " INFO    ";
inline constexpr const char* LogTagWarning = " WARNING ";
inline constexpr const char* LogTagError = " ERROR   ";
inline constexpr const char* LogTagDebug = " DEBUG   ";
inline constexpr const char* LogTagEnter = " >> ENTER";
inline constexpr const char* LogTagExit = " << EXIT ";

class TQXLogger;

// One queued line.
class TLogQueueEntry {
 public:
  TLogQueueEntry(std::string AMsg, TLogQueueEntry* APrev);
  std::string Msg;
  TLogQueueEntry* Next = nullptr;
};

// Where the lines go. Opening, closing, flushing and writing are serialized by FCS.
class TLogOutput {
 public:
  TLogOutput(const std::string& AModuleName, bool AIncludeTime);
  virtual ~TLogOutput();
  TLogOutput(const TLogOutput&) = delete;
  TLogOutput& operator=(const TLogOutput&) = delete;

  // Raise EInOutError when the output cannot be opened.
  void OpenLog();
  void CloseLog();
  // Close and reopen: the text reaches the disk and the name follows a change of day.
  void FlushLog();
  // Writes a line and its line end; false when the write failed (nothing raised).
  bool WriteLine(const std::string& msg);
  // Recomputes the file name (a new day starts a new file).
  void BuildLogFileName() REQUIRES(FCS);

  // What the last opening has to say in the log (today's name moved aside), once; empty otherwise.
  std::string TakeOpenNote();

  std::string Filename() const;
  bool IsOpen() const;
  TDateTime StartTime() const;

 protected:
  virtual void CloseOutput() REQUIRES(FCS) = 0;
  virtual void OpenOutput() REQUIRES(FCS) = 0;
  virtual bool WriteMsg(const std::string& msg) REQUIRES(FCS) = 0;

  std::string FModuleName;
  bool FIncludeTime;
  mutable TMutex FCS;
  TDateTime FStartTime GUARDED_BY(FCS);
  std::string FFilename GUARDED_BY(FCS);
  bool FOpen GUARDED_BY(FCS) = false;
  std::string FOpenNote GUARDED_BY(FCS);
};

// The log file: UTF-8 text, CR LF line ends, appended to.
class THandleLogOutput : public TLogOutput {
 public:
  using TLogOutput::TLogOutput;
  ~THandleLogOutput() override;

 protected:
  void CloseOutput() REQUIRES(FCS) override;
  void OpenOutput() REQUIRES(FCS) override;
  bool WriteMsg(const std::string& msg) REQUIRES(FCS) override;

 private:
  int ofd GUARDED_BY(FCS) = -1;
};

// The writer thread and its queue.
class TLogThread {
 public:
  TLogThread(TQXLogger* ALogger, TLogOutput* ALogOutput);
  ~TLogThread();  // terminates and joins
  TLogThread(const TLogThread&) = delete;
  TLogThread& operator=(const TLogThread&) = delete;

  // Appends a line (caller's thread). Waits, bounded, while the queue is full.
  void Enqueue(const std::string& AMsg);
  // Asks the writer to finish: it writes what is queued (within its retry bounds) and ends.
  void Terminate();
  bool Terminated() const;
  // Waits until the queue is empty and no pass is running; false on timeout.
  bool WaitUntilIdle(std::chrono::milliseconds Timeout);

  int QueueSize() const;
  int QueueLimit() const;
  void SetQueueLimit(int Value);
  int FlushLimit() const;
  void SetFlushLimit(int Value);
  std::string LastError() const;
  // Lines dropped so far (could not be written, or no room in the queue).
  std::uint64_t DroppedLines() const;
  // Attempts to open the output that failed.
  std::uint64_t OpenFailures() const;

  // Deletes the oldest files of the module when there are more than LogFilesKept + 2.
  void PurgeOldLogFiles();

 private:
  void Execute() EXCLUDES(FCS);
  void WritePass() EXCLUDES(FCS);
  void NoteOpenFailure(const std::exception& e) EXCLUDES(FCS);
  // Writes into the log what opening it had to say (WARNING, area "Logging").
  void WriteOpenNote() EXCLUDES(FCS);
  void RemoveQueueHead() REQUIRES(FCS);
  void DropQueueHead() REQUIRES(FCS);
  std::string StampLine(const std::string& msg) const;
  std::string ComposeOwnLine(const std::string& tag, const std::string& msg) const;

  TQXLogger* FOwner;
  TLogOutput* FLogOutput;
  mutable TMutex FCS;
  TConditionVariable FWake;   // lines queued, or terminate
  TConditionVariable FSpace;  // room in the queue, or idle
  TLogQueueEntry* FHead GUARDED_BY(FCS) = nullptr;
  TLogQueueEntry* FTail GUARDED_BY(FCS) = nullptr;
  int FQueueSize GUARDED_BY(FCS) = 0;
  int FLinesSinceFlush = 0;  // the writer thread's own
  int FQueueLimit GUARDED_BY(FCS);
  int FFlushLimit GUARDED_BY(FCS);
  std::string FLastError GUARDED_BY(FCS);
  bool FTerminated GUARDED_BY(FCS) = false;
  bool FBusy GUARDED_BY(FCS) = false;            // a pass (writing, purging) is running
  bool FOutputFailing GUARDED_BY(FCS) = false;   // the last attempt to open the output failed
  int FReopenDelayMs GUARDED_BY(FCS) = 0;
  std::uint64_t FDropped GUARDED_BY(FCS) = 0;         // dropped, in total
  std::uint64_t FDroppedUnreported GUARDED_BY(FCS) = 0;  // dropped since the last report in the log
  std::uint64_t FOpenFailures GUARDED_BY(FCS) = 0;
  bool FPurgedOnce GUARDED_BY(FCS) = false;
  TDateTime FLastPurge GUARDED_BY(FCS) = 0;
  std::thread FThread;
};

class TQXLogger {
 public:
  TQXLogger(const std::string& AModuleName, bool AIncludeTime);
  virtual ~TQXLogger();
  TQXLogger(const TQXLogger&) = delete;
  TQXLogger& operator=(const TQXLogger&) = delete;

  // Composes "tag|area(50)| msg" and queues it; never raises.
  void log(int ALevel, const std::string& AMsg, const std::string& AType, const std::string& AArea);
  void logenter(int ALevel, const std::string& AArea, const std::string& AProcID = "");
  void logexit(int ALevel, const std::string& AArea, const std::string& AProcID = "");
  void logvalue(int ALevel, const std::string& AValueName, const std::string& AValue, int ADots,
                const std::string& AType, const std::string& AArea);
  void logvalue(int ALevel, const std::string& AValueName, const char* AValue, int ADots,
                const std::string& AType, const std::string& AArea);
  void logvalue(int ALevel, const std::string& AValueName, std::int64_t AValue, int ADots,
                const std::string& AType, const std::string& AArea);
  void logvalue(int ALevel, const std::string& AValueName, int AValue, int ADots, const std::string& AType,
                const std::string& AArea);
  void logvalue(int ALevel, const std::string& AValueName, double AValue, int ADots, const std::string& AType,
                const std::string& AArea);
  void logvalue(int ALevel, const std::string& AValueName, bool AValue, int ADots, const std::string& AType,
                const std::string& AArea);
  // nullptr: "NIL"; no items: "[empty]"; else one line per item: ADots blanks "[i] " item.
  void logvalue(int ALevel, const std::string& AValueName, const std::vector<std::string>* AValue, int ADots,
                const std::string& AType, const std::string& AArea);
  void dbg(const std::string& AMsg, const std::string& AMethod);
  void exc(const std::exception& E, const std::string& AMethod, const std::string& AProcID = "");
  void err(const std::string& AMsg, const std::string& AMethod);
  void info(int ALevel, const std::string& AMsg, const std::string& AArea);
  void warn(int ALevel, const std::string& AMsg, const std::string& AArea);

  // Creates the output and the writer and writes the header; once per logger.
  void StartLogging();
  // Writes what is queued, stops the writer and frees the output.
  void EndLogging();
  // Waits until every line logged so far is written (or given up); false on timeout.
  bool WaitUntilWritten(std::chrono::milliseconds Timeout = std::chrono::seconds(10));

  const std::string& ModuleName() const { return FModuleName; }
  bool IncludeTime() const { return FIncludeTime; }
  TDateTime StartTime() const { return FStartTime; }
  int LogLevel() const { return FLogLevel.load(std::memory_order_relaxed); }
  void SetLogLevel(int Value) { FLogLevel.store(Value, std::memory_order_relaxed); }
  bool LoggingEnabled() const { return FLoggingEnabled.load(std::memory_order_relaxed); }
  void SetLoggingEnabled(bool Value) { FLoggingEnabled.store(Value, std::memory_order_relaxed); }
  bool LoggingStarted() const { return FStarted.load(std::memory_order_acquire); }
  int QueueLimit() const;
  void SetQueueLimit(int Value);
  int QueueSize() const;
  int FlushLimit() const;
  void SetFlushLimit(int Value);
  std::string OutputPath() const;
  std::string LastError() const;
  std::uint64_t DroppedLines() const;
  std::uint64_t OpenFailures() const;

 private:
  void WriteHeader();
  void WriteSync(const std::string& line) REQUIRES_SHARED(FStateLock);

  std::string FModuleName;
  bool FIncludeTime;
  TDateTime FStartTime = 0;
  std::atomic<int> FLogLevel;
  std::atomic<bool> FLoggingEnabled;
  std::atomic<bool> FStarted{false};
  mutable TSharedMutex FStateLock;  // producers share it; EndLogging takes it alone
  std::unique_ptr<TLogOutput> FLogOutput GUARDED_BY(FStateLock);
  std::unique_ptr<TLogThread> FLogThread GUARDED_BY(FStateLock);
  int FQueueLimit GUARDED_BY(FStateLock);
  int FFlushLimit GUARDED_BY(FStateLock);
};

// Every logger of the process (each adds itself when created and leaves when ended or freed).
using TLoggerList = std::vector<TQXLogger*>;
TLoggerList LoggerListSnapshot();
// Ends every logger still listed and frees GlobalLogger (done when the program ends).
void EndAllLoggers();

// The log line without time stamp: tag "|" [thread id "|"] area cut or padded to 50 "| " message.
std::string ComposeLogLine(const std::string& AMsg, const std::string& AType, const std::string& AArea);
// The file name a logger writes to for a day: <LogDir>/<module>_<yyyymmdd>[_hhnnsszzz].log.
std::string LogFileName(const std::string& ADir, const std::string& AModuleName, TDateTime AStartTime,
                        bool AIncludeTime);

}  // namespace norvo
