#pragma once
// A shell command line run to its end, for tests that check a program's output.
#include <string>
#include <utility>

namespace norvo::testing {

// Output (standard output and error) and exit status of a shell command line; status -1 when it
// could not run or did not exit normally.
std::pair<std::string, int> RunShell(const std::string& ACommand);

}  // namespace norvo::testing
