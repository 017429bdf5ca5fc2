// The script language: a bounded run of an arbitrary script on the framework's processor (its
// built-ins, result codes and response variables; no mail account, no layout folder, so nothing
// leaves the process), which stays within a small step and time budget; and the structure
// diagnosis of the script's blocks, which names one of its lines.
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
  try {
    processor.Execute(false);
  } catch (const EScriptingPassthroughException&) {
    // A script may end itself with an HTTP status; the caller answers with it.
  }

  // The diagnosis of the script's blocks, which tools show: it ends, and names a line of the
  // script.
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
  if (const auto fault = CheckScriptStructure(lines, TSimpleScriptLanguageEngine::MaxNesting)) {
    Check(fault->Line >= 1 && fault->Line <= static_cast<int>(lines.size()) && !fault->Message.empty(),
          "the structure diagnosis names line " + std::to_string(fault->Line) + " of " +
              std::to_string(lines.size()) + ": " + fault->Message);
  }
  (void)FindProcedureLine(lines, 0, "P");
  return 0;
}
