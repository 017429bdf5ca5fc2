#pragma once
// What a program's command line asks for before the program does anything: run, show its usage,
// show its version, or nothing it understands. Both programs share the logging switches
// ("-loglevel:5", "/tracelogdir=...", "-logmachine:Y") and the workstation switches ("-WSNAME 12",
// "-WSID=7", "/WS:3"); each adds its own plain switches ("console", "install"...), which may be
// written with "-", "--" or "/" or as a bare word, in any letter case.
#include <string>
#include <vector>

namespace norvo {

enum class TProgramRequest { Run, Help, Version, Invalid };

// "--help", "-h", "-help", "/?" ask for the usage, "--version" for the version; any argument that
// is neither one of APlainSwitches nor a shared switch makes the command line invalid, and
// AUnknown names it.
TProgramRequest ClassifyProgramSwitches(const std::vector<std::string>& AArgs,
                                        const std::vector<std::string>& APlainSwitches, std::string& AUnknown);

// "<program> <product version> (file version <file version>, built <mm/dd/yyyy hh:nn:ss> UTC)".
std::string ProgramVersionLine(const std::string& AProgram);

}  // namespace norvo
