#pragma once
// A stand-in for systemctl, first on PATH while the object lives: it records each call's
// arguments (one line each) and answers "show" from a state file of "LoadState ActiveState
// SubState" lines (the first line is answered and dropped while more than one remains).
// "start" and "stop" copy the file "on-start" / "on-stop" over the states when present, or fail
// with the text of "start-error" / "stop-error" on standard error. "show-error" makes "show" fail.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "testsupport/temp_dir.h"

namespace norvo::testing {

class SystemctlStub {
 public:
  SystemctlStub() {
    const std::string& d = dir_.path();
    std::ofstream script(d + "systemctl");
    script << "#!/bin/sh\n"
              "d='" << d << "'\n"
              "echo \"$*\" >> \"$d/calls\"\n"
              "case \"$1\" in\n"
              "  show)\n"
              "    if [ -f \"$d/show-error\" ]; then cat \"$d/show-error\" >&2; exit 1; fi\n"
              "    line=$(head -n 1 \"$d/states\")\n"
              "    if [ \"$(wc -l < \"$d/states\")\" -gt 1 ]; then\n"
              "      tail -n +2 \"$d/states\" > \"$d/states.tmp\" && mv \"$d/states.tmp\" \"$d/states\"\n"
              "    fi\n"
              "    set -- $line\n"
              "    printf 'LoadState=%s\\nActiveState=%s\\nSubState=%s\\n' \"$1\" \"$2\" \"$3\" ;;\n"
              "  start|stop)\n"
              "    if [ -f \"$d/$1-error\" ]; then cat \"$d/$1-error\" >&2; exit 1; fi\n"
              "    if [ -f \"$d/on-$1\" ]; then cp \"$d/on-$1\" \"$d/states\"; fi ;;\n"
              "esac\n";
    script.close();
    std::filesystem::permissions(d + "systemctl", std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    oldPath_ = path ? path : "";
    setenv("PATH", (d + ":" + oldPath_).c_str(), 1);
    States("loaded inactive dead");
  }
  ~SystemctlStub() { setenv("PATH", oldPath_.c_str(), 1); }

  // Lines "LoadState ActiveState SubState".
  void States(const std::string& lines) { Write("states", lines); }
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_.path() + name, std::ios::trunc) << text << "\n";
  }
  std::string Calls() const {
    std::ifstream in(dir_.path() + "calls");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  int CallCount() const {
    const std::string c = Calls();
    int n = 0;
    for (char ch : c) n += ch == '\n';
    return n;
  }

 private:
  TempDir dir_;
  std::string oldPath_;
};

}  // namespace norvo::testing
