#pragma once
// systemd's own review of a unit file, offline (no systemd running): "systemd-analyze verify"
// and the exposure rating of "systemd-analyze security".
#include <stdio.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <utility>

namespace norvo::testing {

// Output (standard output and error) and exit status of a shell command line.
inline std::pair<std::string, int> RunShell(const std::string& ACommand) {
  std::string out;
  FILE* p = ::popen((ACommand + " 2>&1").c_str(), "r");
  if (p == nullptr) return {"", -1};
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
  const int status = ::pclose(p);
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

inline bool SystemdAnalyzePresent() { return RunShell("command -v systemd-analyze").second == 0; }

// Verifies the unit without a complaint (its manual page found where the sources keep it) and
// expects an exposure rating of at most AMaxExposure.
inline void ExpectSystemdApproves(const std::string& AUnitPath, double AMaxExposure) {
  const std::string manPath = "MANPATH=" + std::string(NORVO_SOURCE_DIR) + "/connector/man ";
  const auto [verifyOut, verifyStatus] = RunShell(manPath + "systemd-analyze verify " + AUnitPath);
  EXPECT_EQ(verifyStatus, 0) << verifyOut;
  EXPECT_EQ(verifyOut, "") << "verify is clean";

  const auto [securityOut, securityStatus] = RunShell("systemd-analyze security --offline=true " + AUnitPath);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(securityOut, m, std::regex("Overall exposure level for [^:]*: ([0-9.]+)")))
      << securityOut;
  EXPECT_LE(std::stod(m[1]), AMaxExposure) << securityOut;
}

}  // namespace norvo::testing
