#pragma once
// The global log routines every part of the system logs through, on the process's one logger.
//
// The convention of every routine: an area name (its own or its class's and method's name);
// LogEnter (or LogMsg "BEGIN" with LogTagEnter) at entry, at its detail level (9 for most);
// its steps with LogTagInfo at that level; when an exception passes, LogExc(e, area + " while " +
// step) and re-raise (or swallow at the top of an event handler); LogExit at exit.
#include <exception>
#include <string>
#include <vector>

#include "foundation/logging.h"

namespace norvo {

// The process's logger; every routine below does nothing while it is nullptr. Set and cleared
// on the thread that starts and ends logging, before and after the other threads log.
extern TQXLogger* GlobalLogger;
// A second reference to the same logger, for the business objects and the script framework;
// the service sets it when its scheduler starts. Use it only when it is set.
extern TQXLogger* FrameworkLogger;

void LogMsg(int ALevel, const std::string& AMsg, const std::string& AType = LogTagInfo,
            const std::string& AArea = "");
void LogEnter(int ALevel, const std::string& AArea, const std::string& AProcID = "");
void LogExit(int ALevel, const std::string& AArea, const std::string& AProcID = "");
void LogInfo(int ALevel, const std::string& AMsg, const std::string& AArea = "");
void LogWarn(int ALevel, const std::string& AMsg, const std::string& AArea = "");
void LogErr(const std::string& AMsg, const std::string& AMethod = "");
void LogDbg(const std::string& AMsg, const std::string& AMethod = "");
// Class name; with AMethod: " in ", AMethod, ": " and the message (carriage returns and all).
void LogExc(const std::exception& E, const std::string& AMethod = "", const std::string& AProcID = "");
void LogValue(int ALevel, const std::string& AValueName, const std::string& AValue, int ADots,
              const std::string& AType = LogTagInfo, const std::string& AArea = "");

// Creates GlobalLogger when there is none (an existing one keeps its module name) and starts it.
void StartGlobalLogging(const std::string& AModuleName, bool AIncludeTime = false);
// Ends and frees GlobalLogger (and clears FrameworkLogger when it is the same logger).
void EndGlobalLogging();
// DefaultLogLevel and the logger's level.
void SetGlobalLogLevel(int Value);
// The logger's level; -1 without logger.
int GetGlobalLogLevel();
void SetGlobalLoggingEnabled(bool Value);
bool GlobalLoggingStarted();

// Reads the switches loglevel, logmachine and tracelogdir ("-" or "/", ":" or "=", any case)
// into the module settings. Run when the program starts; a program that sets its arguments
// with SetCommandLineArgs runs it again.
void ParseLoggingSwitches();
void ParseLoggingSwitches(const std::vector<std::string>& Args);

// The shared log folder of both programs: ProgramData/BrevikSoftware/Corvane/Logs.
std::string ProgramLogDir();

}  // namespace norvo
