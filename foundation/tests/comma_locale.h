#pragma once
// Puts the C library into a German locale (decimal comma) for one test: the locale is compiled
// with localedef into a temporary folder that LOCPATH points at, so the machine needs no
// generated locales. Everything is restored when the object goes.
#include <stdlib.h>

#include <clocale>
#include <string>

#include "testsupport/temp_dir.h"

namespace norvo::testing {

class CommaLocale {
 public:
  CommaLocale() {
    const char* oldPath = getenv("LOCPATH");
    hadPath_ = oldPath != nullptr;
    if (oldPath) oldPath_ = oldPath;
    const char* old = std::setlocale(LC_ALL, nullptr);
    oldLocale_ = old ? old : "C";
    std::string cmd = "localedef -i de_DE -f UTF-8 " + dir_.path() + "de_DE.UTF-8 >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return;
    setenv("LOCPATH", dir_.path().c_str(), 1);
    active_ = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  }
  ~CommaLocale() {
    std::setlocale(LC_ALL, oldLocale_.c_str());
    if (hadPath_)
      setenv("LOCPATH", oldPath_.c_str(), 1);
    else
      unsetenv("LOCPATH");
  }
  CommaLocale(const CommaLocale&) = delete;
  CommaLocale& operator=(const CommaLocale&) = delete;
  // Whether the comma locale is in force.
  bool active() const { return active_; }

 private:
  TempDir dir_;
  bool hadPath_ = false;
  std::string oldPath_, oldLocale_;
  bool active_ = false;
};

}  // namespace norvo::testing
