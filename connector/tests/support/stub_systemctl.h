#pragma once
// systemd for the service's install and uninstall, where systemd does not run as PID 1: the unit
// folder in the test's own folder, and a systemctl first on PATH that only notes its calls.
// PATH and the unit folder setting are put back when the object goes.

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "support/connector_test_environment.h"

namespace norvo::testing {

class StubSystemctl {
 public:
  // folder: the test's folder, ending in "/"
  explicit StubSystemctl(const std::string& folder) : folder_(folder), unitDir_(folder + "systemd/") {
    const std::string bin = folder + "bin/";
    std::filesystem::create_directories(bin);
    FailOn("");
    setenv("NORVO_SYSTEMD_UNIT_DIR", unitDir_.c_str(), 1);
    oldPath_ = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (bin + ":" + oldPath_).c_str(), 1);
  }
  ~StubSystemctl() {
    setenv("PATH", oldPath_.c_str(), 1);
    unsetenv("NORVO_SYSTEMD_UNIT_DIR");
  }
  StubSystemctl(const StubSystemctl&) = delete;
  StubSystemctl& operator=(const StubSystemctl&) = delete;

  // From now on a call whose first argument is AVerb ("daemon-reload", "enable", "disable")
  // fails as systemctl does when systemd refuses (exit status 1, a reason on standard error);
  // an empty verb makes every call succeed again. Every call is noted either way.
  void FailOn(const std::string& AVerb) {
    const std::string script = folder_ + "bin/systemctl";
    WriteFileBytes(script, "#!/bin/sh\necho \"$*\" >> " + folder_ + "systemctl.calls\n" +
                               (AVerb.empty() ? std::string()
                                              : "if [ \"$1\" = \"" + AVerb + "\" ]; then\n"
                                                "  echo \"Failed to " + AVerb + ": Access denied\" >&2\n  exit 1\nfi\n"));
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  }

  // Where the service writes its unit file.
  const std::string& UnitDir() const { return unitDir_; }
  // The command lines systemctl was called with, one a line.
  std::string Calls() const { return ReadWholeFile(folder_ + "systemctl.calls"); }

 private:
  std::string folder_, unitDir_, oldPath_;
};

}  // namespace norvo::testing
