/*
 * Runs a command through the shell with standard error merged into standard output, returning that
 * text and the exit code, or -1 when popen fails or the command did not exit normally.
 */
#include "testsupport/run_shell.h"

#include <stdio.h>
#include <sys/wait.h>

namespace norvo::testing {

std::pair<std::string, int> RunShell(const std::string& ACommand) {
  std::string out;
  FILE* p = ::popen((ACommand + " 2>&1").c_str(), "r");
  if (p == nullptr) return {"", -1};
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
  const int status = ::pclose(p);
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

}  // namespace norvo::testing
