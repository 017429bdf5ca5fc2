/*
 * Sorts command-line arguments into a help request, a version request, a normal run or an invalid
 * argument. A first pass looks only for help or version anywhere in the list. A second pass then
 * accepts each argument that is a caller-listed plain switch, a logging switch or a workstation
 * switch, and stops at the first argument that is none of these. Switch names may start with "-",
 * "--" or "/" and are compared with SameText. ProgramVersionLine formats the text shown for a
 * version request.
 */
#include "foundation/program_switches.h"

#include <algorithm>

#include "foundation/string_utils.h"
#include "foundation/version_info.h"

namespace norvo {

namespace {

// The name of a switch without its leading "-", "--" or "/".
std::string SwitchName(const std::string& AArg) {
  std::string name = AArg;
  // "-x", "--x" and "/x" all become "x", and "/-x" also becomes "x".
  if (!name.empty() && (name[0] == '-' || name[0] == '/')) name.erase(0, 1);
  if (!name.empty() && name[0] == '-') name.erase(0, 1);
  return name;
}

bool IsSwitchChar(char c) { return c == '-' || c == '/'; }

// "-loglevel:5" and the like: a shared switch with its value after ":" or "=" (or none).
bool IsLoggingSwitch(const std::string& AArg) {
  if (AArg.size() < 2 || !IsSwitchChar(AArg[0])) return false;
  const std::string body = AArg.substr(1);
  // With no ":" or "=" in the argument, the whole body is the name.
  const std::string name = body.substr(0, body.find_first_of(":="));
  return SameText(name, "loglevel") || SameText(name, "logmachine") || SameText(name, "tracelogdir");
}

// "-WSNAME 12" (value in the next argument, returned in AValueFollows), "-WSNAME=12", "/WS:3".
bool IsWorkstationSwitch(const std::string& AArg, bool& AValueFollows) {
  AValueFollows = false;
  if (AArg.size() < 2 || !IsSwitchChar(AArg[0])) return false;
  const std::string body = AArg.substr(1);
  for (const char* name : {"WSNAME", "WSID", "WS"}) {
    const std::size_t n = std::char_traits<char>::length(name);
    if (SameText(body, name)) {
      AValueFollows = true;
      return true;
    }
    // For example, "/WS:3" and "-WSNAME=12" match here, while "-WSX" matches no name.
    if (body.size() > n && SameText(body.substr(0, n), name) && (body[n] == ':' || body[n] == '=')) return true;
  }
  return false;
}

}  // namespace

TProgramRequest ClassifyProgramSwitches(const std::vector<std::string>& AArgs,
                                        const std::vector<std::string>& APlainSwitches, std::string& AUnknown) {
  AUnknown.clear();
  for (const std::string& arg : AArgs) {
    const std::string name = SwitchName(arg);
    // Help or version anywhere in the list wins even if an earlier argument is invalid, and
    // whichever comes first is returned. "-h" matches only in lower case.
    if (arg == "-h" || arg == "/?" || (arg != name && SameText(name, "help"))) return TProgramRequest::Help;
    if (arg != name && SameText(name, "version")) return TProgramRequest::Version;
  }
  for (std::size_t i = 0; i < AArgs.size(); ++i) {
    const std::string& arg = AArgs[i];
    const std::string name = SwitchName(arg);
    // An argument without any prefix also matches a listed name, because its SwitchName is the
    // argument itself.
    const bool plain = !name.empty() && std::any_of(APlainSwitches.begin(), APlainSwitches.end(),
                                                    [&](const std::string& s) { return SameText(s, name); });
    if (plain || IsLoggingSwitch(arg)) continue;
    bool valueFollows = false;
    if (IsWorkstationSwitch(arg, valueFollows)) {
      // The next argument is taken as the value and skipped. If the switch is last, the increment
      // simply ends the loop.
      if (valueFollows) ++i;
      continue;
    }
    // Only the first unrecognized argument is reported.
    AUnknown = arg;
    return TProgramRequest::Invalid;
  }
  return TProgramRequest::Run;
}

std::string ProgramVersionLine(const std::string& AProgram) {
  return AProgram + " " + ProgramProductVersion() + " (file version " + ProgramFileVersion() + ", built " +
         ProgramBuildTimeUTC() + " UTC)";
}

}  // namespace norvo
