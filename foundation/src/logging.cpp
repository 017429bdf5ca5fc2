#include "foundation/logging.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "foundation/exception.h"
#include "foundation/journal_stream.h"
#include "foundation/log_routines.h"
#include "foundation/no_follow.h"
#include "foundation/paths_and_flags.h"
#include "foundation/service_account.h"
#include "foundation/string_utils.h"
#include "foundation/system_info.h"
#include "foundation/version_info.h"

namespace fs = std::filesystem;

namespace norvo {

// ---- module settings ----
std::string LogDir = "logs/";
std::atomic<int> DefaultLogLevel{1};
std::atomic<bool> DefaultLoggingEnabled{true};
int DefaultQueueLimit = 100000;
int DefaultFlushLimit = 100;
int LogAreaWidth = 50;
int LogFilesKept = 30;
bool SynchronousLogging = false;
bool LogThreadIdColumn = false;
bool LogLengthPrefix = false;
bool LogMachineInfo = false;
std::string TraceLogDir;
int LogWriteAttempts = 3;
int LogRetryDelayMs = 10;
int LogQueueFullWaitMs = 2000;
int LogReopenDelayMs = 200;
int LogReopenMaxDelayMs = 30000;

namespace {

TMutex g_loggers_mutex;
// Never freed: loggers may still leave the list while the program ends.
std::vector<TQXLogger*>& Loggers() REQUIRES(g_loggers_mutex) {
  static auto* list = new std::vector<TQXLogger*>();
  return *list;
}

void AddLogger(TQXLogger* logger) {
  TMutexLock lock(g_loggers_mutex);
  Loggers().push_back(logger);
}

void RemoveLogger(TQXLogger* logger) {
  TMutexLock lock(g_loggers_mutex);
  auto& list = Loggers();
  list.erase(std::remove(list.begin(), list.end(), logger), list.end());
}

const char kStampFormat[] = "yyyy-mm-dd hh:nn:ss.zzz";

// Writes the trace file breviklogger.log into the folder ADir: a fresh file under a temporary
// name, renamed into place once whole. The folder may be one another user writes (the service's
// log folder): whatever stands under the name is not followed; anything but a regular file of
// its own is moved aside first. Failures are left unsaid, as the trace file is a convenience.
void WriteTraceFile(const std::string& ADir, const std::string& AText) {
  const char* name = "breviklogger.log";
  TFileHandle folder(::open(ADir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder.Valid()) return;
  struct stat st {};
  if (::fstatat(folder.Get(), name, &st, AT_SYMLINK_NOFOLLOW) == 0 && (!S_ISREG(st.st_mode) || st.st_nlink > 1) &&
      MoveAside(folder.Get(), name).empty())
    return;
  ReplaceFileAt(folder.Get(), name, AText, 0640);
}

}  // namespace

namespace {
// The logging module's start and end: the switches are read when the program starts, and every
// logger still running when it ends writes its queued lines and stops.
struct LoggingModule {
  LoggingModule() {
    try {
      ParseLoggingSwitches();
    } catch (...) {
      // Unreadable switches leave the defaults; the program starts all the same.
    }
  }
  ~LoggingModule() { EndAllLoggers(); }
};
LoggingModule g_logging_module;
}  // namespace

std::string ComposeLogLine(const std::string& AMsg, const std::string& AType, const std::string& AArea) {
  std::string line;
  line.reserve(AType.size() + AMsg.size() + static_cast<std::size_t>(LogAreaWidth) + 16);
  line += AType;
  line += '|';
  if (LogThreadIdColumn) {
    std::string id = std::to_string(static_cast<long>(::syscall(SYS_gettid)));
    if (id.size() < 8) id.append(8 - id.size(), ' ');
    line += id;
    line += '|';
  }
  std::size_t width = static_cast<std::size_t>(std::max(LogAreaWidth, 0));
  std::string area = Utf8Left(AArea, width);
  line += area;
  std::size_t len = Utf8Length(area);
  if (len < width) line.append(width - len, ' ');
  line += "| ";
  line += AMsg;
  return line;
}

std::string LogFileName(const std::string& ADir, const std::string& AModuleName, TDateTime AStartTime,
                        bool AIncludeTime) {
  std::string name = AModuleName + "_" + FormatDateTime("yyyymmdd", AStartTime);
  if (AIncludeTime) name += FormatDateTime("_hhnnsszzz", AStartTime);
  return PathCombine(ADir, name + ".log");
}

// ---- TLogQueueEntry ----

TLogQueueEntry::TLogQueueEntry(std::string AMsg, TLogQueueEntry* APrev) : Msg(std::move(AMsg)) {
  if (APrev) APrev->Next = this;
}

// ---- TLogOutput ----

TLogOutput::TLogOutput(const std::string& AModuleName, bool AIncludeTime)
    : FModuleName(AModuleName), FIncludeTime(AIncludeTime), FStartTime(Now()) {
  FFilename = LogFileName(LogDir, FModuleName, FStartTime, FIncludeTime);
}

TLogOutput::~TLogOutput() = default;

void TLogOutput::OpenLog() {
  TMutexLock lock(FCS);
  OpenOutput();
}

void TLogOutput::CloseLog() {
  TMutexLock lock(FCS);
  CloseOutput();
}

void TLogOutput::FlushLog() {
  TMutexLock lock(FCS);
  CloseOutput();
  OpenOutput();
}

bool TLogOutput::WriteLine(const std::string& msg) {
  TMutexLock lock(FCS);
  if (!FOpen) return false;
  return WriteMsg(msg);
}

void TLogOutput::BuildLogFileName() {
  TDateTime now = Now();
  if (!SameDate(FStartTime, now)) FStartTime = now;
  // The folder is the one of the name given at creation; only the day part follows the clock.
  std::string dir = fs::path(FFilename).parent_path().string();
  FFilename = LogFileName(dir.empty() ? std::string(".") : dir, FModuleName, FStartTime, FIncludeTime);
}

std::string TLogOutput::TakeOpenNote() {
  TMutexLock lock(FCS);
  std::string note;
  note.swap(FOpenNote);
  return note;
}

std::string TLogOutput::Filename() const {
  TMutexLock lock(FCS);
  return FFilename;
}

bool TLogOutput::IsOpen() const {
  TMutexLock lock(FCS);
  return FOpen;
}

TDateTime TLogOutput::StartTime() const {
  TMutexLock lock(FCS);
  return FStartTime;
}

// ---- THandleLogOutput ----

THandleLogOutput::~THandleLogOutput() {
  TMutexLock lock(FCS);
  CloseOutput();
}

void THandleLogOutput::OpenOutput() {
  if (FOpen) return;
  BuildLogFileName();
  const fs::path path(FFilename);
  std::string dir = path.parent_path().string();
  if (dir.empty()) dir = ".";
  const std::string name = path.filename().string();
  std::error_code ec;
  if (!fs::exists(dir, ec)) fs::create_directories(dir, ec);
  // The log folder's own name is the program's; what is in it is reached through its descriptor.
  TFileHandle folder(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder.Valid()) throw EInOutError("Cannot open log file " + FFilename + ": " + std::strerror(errno));
  // Logs name customers and endpoints: the owner writes, its group reads, nobody else. The log
  // folder is shared with the service's group: today's file is appended to only when it is a
  // regular file of its own. A link, a second name of another file or anything else under its
  // name is moved aside as it is (never followed) and today's log is made new.
  int fd = -1;
  int err = 0;
  for (int attempt = 0; attempt < 4 && fd < 0; ++attempt) {
    fd = OpenRegularFile(folder.Get(), name, O_WRONLY | O_APPEND);
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_nlink > 1) {
      ::close(fd);
      fd = -1;
      errno = EMLINK;
    }
    if (fd >= 0) break;
    err = errno;
    if (err == ENOENT) {
      fd = CreateNewFile(folder.Get(), name, 0640);
      if (fd >= 0) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_APPEND);
        // A day's log that root (a console run) begins in the service's folder stays the
        // service's: its lines of that day go on into the same file.
        GiveNewFileToService(folder.Get(), fd);
        break;
      }
      err = errno;
      if (err == EEXIST) continue;  // made meanwhile: taken as above
      break;
    }
    if (err != ELOOP && err != EINVAL && err != EMLINK && err != ENXIO && err != EISDIR) break;
    const std::string aside = MoveAside(folder.Get(), name);
    if (aside.empty()) {
      err = errno;
      throw EInOutError("Cannot open log file " + FFilename + ": it is not a regular file of its own and cannot be moved aside: " +
                        std::strerror(err));
    }
    FOpenNote = "\"" + FFilename + "\" was not a regular file of its own (a link or a second name of another file); it was "
                "moved aside to \"" + PathCombine(dir, aside) + "\" and not followed, and the log goes on in a new file";
  }
  if (fd < 0) throw EInOutError("Cannot open log file " + FFilename + ": " + std::strerror(err != 0 ? err : EIO));
  ofd = fd;
  FOpen = true;
}

void THandleLogOutput::CloseOutput() {
  if (!FOpen) return;
  ::close(ofd);
  ofd = -1;
  FOpen = false;
}

bool THandleLogOutput::WriteMsg(const std::string& msg) {
  if (!FOpen) return false;
  std::string text = msg + "\r\n";
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(ofd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// ---- TLogThread ----

TLogThread::TLogThread(TQXLogger* ALogger, TLogOutput* ALogOutput)
    : FOwner(ALogger), FLogOutput(ALogOutput), FQueueLimit(DefaultQueueLimit), FFlushLimit(DefaultFlushLimit) {
  FThread = std::thread([this] { Execute(); });
}

TLogThread::~TLogThread() {
  Terminate();
  if (FThread.joinable()) FThread.join();
  TMutexLock lock(FCS);
  while (FHead) {
    TLogQueueEntry* e = FHead;
    FHead = e->Next;
    delete e;
  }
  FTail = nullptr;
  FQueueSize = 0;
}

void TLogThread::Enqueue(const std::string& AMsg) {
  TMutexLock lock(FCS);
  if (FTerminated) return;
  auto room = [&]() REQUIRES(FCS) { return FQueueSize < FQueueLimit; };
  if (!room()) {
    // Wait for the writer to make room, but not for ever, and not at all while it cannot write.
    if (!FOutputFailing)
      FSpace.WaitFor(FCS, std::chrono::milliseconds(LogQueueFullWaitMs),
                     [&]() REQUIRES(FCS) { return room() || FTerminated || FOutputFailing; });
    if (FTerminated) return;
    if (!room()) {
      ++FDropped;
      ++FDroppedUnreported;
      return;
    }
  }
  auto* entry = new TLogQueueEntry(AMsg, FTail);
  FTail = entry;
  if (!FHead) FHead = entry;
  ++FQueueSize;
  FWake.NotifyOne();
}

void TLogThread::Terminate() {
  TMutexLock lock(FCS);
  FTerminated = true;
  FWake.NotifyAll();
  FSpace.NotifyAll();
}

bool TLogThread::Terminated() const {
  TMutexLock lock(FCS);
  return FTerminated;
}

bool TLogThread::WaitUntilIdle(std::chrono::milliseconds Timeout) {
  TMutexLock lock(FCS);
  return FSpace.WaitFor(FCS, Timeout, [&]() REQUIRES(FCS) { return FHead == nullptr && !FBusy; });
}

int TLogThread::QueueSize() const {
  TMutexLock lock(FCS);
  return FQueueSize;
}

int TLogThread::QueueLimit() const {
  TMutexLock lock(FCS);
  return FQueueLimit;
}

void TLogThread::SetQueueLimit(int Value) {
  TMutexLock lock(FCS);
  FQueueLimit = Value;
  FSpace.NotifyAll();
}

int TLogThread::FlushLimit() const {
  TMutexLock lock(FCS);
  return FFlushLimit;
}

void TLogThread::SetFlushLimit(int Value) {
  TMutexLock lock(FCS);
  FFlushLimit = Value;
}

std::string TLogThread::LastError() const {
  TMutexLock lock(FCS);
  return FLastError;
}

std::uint64_t TLogThread::DroppedLines() const {
  TMutexLock lock(FCS);
  return FDropped;
}

std::uint64_t TLogThread::OpenFailures() const {
  TMutexLock lock(FCS);
  return FOpenFailures;
}

void TLogThread::RemoveQueueHead() {
  TLogQueueEntry* e = FHead;
  if (!e) return;
  FHead = e->Next;
  if (!FHead) FTail = nullptr;
  delete e;
  --FQueueSize;
  FSpace.NotifyAll();
}

void TLogThread::DropQueueHead() {
  RemoveQueueHead();
  ++FDropped;
  ++FDroppedUnreported;
}

std::string TLogThread::StampLine(const std::string& msg) const {
  std::string line = FormatDateTime(kStampFormat, Now()) + " | " + msg;
  if (LogLengthPrefix) line = DWordToHex(static_cast<std::uint32_t>(Utf8Length(line))) + line;
  return line;
}

std::string TLogThread::ComposeOwnLine(const std::string& tag, const std::string& msg) const {
  return ComposeLogLine(msg, tag, "Logging");
}

void TLogThread::Execute() {
  TMutexLock lock(FCS);
  for (;;) {
    if (FHead == nullptr && !FTerminated) {
      FWake.Wait(FCS, [&]() REQUIRES(FCS) { return FHead != nullptr || FTerminated; });
    } else if (FOutputFailing && !FTerminated) {
      // The output would not open: try again after the back-off, or at once when asked to end.
      FWake.WaitFor(FCS, std::chrono::milliseconds(std::max(FReopenDelayMs, 1)), [&]() REQUIRES(FCS) { return FTerminated; });
    }
    bool terminating = FTerminated;
    FBusy = true;
    if (FHead) {
      lock.Unlock();
      WritePass();
      lock.Lock();
    }
    // Purge at the first pass and then at most once a minute.
    TDateTime now = Now();
    if (!FPurgedOnce || now - FLastPurge > 1.0 / MinsPerDay) {
      FPurgedOnce = true;
      FLastPurge = now;
      lock.Unlock();
      std::string error;
      try {
        PurgeOldLogFiles();
      } catch (const std::exception& e) {
        error = ExceptionClassName(e) + ": " + ExceptionMessage(e);
      }
      lock.Lock();
      if (!error.empty()) FLastError = error;
    }
    FBusy = false;
    if (terminating && FHead) {
      // The output could not take the last lines: they are lost; say so where it can be seen.
      std::uint64_t lost = 0;
      while (FHead) {
        DropQueueHead();
        ++lost;
      }
      std::fprintf(stderr, "%s log: %llu line(s) could not be written before the log ended\n",
                   FOwner ? FOwner->ModuleName().c_str() : "", static_cast<unsigned long long>(lost));
    }
    FSpace.NotifyAll();
    if (terminating) return;
  }
}

void TLogThread::NoteOpenFailure(const std::exception& e) {
  TMutexLock lock(FCS);
  FLastError = ExceptionClassName(e) + ": " + ExceptionMessage(e);
  ++FOpenFailures;
  if (!FOutputFailing) {
    // Said once per failure: the writer keeps trying quietly until the output opens again.
    FOutputFailing = true;
    FReopenDelayMs = std::max(LogReopenDelayMs, 1);
    std::fprintf(stderr, "%s log: %s; lines are kept and written when the log can be opened\n",
                 FOwner ? FOwner->ModuleName().c_str() : "", ExceptionMessage(e).c_str());
    FSpace.NotifyAll();  // producers waiting for room stop waiting
  } else {
    FReopenDelayMs = std::min(FReopenDelayMs * 2, std::max(LogReopenMaxDelayMs, 1));
  }
}

void TLogThread::WritePass() {
  try {
    FLogOutput->OpenLog();
  } catch (const std::exception& e) {
    NoteOpenFailure(e);
    return;
  }
  {
    TMutexLock lock(FCS);
    FOutputFailing = false;
    FReopenDelayMs = 0;
  }
  WriteOpenNote();
  int attempts = 0;
  // After a line was given up, later lines get one attempt each until a write succeeds again, so
  // a long queue in front of a dead output drains in bounded time.
  bool givingUp = false;
  try {
    for (;;) {
      std::string msg;
      std::uint64_t unreported = 0;
      int flushLimit = 0;
      {
        TMutexLock lock(FCS);
        if (!FHead) break;
        msg = FHead->Msg;
        unreported = FDroppedUnreported;
        flushLimit = FFlushLimit;
      }
      if (unreported > 0 && attempts == 0) {
        std::string note = ComposeOwnLine(LogTagWarning, std::to_string(unreported) +
                                                             " log line(s) could not be written and were dropped");
        if (FLogOutput->WriteLine(StampLine(note))) {
          TMutexLock lock(FCS);
          FDroppedUnreported -= unreported;
        }
      }
      bool ok = FLogOutput->WriteLine(StampLine(msg));
      {
        TMutexLock lock(FCS);
        if (ok) {
          RemoveQueueHead();
          attempts = 0;
          givingUp = false;
        } else if (++attempts >= (givingUp ? 1 : std::max(LogWriteAttempts, 1))) {
          DropQueueHead();
          attempts = 0;
          givingUp = true;
        }
      }
      if (!ok) {
        if (attempts > 0) std::this_thread::sleep_for(std::chrono::milliseconds(LogRetryDelayMs << (attempts - 1)));
        // A fresh handle may succeed where the old one failed (a replaced or deleted file).
        FLogOutput->FlushLog();
        WriteOpenNote();
        FLinesSinceFlush = 0;
        continue;
      }
      if (++FLinesSinceFlush > flushLimit) {
        FLogOutput->FlushLog();
        WriteOpenNote();
        FLinesSinceFlush = 0;
      }
    }
  } catch (const std::exception& e) {
    NoteOpenFailure(e);  // reopening the output failed
  }
  try {
    FLogOutput->CloseLog();
  } catch (...) {
    // A failed close loses nothing written; the next line opens the file again.
  }
  FLinesSinceFlush = 0;
}

void TLogThread::WriteOpenNote() {
  const std::string note = FLogOutput->TakeOpenNote();
  if (!note.empty()) FLogOutput->WriteLine(StampLine(ComposeOwnLine(LogTagWarning, note)));
}

void TLogThread::PurgeOldLogFiles() {
  std::string file = FLogOutput->Filename();
  fs::path dir = fs::path(file).parent_path();
  if (dir.empty()) dir = ".";
  const std::string module = FOwner ? FOwner->ModuleName() : std::string();
  const std::string prefix = module + "_";
  std::vector<std::string> keys;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code fec;
    if (!it->is_regular_file(fec)) continue;
    std::string name = it->path().filename().string();
    if (name.size() < prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - 4, 4, ".log") != 0)
      continue;
    auto mtime = it->last_write_time(fec);
    if (fec) continue;
    auto sys = std::chrono::file_clock::to_sys(mtime);
    std::int64_t secs = std::chrono::duration_cast<std::chrono::seconds>(sys.time_since_epoch()).count();
    keys.push_back(FormatDateTime("yyyymmdd", UnixToLocalDateTime(secs)) + "=" + name);
  }
  const std::size_t count = keys.size();
  const std::size_t kept = static_cast<std::size_t>(std::max(LogFilesKept, 0));
  if (count <= kept + 2) return;
  std::sort(keys.begin(), keys.end());
  std::size_t remove = count - kept + 1;
  for (std::size_t i = 0; i < remove && i < count; ++i) {
    std::string name = keys[i].substr(keys[i].find('=') + 1);
    std::error_code rec;
    fs::remove(dir / name, rec);  // a file that cannot be deleted is left
  }
}

// ---- TQXLogger ----

TQXLogger::TQXLogger(const std::string& AModuleName, bool AIncludeTime)
    : FModuleName(AModuleName),
      FIncludeTime(AIncludeTime),
      FLogLevel(DefaultLogLevel.load()),
      FLoggingEnabled(DefaultLoggingEnabled.load()),
      FQueueLimit(100000),
      FFlushLimit(100) {
  if (AIncludeTime) FStartTime = Now();
  AddLogger(this);
}

TQXLogger::~TQXLogger() {
  EndLogging();
  RemoveLogger(this);
}

void TQXLogger::log(int ALevel, const std::string& AMsg, const std::string& AType, const std::string& AArea) {
  if (FLogLevel.load(std::memory_order_relaxed) < ALevel) return;
  try {
    if (!LoggingStarted()) return;
    // Errors and warnings of level 0 reach the journal as well when systemd runs the program.
    if (ALevel == 0 && (AType == LogTagError || AType == LogTagWarning) && JournalStreamConnected()) {
      WriteJournalLine(AType == LogTagError ? JournalPriorityError : JournalPriorityWarning,
                       AArea.empty() ? AMsg : AArea + ": " + AMsg);
    }
    std::string line = ComposeLogLine(AMsg, AType, AArea);
    TReaderLock lock(FStateLock);
    if (SynchronousLogging) {
      WriteSync(line);
      return;
    }
    if (FLogThread) FLogThread->Enqueue(line);
  } catch (...) {
    // Logging never raises into the code that logs.
  }
}

void TQXLogger::WriteSync(const std::string& line) {
  if (!FLogOutput) return;
  try {
    FLogOutput->OpenLog();
    const std::string note = FLogOutput->TakeOpenNote();
    if (!note.empty()) FLogOutput->WriteLine(ComposeLogLine(note, LogTagWarning, "Logging"));
    FLogOutput->WriteLine(line);
  } catch (...) {
    // Logging never raises into the code that logs; this line is lost.
  }
  try {
    FLogOutput->CloseLog();
  } catch (...) {
    // Logging never raises into the code that logs.
  }
}

void TQXLogger::logenter(int ALevel, const std::string& AArea, const std::string& AProcID) {
  log(ALevel, AProcID.empty() ? "BEGIN" : "[" + AProcID + "] BEGIN", LogTagEnter, AArea);
}

void TQXLogger::logexit(int ALevel, const std::string& AArea, const std::string& AProcID) {
  log(ALevel, AProcID.empty() ? "END" : "[" + AProcID + "] END", LogTagExit, AArea);
}

void TQXLogger::logvalue(int ALevel, const std::string& AValueName, const std::string& AValue, int ADots,
                         const std::string& AType, const std::string& AArea) {
  try {
    std::string name = AValueName;
    std::size_t len = Utf8Length(name);
    if (ADots > 0 && len < static_cast<std::size_t>(ADots)) name.append(static_cast<std::size_t>(ADots) - len, '.');
    log(ALevel, name + AValue, AType, AArea);
  } catch (...) {
    // Logging never raises into the code that logs.
  }
}

void TQXLogger::logvalue(int ALevel, const std::string& AValueName, const char* AValue, int ADots,
                         const std::string& AType, const std::string& AArea) {
  logvalue(ALevel, AValueName, std::string(AValue ? AValue : ""), ADots, AType, AArea);
}

void TQXLogger::logvalue(int ALevel, const std::string& AValueName, std::int64_t AValue, int ADots,
                         const std::string& AType, const std::string& AArea) {
  logvalue(ALevel, AValueName, std::to_string(AValue), ADots, AType, AArea);
}

void TQXLogger::logvalue(int ALevel, const std::string& AValueName, int AValue, int ADots, const std::string& AType,
                         const std::string& AArea) {
  logvalue(ALevel, AValueName, static_cast<std::int64_t>(AValue), ADots, AType, AArea);
}

void TQXLogger::logvalue(int ALevel, const std::string& AValueName, double AValue, int ADots,
                         const std::string& AType, const std::string& AArea) {
  logvalue(ALevel, AValueName, FloatToStrF(AValue, 6), ADots, AType, AArea);
}

void TQXLogger::logvalue(int ALevel, const std::string& AValueName, bool AValue, int ADots, const std::string& AType,
                         const std::string& AArea) {
  logvalue(ALevel, AValueName, BoolToText(AValue), ADots, AType, AArea);
}

void TQXLogger::logvalue(int ALevel, const std::string& AValueName, const std::vector<std::string>* AValue,
                         int ADots, const std::string& AType, const std::string& AArea) {
  try {
    if (!AValue) {
      logvalue(ALevel, AValueName, std::string("NIL"), ADots, AType, AArea);
    } else if (AValue->empty()) {
      logvalue(ALevel, AValueName, std::string("[empty]"), ADots, AType, AArea);
    } else {
      std::string indent(static_cast<std::size_t>(std::max(ADots, 0)), ' ');
      for (std::size_t i = 0; i < AValue->size(); ++i)
        log(ALevel, indent + "[" + std::to_string(i) + "] " + (*AValue)[i], AType, AArea);
    }
  } catch (...) {
    // Logging never raises into the code that logs.
  }
}

void TQXLogger::dbg(const std::string& AMsg, const std::string& AMethod) {
  if (!LoggingEnabled()) return;
  log(9, AMsg, LogTagDebug, AMethod);
}

void TQXLogger::exc(const std::exception& E, const std::string& AMethod, const std::string& AProcID) {
  try {
    std::string text;
    if (!AProcID.empty()) text = "[" + AProcID + "] ";
    text += ExceptionClassName(E);
    if (!AMethod.empty()) text += " in " + AMethod + ": " + ExceptionMessage(E);
    log(0, text, LogTagError, "");
  } catch (...) {
    // Logging never raises into the code that logs.
  }
}

void TQXLogger::err(const std::string& AMsg, const std::string& AMethod) { log(0, AMsg, LogTagError, AMethod); }

void TQXLogger::info(int ALevel, const std::string& AMsg, const std::string& AArea) {
  log(ALevel, AMsg, LogTagInfo, AArea);
}

void TQXLogger::warn(int ALevel, const std::string& AMsg, const std::string& AArea) {
  log(ALevel, AMsg, LogTagWarning, AArea);
}

void TQXLogger::StartLogging() {
  {
    TWriterLock lock(FStateLock);
    if (FLogOutput) return;
    try {
      if (LogDir == "logs/" || LogDir == "logs") LogDir = AppDir + "logs/";
      if (!TraceLogDir.empty()) WriteTraceFile(TraceLogDir, "LogDir = \"" + LogDir + "\"\r\n");
      std::error_code ec;
      fs::create_directories(LogDir, ec);  // the whole path; a failure shows when the file is opened
      FLogOutput = std::make_unique<THandleLogOutput>(FModuleName, FIncludeTime);
      if (!SynchronousLogging) {
        FLogThread = std::make_unique<TLogThread>(this, FLogOutput.get());
        FLogThread->SetQueueLimit(FQueueLimit);
        FLogThread->SetFlushLimit(FFlushLimit);
      }
      FStarted.store(true, std::memory_order_release);
    } catch (...) {
      // A logger that cannot start stays silent; the program runs without its log.
    }
  }
  if (LoggingStarted()) WriteHeader();
}

void TQXLogger::WriteHeader() {
  auto line = [this](const std::string& text) { info(0, text, ""); };
  const std::string rule(86, '=');
  line("");
  line(rule);
  line("START OF LOG");
  line(rule);
  line("");
  line("LogLevel = " + std::to_string(LogLevel()));
  line("");
  std::vector<std::string> facts;
  try {
    facts.push_back("Language : " + SystemLanguageName());
    facts.push_back("Locale   : " + SystemLocaleEnglishName());
    facts.push_back("Computer : " + ComputerName());
    facts.push_back("Domain   : " + DomainName());
    if (LogMachineInfo)
      for (const std::string& l : MachineInfoLines()) facts.push_back(l);
  } catch (...) {
    // The header is informational: facts that cannot be read give way to a note.
    facts.assign(1, "*** full system information could not be obtained ***");
  }
  for (const std::string& l : facts) line(l);
  line("");
  line(GetOSVersionString());
}

void TQXLogger::EndLogging() {
  {
    TReaderLock lock(FStateLock);
    if (FLogThread) FLogThread->Terminate();  // wakes producers waiting for room
  }
  {
    TWriterLock lock(FStateLock);
    FStarted.store(false, std::memory_order_release);
    FLogThread.reset();  // writes what is queued, then joins
    FLogOutput.reset();
  }
  RemoveLogger(this);
}

bool TQXLogger::WaitUntilWritten(std::chrono::milliseconds Timeout) {
  TReaderLock lock(FStateLock);
  if (!FLogThread) return true;
  return FLogThread->WaitUntilIdle(Timeout);
}

int TQXLogger::QueueLimit() const {
  TReaderLock lock(FStateLock);
  return FQueueLimit;
}

void TQXLogger::SetQueueLimit(int Value) {
  TWriterLock lock(FStateLock);
  FQueueLimit = Value;
  if (FLogThread) FLogThread->SetQueueLimit(Value);
}

int TQXLogger::QueueSize() const {
  TReaderLock lock(FStateLock);
  return FLogThread ? FLogThread->QueueSize() : 0;
}

int TQXLogger::FlushLimit() const {
  TReaderLock lock(FStateLock);
  return FFlushLimit;
}

void TQXLogger::SetFlushLimit(int Value) {
  TWriterLock lock(FStateLock);
  FFlushLimit = Value;
  if (FLogThread) FLogThread->SetFlushLimit(Value);
}

std::string TQXLogger::OutputPath() const {
  TReaderLock lock(FStateLock);
  return FLogOutput ? FLogOutput->Filename() : std::string();
}

std::string TQXLogger::LastError() const {
  TReaderLock lock(FStateLock);
  return FLogThread ? FLogThread->LastError() : std::string();
}

std::uint64_t TQXLogger::DroppedLines() const {
  TReaderLock lock(FStateLock);
  return FLogThread ? FLogThread->DroppedLines() : 0;
}

std::uint64_t TQXLogger::OpenFailures() const {
  TReaderLock lock(FStateLock);
  return FLogThread ? FLogThread->OpenFailures() : 0;
}

std::vector<TQXLogger*> LoggerListSnapshot() {
  TMutexLock lock(g_loggers_mutex);
  return Loggers();
}

}  // namespace norvo
