#pragma once
// The line-oriented script engine: one statement per line, the first word naming it, blocks
// opened and closed by keywords and tracked on a stack of nesting levels (at most 40 deep).
// Values are texts; numbers are texts that read as numbers. The engine shows nothing itself: it
// tells its client what happens through its events and its error fields.
//
// A run is bounded: it ends with a line error when it has run MaxSteps lines, when it has run
// longer than MaxRunTime, or when Cancel is called (from any thread). Nothing is checked before
// the run: a line that cannot be run shows its line error and the run goes on, as stored scripts
// expect; the bounds are what stop a script that would never end.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/text_stream.h"
#include "language/script_exceptions.h"
#include "language/script_variables.h"
#include "language/tokenizer.h"

namespace norvo {

// Status of a nesting level.
enum class skip_status : std::uint8_t {
  IGNORE = 0,       // lines are read but not executed
  PROCESS = 1,      // lines are executed
  SKIP = 2,         // the whole block is passed over
  PROC_SEARCH = 3,  // looking for the PROCEDURE a DO names
};

struct Skip_record {
  skip_status status = skip_status::IGNORE;
  int line_num = 0;      // the line that opened the level
  std::string ProcName;  // the SELECT's expression or the DO's procedure name (50 characters)
  int count = 0;         // condition evaluations made for the level's child
  bool call = false;     // opened by a DO
};

class TSimpleScriptLanguageEngine {
 public:
  using TMessageEvent = std::function<void(TSimpleScriptLanguageEngine& Sender, const std::string& Msg)>;
  using TBreakpointEvent = std::function<void(TSimpleScriptLanguageEngine& Sender, int BreakpointIndex)>;
  using TNotifyEvent = std::function<void(TSimpleScriptLanguageEngine& Sender)>;

  static constexpr int MaxNesting = 40;
  // Expressions nest (LEN( inside LEN( ...) at most this deep; deeper is a line error.
  static constexpr int MaxExpressionDepth = 100;
  static constexpr int BreakpointCount = 1000;

  TSimpleScriptLanguageEngine();
  virtual ~TSimpleScriptLanguageEngine();
  TSimpleScriptLanguageEngine(const TSimpleScriptLanguageEngine&) = delete;
  TSimpleScriptLanguageEngine& operator=(const TSimpleScriptLanguageEngine&) = delete;

  virtual std::string ClassName() const { return "TSimpleScriptLanguageEngine"; }

  // ---- the script ----
  // Takes ownership of the stream.
  void SetScriptStream(std::unique_ptr<TAnsiTextStream> AStream);
  TAnsiTextStream* ScriptStream() const { return FCommandStream.get(); }
  bool ScriptIsOpen() const { return FScriptIsOpen; }
  void SetScriptIsOpen(bool Value) { FScriptIsOpen = Value; }
  TScriptVariables& ScriptVars() { return FUserVars; }
  const TScriptVariables& ScriptVars() const { return FUserVars; }

  // ---- events ----
  TNotifyEvent BeforeProcessLine;
  TNotifyEvent AfterProcessLine;
  TBreakpointEvent OnBreakpoint;
  TMessageEvent OnDebugMessage;
  TMessageEvent OnDisplayMessage;

  // The script file's name shown in line errors.
  std::string FScriptFile;
  // Line numbers at which OnBreakpoint fires; -1 is no breakpoint.
  std::vector<int> DBG_Script_Breakpoints;

  // ---- the run's bounds ----
  std::int64_t MaxSteps = 1'000'000;
  std::chrono::milliseconds MaxRunTime{60'000};
  // Ends the running script after its current line (callable from any thread).
  void Cancel() { FCancelled = true; }
  // A flag owned by the caller that ends the run as Cancel does; unlike Cancel, a start of the
  // run does not clear it (a cancel that comes before the run starts is kept). nullptr: none.
  void SetCancelSource(const std::atomic<bool>* ASource) { FCancelSource = ASource; }

  // ---- lifecycle ----
  virtual void FatalError(const std::string& msg);
  virtual void DebugMessage(const std::string& msg);
  virtual void DisplayMessage(const std::string& msg);
  virtual void CloseScript();
  virtual double EvalLeftSide(const std::string& S);
  virtual double EvalRightSide(const std::string& S);
  virtual void Execute(bool Reset_All_Values);
  virtual void AllocStructures();
  virtual void FreeStructures();
  virtual void Initialize();
  virtual void OpenScript();
  virtual void PostExecute(bool Reset_All_Values);
  virtual void PreExecute(bool Reset_All_Values);
  virtual bool PreProcessCommand();
  virtual std::string Process_Set();
  virtual bool ProcessCommand();
  virtual void ProcessExtendedCommand();
  virtual std::string ReservedVar(const std::string& ValueName);
  virtual bool ResolveUserVar(const std::string& ValueName, std::string& Value);
  virtual std::string ResolveValue(const std::string& ValueLocation);
  virtual void Show_Form_Error(const std::string& S);
  virtual std::string PreProcessStringExpression(const std::string& s);
  virtual std::string String_Expression(const std::string& s);

  // ---- errors ----
  void ClearError();
  void SetError(int AErrorCode, const std::string& AErrorMessage);
  int ErrorLine = 0;
  int ErrorCode = 0;
  std::string ErrorMessage;
  // Non-zero stops the run; cleared by OpenScript.
  int Form_Error = 0;

  // The number of times the innermost WHILE condition was evaluated in the current pass.
  int Loop_Count() const;
  // The current nesting level (0 to 40) and the line number of the current line.
  int CurrentLevel() const { return Current_if; }
  int CurrentLine() const { return form_line_no; }

  // ---- values ----
  double Double_expression(const std::string& s);
  int IntNumber_expression(const std::string& s);
  skip_status Evaluate(int Start_Param);
  // Upper-cases a to z outside single and double quotes.
  static std::string SpecialUpper(const std::string& s);

 protected:
  // The statements.
  void Process_StartIf(const std::string& Closing);
  void Process_ElseIf();
  void Process_EndIf();
  void Process_EndWhile();
  void Process_StartSelect();
  void Process_StartCase();
  void Process_EndCase();
  void Process_EndSelect();
  void Process_StartCall();
  void Process_HandleCall();
  void Process_EndCall();
  void Process_user();
  void Process_Increment();
  void Process_Decrement();

  // Opens the level of an IF, WHILE or SELECT line; answers the parent level when it executes
  // (the new level then waits for its status), nullptr when the new level is passed over.
  Skip_record* OpenBlockLevel();
  void PushSkipRecord();
  void PopSkipRecord();
  Skip_record* Level(int Index) const;
  Skip_record& CurrentRecord() const;
  // Reports a line error through Show_Form_Error and ends the run with it.
  [[noreturn]] void LineFault(const std::string& Msg);
  // Records an exception of the current line: Form_Error, ErrorLine, ErrorMessage and the log.
  void RecordLineException(const std::exception& e, const std::string& AMethod);

  // Reads the next line into command; false at the end of the script. After a DO it passes
  // over the lines up to the one that may start the procedure (the fast scan).
  bool NextLine();
  // Ends the run when it was cancelled or has run longer than MaxRunTime.
  void CheckRunTime();
  // The next line read is line Line_No + 1; line Line_No becomes the current line.
  void Rewind(int Line_No);
  void CheckRunBounds();

  bool did_rewind = false;
  // Texts that end the fast scan after a DO ("PROCEDURE NAME", "PROC NAME"); empty: no scan.
  std::string FastScanDec1;
  std::string FastScanDec2;
  // For each procedure searched in this run (by FastScanDec1), the lines that end its fast scan.
  std::unordered_map<std::string, std::vector<int>> FScanStops;
  bool FScriptIsOpen = false;
  TScriptVariables FUserVars;
  std::unique_ptr<TAnsiTextStream> FCommandStream;
  std::vector<std::string> FLines;  // the script's lines, read from the stream at the start of a run
  std::string command;
  std::vector<std::unique_ptr<Skip_record>> skip_command;  // empty when not allocated
  int Current_if = 0;
  int lines = 0;         // the number of the current line (lines read from the start)
  int form_line_no = 0;  // the line number error texts show
  std::unique_ptr<TTokenizer> tokens;

 private:
  void ChangeCounter(int Delta);
  friend class TExpressionDepthGuard;
  int FExpressionDepth = 0;
  std::int64_t FSteps = 0;
  std::chrono::steady_clock::time_point FRunStart;
  std::atomic<bool> FCancelled{false};
  const std::atomic<bool>* FCancelSource = nullptr;
};

}  // namespace norvo
