/*
 * Runs a script held as text lines. Execute reads every line from the stream, and NextLine hands
 * them one at a time to ProcessCommand, which splits each line into tokens and acts on its first
 * word. Block statements push and pop Skip_record levels on skip_command; a level's status decides
 * whether the lines inside it run, and loops, RETURN and the end of a call move the read position
 * through Rewind. A DO opens a searching level and sets up the fast scan, which jumps to the next
 * line that may declare the procedure. Lines are acted on only after OpenScript has built the
 * tokenizer and level 0.
 */
#include "language/script_engine.h"

#include <algorithm>
#include <climits>

#include "foundation/list_error.h"
#include "foundation/log_routines.h"
#include "foundation/string_utils.h"
#include "language/script_keywords.h"

namespace norvo {

namespace {

const char CR = '\r';

// A counter one step further; a step beyond the 32-bit range raises ERangeError.
int CheckedAdd(int Value, int Delta) {
  int result = 0;
  // The builtin reports whether the exact sum fits in int. For example, CheckedAdd(2147483647, 1)
  // throws instead of wrapping to a negative number.
  if (__builtin_add_overflow(Value, Delta, &result)) throw ERangeError("Range check error");
  return result;
}

}  // namespace

// All 1000 breakpoint slots start at -1, which never equals a line number, because lines is at
// least 1 whenever a line is processed.
TSimpleScriptLanguageEngine::TSimpleScriptLanguageEngine() : DBG_Script_Breakpoints(BreakpointCount, -1) {}

TSimpleScriptLanguageEngine::~TSimpleScriptLanguageEngine() {
  FCommandStream.reset();
  FreeStructures();
}

void TSimpleScriptLanguageEngine::SetScriptStream(std::unique_ptr<TAnsiTextStream> AStream) {
  FCommandStream = std::move(AStream);
}

// ---- messages ----

void TSimpleScriptLanguageEngine::DisplayMessage(const std::string& msg) {
  if (OnDisplayMessage) OnDisplayMessage(*this, msg);
}

void TSimpleScriptLanguageEngine::DebugMessage(const std::string& msg) {
  if (OnDebugMessage) OnDebugMessage(*this, msg);
}

void TSimpleScriptLanguageEngine::Show_Form_Error(const std::string& S) {
  // An empty text shows nothing, so callers can pass a message that may be empty without checking
  // it first.
  if (S.empty()) return;
  DisplayMessage("File:   " + FScriptFile + CR + "Line #: " + std::to_string(form_line_no) + CR + S);
}

void TSimpleScriptLanguageEngine::FatalError(const std::string& msg) {
  DisplayMessage("FATAL!  " + msg + CR + "Lines=" + std::to_string(lines) + CR + "Command=" + command);
}

void TSimpleScriptLanguageEngine::ClearError() {
  ErrorLine = 0;
  ErrorCode = 0;
  ErrorMessage.clear();
}

void TSimpleScriptLanguageEngine::SetError(int AErrorCode, const std::string& AErrorMessage) {
  ErrorCode = AErrorCode;
  ErrorMessage = AErrorMessage;
  ErrorLine = form_line_no;
}

void TSimpleScriptLanguageEngine::LineFault(const std::string& Msg) {
  Show_Form_Error(Msg);
  throw EScriptLanguageException(Msg);
}

void TSimpleScriptLanguageEngine::RecordLineException(const std::exception& e, const std::string& AMethod) {
  // Setting Form_Error ends the Execute loop after this line. In this code only AllocStructures
  // sets it back to 0.
  Form_Error = 1;
  ErrorLine = form_line_no;
  ErrorMessage = ExceptionClassName(e) + " exception on line #" + std::to_string(form_line_no) + ": " +
                 VisibleNul(ExceptionMessage(e));
  LogExc(e, AMethod);
}

// ---- lifecycle ----

void TSimpleScriptLanguageEngine::AllocStructures() {
  // Starts from nothing, so a second OpenScript replaces the tokenizer and every level. Level 0 is
  // made PROCESS here because a pushed Skip_record starts as IGNORE.
  FreeStructures();
  tokens = std::make_unique<TTokenizer>();
  auto level0 = std::make_unique<Skip_record>();
  level0->status = skip_status::PROCESS;
  skip_command.push_back(std::move(level0));
  Current_if = 0;
  Form_Error = 0;
}

void TSimpleScriptLanguageEngine::FreeStructures() {
  tokens.reset();
  while (skip_command.size() > 1) skip_command.pop_back();
  skip_command.clear();
  Current_if = 0;
}

void TSimpleScriptLanguageEngine::Initialize() {
  did_rewind = false;
  while (Current_if > 0) PopSkipRecord();
  // Initialize pops back to level 0 but keeps it, so level 0's PROCESS status and the tokenizer
  // last from one run to the next.
  Current_if = 0;
  form_line_no = 0;
  command.clear();
}

void TSimpleScriptLanguageEngine::OpenScript() {
  // Nothing happens unless SetScriptIsOpen(true) came first. If building the structures fails, the
  // script is closed, so FScriptIsOpen is false afterwards.
  if (!FScriptIsOpen) return;
  try {
    AllocStructures();
    Initialize();
  } catch (const std::exception& e) {
    LogExc(e, ClassName() + ".OpenScript");
    FreeStructures();
    CloseScript();
  }
}

void TSimpleScriptLanguageEngine::CloseScript() {
  FCommandStream.reset();
  FLines.clear();
  FScanStops.clear();
  FScriptIsOpen = false;
}

void TSimpleScriptLanguageEngine::PreExecute(bool) {}
void TSimpleScriptLanguageEngine::PostExecute(bool) {}
bool TSimpleScriptLanguageEngine::PreProcessCommand() { return true; }

// ---- the run ----

void TSimpleScriptLanguageEngine::CheckRunTime() {
  // The caller's flag is only read here and never reset.
  if (FCancelled || (FCancelSource && FCancelSource->load())) throw EScriptLanguageException("Script run cancelled");
  if (std::chrono::steady_clock::now() - FRunStart > MaxRunTime)
    throw EScriptLanguageException("Script stopped after running longer than " +
                                   std::to_string(MaxRunTime.count()) + " ms");
}

void TSimpleScriptLanguageEngine::CheckRunBounds() {
  CheckRunTime();
  // Counts only lines that were read and run; lines the fast scan jumps over are not counted.
  if (++FSteps > MaxSteps)
    throw EScriptLanguageException("Script stopped after " + std::to_string(MaxSteps) + " lines");
}

void TSimpleScriptLanguageEngine::Execute(bool Reset_All_Values) {
  PreExecute(Reset_All_Values);
  if (FScriptIsOpen) {
    Initialize();
    form_line_no = 0;
    lines = 0;
    FLines.clear();
    if (FCommandStream) {
      FCommandStream->SetPosition(0);
      std::string line;
      while (FCommandStream->ReadLn(line) >= 0) FLines.push_back(line);
    }
    FSteps = 0;
    FCancelled = false;
    FRunStart = std::chrono::steady_clock::now();
    FastScanDec1.clear();
    FastScanDec2.clear();
    FScanStops.clear();
    bool go = true;
    // The loop ends on QUIT (ProcessCommand returns false), on an exception recorded in
    // Form_Error, or once lines has passed the last line. A NextLine that returns false has
    // already moved lines past the end, so this condition is what stops the loop.
    while (go && Form_Error == 0 && lines < static_cast<int>(FLines.size())) {
      try {
        if (!NextLine()) continue;
        // Error texts name the line's place in the script, also after a loop or a call went back.
        form_line_no = lines;
        CheckRunBounds();
        go = ProcessCommand();
      } catch (const EScriptingPassthroughException& e) {
        RecordLineException(e, ClassName() + ".Execute: line #" + std::to_string(form_line_no));
        throw;
      } catch (const std::exception& e) {
        RecordLineException(e, ClassName() + ".Execute: line #" + std::to_string(form_line_no));
      }
    }
    // A DO whose procedure never came would otherwise end the run as if it had succeeded, with
    // every line after the DO left out.
    if (go && Form_Error == 0 && !skip_command.empty() && CurrentRecord().status == skip_status::PROC_SEARCH) {
      // The error points at the DO's line, which the searching level keeps in line_num.
      form_line_no = CurrentRecord().line_num;
      const std::string message = "Procedure " + VisibleNul(CurrentRecord().ProcName) + " not found after its DO";
      Show_Form_Error(message);
      RecordLineException(EScriptLanguageException(message), ClassName() + ".Execute: line #" +
                                                                 std::to_string(form_line_no));
    }
  }
  PostExecute(Reset_All_Values);
}

namespace {

// Whether the line, without its leading blanks and control characters, begins with Prefix once
// its letters are upper-cased.
bool UpperLineBeginsWith(std::string_view Line, const std::string& Prefix) {
  std::size_t i = 0;
  while (i < Line.size() && static_cast<unsigned char>(Line[i]) <= ' ') ++i;
  // Only the line's letters are upper-cased, while Prefix is compared as given, so a lower-case
  // letter in Prefix never matches. A longer name also matches: PROC FOO begins PROC FOOBAR.
  if (Prefix.empty() || Line.size() - i < Prefix.size()) return false;
  for (std::size_t k = 0; k < Prefix.size(); ++k) {
    char c = Line[i + k];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != Prefix[k]) return false;
  }
  return true;
}

// Whether the line holds nothing to compare: blank, or a comment beginning with "*".
bool PassedOverInScan(std::string_view Line) {
  std::size_t i = 0;
  while (i < Line.size() && static_cast<unsigned char>(Line[i]) <= ' ') ++i;
  // These lines never end the fast scan, so a PROCEDURE line that is commented out with * is not
  // found.
  return i == Line.size() || Line[i] == '*';
}

}  // namespace

bool TSimpleScriptLanguageEngine::NextLine() {
  const int count = static_cast<int>(FLines.size());
  if (FastScanDec1.empty()) {
    const bool more = lines < count;
    // lines counts from 1: after reading FLines[4] it is 5, the number of the line now in command.
    // At the end it still steps past count.
    command = more ? Trim(FLines[static_cast<std::size_t>(lines)]) : std::string();
    ++lines;
    return more;
  }
  // The fast scan after a DO: lines are passed over, unread, up to the first that begins with
  // "PROCEDURE NAME" or "PROC NAME"; that line is the one read.
  // The stops of a procedure are found once a run, so a call costs the same however often the
  // procedure is called.
  const std::string dec1 = std::move(FastScanDec1);
  const std::string dec2 = std::move(FastScanDec2);
  // The texts are moved out and then cleared because a moved-from string is not guaranteed to be
  // empty. Only this call jumps ahead. If the stop turns out to name another procedure (a longer
  // name), the level stays PROC_SEARCH and the following lines are read one at a time.
  FastScanDec1.clear();
  FastScanDec2.clear();
  auto found = FScanStops.find(dec1);
  // Keying on dec1 alone is enough, since dec1 fixes dec2: both hold the same name cut to 50
  // characters (60 minus the 10 of "PROCEDURE ", 55 minus the 5 of "PROC ").
  if (found == FScanStops.end()) {
    std::vector<int> stops;
    for (int i = 0; i < count; ++i) {
      const std::string& line = FLines[static_cast<std::size_t>(i)];
      if (!PassedOverInScan(line) && (UpperLineBeginsWith(line, dec1) || UpperLineBeginsWith(line, dec2)))
        stops.push_back(i);
      // The scan covers the whole script at once and pushes the stops in increasing order, which
      // lower_bound needs. The time and cancel bounds are checked every 1024 lines.
      if ((i & 1023) == 1023) CheckRunTime();
    }
    found = FScanStops.emplace(dec1, std::move(stops)).first;
  }
  const auto stop = std::lower_bound(found->second.begin(), found->second.end(), lines);
  if (stop == found->second.end()) {
    // With no stop left, the Execute loop ends and the run reports the procedure as not found.
    lines = count + 1;
    command.clear();
    return false;
  }
  lines = *stop + 1;
  command = Trim(FLines[static_cast<std::size_t>(*stop)]);
  return true;
}

void TSimpleScriptLanguageEngine::Rewind(int Line_No) {
  if (Line_No < 0) Line_No = 0;
  if (Line_No > static_cast<int>(FLines.size())) Line_No = static_cast<int>(FLines.size());
  lines = Line_No;
  command = Line_No > 0 ? Trim(FLines[static_cast<std::size_t>(Line_No - 1)]) : std::string();
  // did_rewind tells the next IF, WHILE or SELECT that it was reached by going back, so the
  // parent's count carries on instead of restarting.
  did_rewind = true;
}

bool TSimpleScriptLanguageEngine::ProcessCommand() {
  // The before and after handlers fire around every line, also when the line throws.
  if (BeforeProcessLine) BeforeProcessLine(*this);
  bool result = true;
  try {
    if (PreProcessCommand() && !Trim(command).empty()) {
      if (!tokens) {
        FatalError("Arguments structure not assigned in ProcessCommand");
      } else {
        // While a DO is searching, only a PROCEDURE line is acted on; every other keyword is
        // passed over.
        const bool searching = !skip_command.empty() && CurrentRecord().status == skip_status::PROC_SEARCH;
        tokens->Split(command, searching ? 2 : 255);
        SplitCounterStatement(tokens->ArgList);
        if (tokens->Count() >= 1) {
          const std::string first = tokens->GetToken(1);
          const auto keyword = LookupScriptKeyword(first);
          if (!keyword) {
            // Words starting with * or ; are comments. Other unknown words go to
            // ProcessExtendedCommand only when the level executes, so unknown lines inside blocks
            // that do not run stay silent.
            if (first[0] != '*' && first[0] != ';' && !skip_command.empty() &&
                CurrentRecord().status == skip_status::PROCESS)
              ProcessExtendedCommand();
          } else {
            if (OnBreakpoint) {
              // A breakpoint matches when its slot holds the current line's number. The handler
              // gets the slot's index counted from 1 and fires at most once per line, even if
              // several slots hold that number. Only lines that begin with a keyword reach this
              // check.
              for (int i = 0; i < static_cast<int>(DBG_Script_Breakpoints.size()); ++i)
                if (DBG_Script_Breakpoints[static_cast<std::size_t>(i)] == lines) {
                  OnBreakpoint(*this, i + 1);
                  break;
                }
            }
            using K = TScriptKeyword;
            if (searching) {
              if (*keyword == K::kwProcedure) Process_HandleCall();
            } else {
              // Openers are handled in every state so that nesting stays balanced inside blocks
              // that do not run; OpenBlockLevel marks those levels SKIP.
              switch (*keyword) {
                case K::kwIf: Process_StartIf("THEN"); break;
                case K::kwWhile: Process_StartIf("DO"); break;
                case K::kwSelect: Process_StartSelect(); break;
                default: break;
              }
              // The status checked here is read after the openers have run, but an opener's
              // keyword matches no case in this switch.
              if (!skip_command.empty() && CurrentRecord().status == skip_status::PROCESS) {
                switch (*keyword) {
                  case K::kwSet: Process_Set(); break;
                  case K::kwQuit: result = false; break;
                  case K::kwUser: Process_user(); break;
                  case K::kwDo: Process_StartCall(); break;
                  case K::kwProcedure: Process_HandleCall(); break;
                  case K::kwReturn: Process_EndCall(); break;
                  case K::kwInc: Process_Increment(); break;
                  case K::kwDec: Process_Decrement(); break;
                  default: break;
                }
              }
              // Closers and CASE are handled in every state because they must change or pop the
              // current level whatever its status is.
              switch (*keyword) {
                case K::kwElse: Process_ElseIf(); break;
                case K::kwEndIf: Process_EndIf(); break;
                case K::kwEndWhile: Process_EndWhile(); break;
                case K::kwEndSelect: Process_EndSelect(); break;
                case K::kwCase: Process_StartCase(); break;
                case K::kwEndCase: Process_EndCase(); break;
                default: break;
              }
            }
          }
        }
      }
    }
  } catch (...) {
    if (AfterProcessLine) AfterProcessLine(*this);
    throw;
  }
  if (AfterProcessLine) AfterProcessLine(*this);
  return result;
}

void TSimpleScriptLanguageEngine::ProcessExtendedCommand() {
  Show_Form_Error("Invalid keyword detected in [" + command + "]");
}

// ---- nesting levels ----

Skip_record* TSimpleScriptLanguageEngine::Level(int Index) const {
  if (Index < 0 || Index >= static_cast<int>(skip_command.size())) return nullptr;
  return skip_command[static_cast<std::size_t>(Index)].get();
}

// at throws std::out_of_range when no level is allocated, and Execute records that as a line
// error.
Skip_record& TSimpleScriptLanguageEngine::CurrentRecord() const { return *skip_command.at(static_cast<std::size_t>(Current_if)); }

void TSimpleScriptLanguageEngine::PushSkipRecord() {
  if (skip_command.empty()) {
    FatalError("Skip structure not assigned in PushSkipRecord");
    return;
  }
  if (Current_if >= MaxNesting) {
    FatalError("Maximum IFs exceeded during form generation!");
    return;
  }
  skip_command.push_back(std::make_unique<Skip_record>());
  ++Current_if;
}

void TSimpleScriptLanguageEngine::PopSkipRecord() {
  if (skip_command.empty()) {
    FatalError("Skip structure not assigned in PopSkipRecord");
    return;
  }
  // Level 0 is never popped, so a closer with no block open does nothing.
  if (Current_if == 0) return;
  skip_command.pop_back();
  --Current_if;
}

int TSimpleScriptLanguageEngine::Loop_Count() const {
  if (skip_command.empty()) throw EScriptLanguageException("Skip structure not assigned in Loop_Count");
  if (Current_if == 0) return 0;
  // The count lives on the parent of the innermost level, where Process_StartIf and
  // Process_StartSelect add to it.
  return Level(Current_if - 1)->count;
}

// ---- statements ----

Skip_record* TSimpleScriptLanguageEngine::OpenBlockLevel() {
  Skip_record* parent = Level(Current_if);
  if (!parent) {
    DisplayMessage("PREVIOUS \"IF\" NOT ALLOCED IN STARTIF!");
    return nullptr;
  }
  PushSkipRecord();
  Skip_record& level = CurrentRecord();
  level.line_num = lines;
  // Under a parent that does not execute, the new level is SKIP rather than IGNORE. ELSE toggles
  // only IGNORE and PROCESS, and CASE acts only on IGNORE, so neither can turn such a level on.
  if (parent->status == skip_status::PROCESS) return parent;
  level.status = skip_status::SKIP;
  return nullptr;
}

void TSimpleScriptLanguageEngine::Process_StartIf(const std::string& Closing) {
  if (Current_if >= MaxNesting) {
    Show_Form_Error("Too many nested IFs!");
    return;
  }
  // IF X = 1 THEN gives the tokens IF, X, =, 1 and THEN. The fifth token must be the closing word
  // (THEN, or DO for WHILE), and Evaluate starts at token 2.
  if (tokens->Count() < 5 || tokens->GetToken(5) != Closing) {
    Show_Form_Error("KEYWORD NOT FOUND [" + Closing + "]");
    return;
  }
  Skip_record* parent = OpenBlockLevel();
  if (!parent) return;
  Skip_record& level = CurrentRecord();
  // Debug texts are built only when a handler is set. A failure while building them is dropped so
  // that it cannot end the line.
  if (OnDebugMessage) {
    try {
      DebugMessage("Evaluating \"" + tokens->GetToken(2) + " " + tokens->GetToken(3) + " " + tokens->GetToken(4));
      DebugMessage(std::string(11, ' ') + "\"" + tokens->GetToken(2) + "=[" + String_Expression(tokens->GetToken(2)) +
                   "]");
    } catch (const std::exception&) {
    }
  }
  level.status = Evaluate(2);
  // When the condition holds, a first arrival resets the parent's count before adding 1, while an
  // arrival through a WHILE's rewind keeps it. A loop therefore counts its passes: 1, then 2 after
  // the first ENDWHILE, and so on.
  if (level.status == skip_status::IGNORE)
    did_rewind = false;
  else if (!did_rewind)
    parent->count = 0;
  parent->count = CheckedAdd(parent->count, 1);
  did_rewind = false;
}

void TSimpleScriptLanguageEngine::Process_ElseIf() {
  if (skip_command.empty()) {
    FatalError("Skip structure not assigned in Process_ElseIf");
    return;
  }
  Skip_record& level = CurrentRecord();
  if (level.status == skip_status::IGNORE)
    level.status = skip_status::PROCESS;
  else if (level.status == skip_status::PROCESS)
    level.status = skip_status::IGNORE;
}

void TSimpleScriptLanguageEngine::Process_EndIf() { PopSkipRecord(); }

void TSimpleScriptLanguageEngine::Process_EndWhile() {
  did_rewind = false;
  if (Current_if == 0) return;
  const Skip_record& level = CurrentRecord();
  // The status and line are read before the pop, because the pop destroys the level.
  const bool loop = level.status == skip_status::PROCESS;
  const int whileLine = level.line_num;
  PopSkipRecord();
  if (loop) Rewind(whileLine - 1);
}

void TSimpleScriptLanguageEngine::Process_StartSelect() {
  if (Current_if >= MaxNesting) {
    Show_Form_Error("Too many nested IFs!");
    return;
  }
  Skip_record* parent = OpenBlockLevel();
  if (!parent) return;
  Skip_record& level = CurrentRecord();
  // An executing SELECT's level stays IGNORE until a CASE matches. Its expression text is kept in
  // ProcName so each CASE can compare with it.
  if (!did_rewind) parent->count = 0;
  parent->count = CheckedAdd(parent->count, 1);
  level.ProcName = tokens->GetToken(2).substr(0, 50);
  did_rewind = false;
}

void TSimpleScriptLanguageEngine::Process_StartCase() {
  if (skip_command.empty()) {
    FatalError("Skip structure not assigned in Process_StartCase");
    return;
  }
  Skip_record& level = CurrentRecord();
  // Only a SELECT that has not matched yet tests its CASEs. The first match becomes PROCESS and
  // ENDCASE turns it to SKIP, so later CASEs never match.
  if (level.status != skip_status::IGNORE) return;
  // The CASE line is rewritten as a comparison: after SELECT X, the line CASE 3 is evaluated from
  // token 2 as 3 = X.
  tokens->SetToken(3, "=");
  tokens->SetToken(4, level.ProcName);
  if (Evaluate(2) == skip_status::PROCESS)
    level.status = skip_status::PROCESS;
  else
    did_rewind = false;
}

void TSimpleScriptLanguageEngine::Process_EndCase() {
  if (skip_command.empty()) {
    FatalError("Skip structure not assigned in Process_EndCase");
    return;
  }
  Skip_record& level = CurrentRecord();
  if (level.status == skip_status::PROCESS) level.status = skip_status::SKIP;
}

void TSimpleScriptLanguageEngine::Process_EndSelect() { PopSkipRecord(); }

void TSimpleScriptLanguageEngine::Process_StartCall() {
  if (skip_command.empty()) {
    FatalError("Skip structure not assigned in Process_StartCall");
    return;
  }
  // Beyond the deepest level a DO has no effect.
  if (Current_if >= MaxNesting) return;
  const std::string name = tokens->GetToken(2);
  // The caller's count is zeroed before the call level is pushed on top of it.
  CurrentRecord().count = 0;
  PushSkipRecord();
  Skip_record& level = CurrentRecord();
  // The DO's line number is where RETURN resumes and where a not-found error points.
  level.line_num = lines;
  level.ProcName = name.substr(0, 50);
  level.status = skip_status::PROC_SEARCH;
  level.call = true;
  FastScanDec1 = ("PROCEDURE " + name).substr(0, 60);
  FastScanDec2 = ("PROC " + name).substr(0, 55);
}

void TSimpleScriptLanguageEngine::Process_HandleCall() {
  Skip_record& level = CurrentRecord();
  // The name is compared on its first 50 characters, as the DO stored it; a different name leaves
  // the search running.
  if (level.status == skip_status::PROC_SEARCH && tokens->GetToken(2).substr(0, 50) == level.ProcName)
    level.status = skip_status::PROCESS;
}

void TSimpleScriptLanguageEngine::Process_EndCall() {
  if (Current_if == 0) return;
  // Looks for the nearest level opened by a DO; level 0 is never treated as a call level.
  int callLevel = Current_if;
  while (callLevel > 0 && !Level(callLevel)->call) --callLevel;
  if (callLevel > 0) {
    // Inside a called procedure the call ends at once, whatever blocks of the procedure are
    // open: going back to the innermost block's first line would run its lines a second time.
    const int doLine = Level(callLevel)->line_num;
    while (Current_if >= callLevel) PopSkipRecord();
    Rewind(doLine);
    return;
  }
  // Outside a call RETURN leaves the innermost block and goes on after its first line.
  const int openingLine = CurrentRecord().line_num;
  PopSkipRecord();
  Rewind(openingLine);
}

void TSimpleScriptLanguageEngine::Process_user() {
  // Only USER MESSAGE does anything. The shown text is cut to 70 characters, and an empty text
  // shows nothing.
  if (tokens->GetToken(2) != "MESSAGE") return;
  const std::string text = String_Expression(tokens->GetToken(3)).substr(0, 70);
  if (!text.empty()) DisplayMessage(text);
}

void TSimpleScriptLanguageEngine::ChangeCounter(int Delta) {
  const std::string name = tokens->GetToken(2);
  std::string value;
  ResolveUserVar(name, value);
  int number = 0;
  // An unset or non-numeric value counts as 0, so INC on a new variable stores 1. A step past the
  // int range throws ERangeError, which Execute records as a line error that ends the run.
  if (!TryStrToInt(value, number)) number = 0;
  FUserVars.SetValue(name, std::to_string(CheckedAdd(number, Delta)));
}

void TSimpleScriptLanguageEngine::Process_Increment() { ChangeCounter(1); }
void TSimpleScriptLanguageEngine::Process_Decrement() { ChangeCounter(-1); }

}  // namespace norvo
