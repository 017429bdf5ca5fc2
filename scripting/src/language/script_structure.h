#pragma once
// A diagnosis of a script's blocks for tools that show a script's faults: IF/ENDIF,
// WHILE/ENDWHILE, SELECT/ENDSELECT and CASE/ENDCASE pair up, IF lines end in THEN and WHILE lines
// in DO in fifth place, blocks nest at most MaxDepth deep, every DO names a PROCEDURE found after
// it, and every line splits into its arguments. The engine does not ask it: a script runs as
// written, each faulty line showing its own line error. It takes time in proportion to the
// script's size.
#include <optional>
#include <string>
#include <vector>

namespace norvo {

struct TScriptStructureError {
  int Line = 0;  // counted from 1
  std::string Message;
};

std::optional<TScriptStructureError> CheckScriptStructure(const std::vector<std::string>& Lines, int MaxDepth);

// The index (from 0) of the first line after AfterLine whose statement is PROCEDURE with the
// name AName (exact), -1 when there is none.
int FindProcedureLine(const std::vector<std::string>& Lines, int AfterLine, const std::string& AName);

}  // namespace norvo
