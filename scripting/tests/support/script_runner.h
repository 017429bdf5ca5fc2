#pragma once
// Runs a script text on an engine of the test's choice and keeps what the engine displayed.
#include <memory>
#include <string>
#include <vector>

#include "foundation/streams.h"
#include "foundation/text_stream.h"
#include "language/script_engine.h"

namespace norvo::testing {

// The script text (lines joined with CR LF) as the engine's stream.
inline std::unique_ptr<TAnsiTextStream> ScriptStreamOf(const std::vector<std::string>& Lines) {
  std::string text;
  for (const auto& line : Lines) text += line + "\r\n";
  return std::make_unique<TAnsiTextStream>(std::make_unique<TMemoryStream>(text));
}

// Assigns the script, opens it and collects the display messages into Messages.
inline void LoadScript(TSimpleScriptLanguageEngine& Engine, const std::vector<std::string>& Lines,
                       std::vector<std::string>& Messages) {
  Engine.SetScriptStream(ScriptStreamOf(Lines));
  Engine.SetScriptIsOpen(true);
  Engine.OnDisplayMessage = [&Messages](TSimpleScriptLanguageEngine&, const std::string& Msg) {
    Messages.push_back(Msg);
  };
  Engine.OpenScript();
}

}  // namespace norvo::testing
