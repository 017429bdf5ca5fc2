// The script language: the structure check and a bounded run of an arbitrary script on the
// framework's processor (its built-ins, result codes and response variables; no mail account,
// no layout folder, so nothing leaves the process). The run stays within a small step and time
// budget; a script whose blocks do not pair up runs no line.
#include <chrono>
#include <string>
#include <vector>

#include "common/quilbo_script_language_common.h"
#include "fuzz_support.h"
#include "language/script_structure.h"

using namespace norvo;
using norvo::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  const std::string text = norvo::fuzz::InputText(AData, ASize);

  TQuilboScriptLanguageCommon processor;
  processor.MaxSteps = 5000;
  processor.MaxRunTime = std::chrono::milliseconds(500);
  processor.SetScript(text);
  processor.OpenScript();
  const int varsBefore = processor.ScriptVars().Count();
  try {
    processor.Execute(false);
  } catch (const EScriptingPassthroughException&) {
    // A script may end itself with an HTTP status; the caller answers with it.
  }

  // The structure check alone gives the same verdict on the lines the run read.
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(pos, end - pos));
    pos = end;
    if (pos < text.size() && text[pos] == '\r') ++pos;
    if (pos < text.size() && text[pos] == '\n') ++pos;
  }
  if (CheckScriptStructure(lines, TSimpleScriptLanguageEngine::MaxNesting)) {
    Check(processor.ScriptVars().Count() == varsBefore, "a script refused by the structure check ran lines");
  }
  return 0;
}
