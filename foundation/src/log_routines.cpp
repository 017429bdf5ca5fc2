/*
 * Process-wide logging front end: the free functions forward to GlobalLogger and do nothing while
 * it is null. Starting creates that logger once, and ending detaches it from both globals before
 * stopping and freeing it. The level and enabled setters also store module defaults that later
 * loggers start from. Command-line switches can set the level, machine-info output and the trace
 * folder.
 */
#include "foundation/log_routines.h"

#include "foundation/paths_and_flags.h"
#include "foundation/string_utils.h"

namespace norvo {

TQXLogger* GlobalLogger = nullptr;
TQXLogger* FrameworkLogger = nullptr;

void LogMsg(int ALevel, const std::string& AMsg, const std::string& AType, const std::string& AArea) {
  if (GlobalLogger) GlobalLogger->log(ALevel, AMsg, AType, AArea);
}

void LogEnter(int ALevel, const std::string& AArea, const std::string& AProcID) {
  if (GlobalLogger) GlobalLogger->logenter(ALevel, AArea, AProcID);
}

void LogExit(int ALevel, const std::string& AArea, const std::string& AProcID) {
  if (GlobalLogger) GlobalLogger->logexit(ALevel, AArea, AProcID);
}

void LogInfo(int ALevel, const std::string& AMsg, const std::string& AArea) {
  if (GlobalLogger) GlobalLogger->info(ALevel, AMsg, AArea);
}

void LogWarn(int ALevel, const std::string& AMsg, const std::string& AArea) {
  if (GlobalLogger) GlobalLogger->warn(ALevel, AMsg, AArea);
}

void LogErr(const std::string& AMsg, const std::string& AMethod) {
  if (GlobalLogger) GlobalLogger->err(AMsg, AMethod);
}

void LogDbg(const std::string& AMsg, const std::string& AMethod) {
  if (GlobalLogger) GlobalLogger->dbg(AMsg, AMethod);
}

void LogExc(const std::exception& E, const std::string& AMethod, const std::string& AProcID) {
  if (GlobalLogger) GlobalLogger->exc(E, AMethod, AProcID);
}

void LogValue(int ALevel, const std::string& AValueName, const std::string& AValue, int ADots,
              const std::string& AType, const std::string& AArea) {
  if (GlobalLogger) GlobalLogger->logvalue(ALevel, AValueName, AValue, ADots, AType, AArea);
}

void StartGlobalLogging(const std::string& AModuleName, bool AIncludeTime) {
  // A second start reuses the existing logger and only calls StartLogging again.
  if (!GlobalLogger) GlobalLogger = new TQXLogger(AModuleName, AIncludeTime);
  GlobalLogger->StartLogging();
}

void EndGlobalLogging() {
  try {
    TQXLogger* logger = GlobalLogger;
    if (!logger) return;
    // Detaching first makes calls made during the shutdown find no logger.
    GlobalLogger = nullptr;
    if (FrameworkLogger == logger) FrameworkLogger = nullptr;
    logger->EndLogging();
    delete logger;
  } catch (...) {
    // Ending the log runs at shut-down; there is nothing left to report to.
  }
}

void SetGlobalLogLevel(int Value) {
  // Also the default for loggers created later.
  DefaultLogLevel = Value;
  if (GlobalLogger) GlobalLogger->SetLogLevel(Value);
}

// Returns -1 when no global logger exists.
int GetGlobalLogLevel() { return GlobalLogger ? GlobalLogger->LogLevel() : -1; }

void SetGlobalLoggingEnabled(bool Value) {
  DefaultLoggingEnabled = Value;
  if (GlobalLogger) GlobalLogger->SetLoggingEnabled(Value);
}

bool GlobalLoggingStarted() { return GlobalLogger && GlobalLogger->LoggingStarted(); }

void ParseLoggingSwitches(const std::vector<std::string>& Args) {
  std::string value;
  if (GetCmdLineSwitchValue("loglevel", "-/", true, value, Args)) {
    value = Trim(value);
    int level = 0;
    // A value that is not a number keeps the level as it is.
    if (!value.empty() && TryStrToInt(value, level)) {
      SetGlobalLogLevel(level);
      // Level 0 also turns logging off; any other number turns it on.
      SetGlobalLoggingEnabled(level != 0);
    }
  }
  if (GetCmdLineSwitchValue("logmachine", "-/", true, value, Args)) {
    value = Trim(value);
    if (!value.empty()) {
      // Only the first character counts, and only in upper case: "1", "True" and "Yes" enable it,
      // but "true" does not.
      LogMachineInfo = value[0] == '1' || value[0] == 'T' || value[0] == 'Y';
      // Machine info keeps logging enabled even when the level switch turned it off.
      SetGlobalLoggingEnabled(DefaultLoggingEnabled.load() || LogMachineInfo);
    }
  }
  if (GetCmdLineSwitchValue("tracelogdir", "-/", true, value, Args)) {
    value = Trim(value);
    if (!value.empty()) TraceLogDir = value;
  }
}

// Reads the process's own command-line arguments.
void ParseLoggingSwitches() { ParseLoggingSwitches(CommandLineArgs()); }

std::string ProgramLogDir() { return PathCombine(ProgramDataDir(), "BrevikSoftware", "Corvane", "Logs"); }

void EndAllLoggers() {
  // Every logger still running writes what it has queued and stops. The global logger is ours
  // and is freed; any other logger belongs to whoever created it and is only ended here.
  TQXLogger* global = GlobalLogger;
  GlobalLogger = nullptr;
  FrameworkLogger = nullptr;
  // Iterates a copy of the list, since EndLogging removes each logger from the shared list.
  for (TQXLogger* logger : LoggerListSnapshot()) {
    try {
      logger->EndLogging();
    } catch (...) {
      // Every logger still ends, whatever one of them does.
    }
  }
  // Freed only after the loop has ended it along with the rest.
  delete global;
  LogDir.clear();
  TraceLogDir.clear();
}

}  // namespace norvo
