#include "testsupport/comma_locale.h"

#include <stdlib.h>

#include <clocale>
#include <cstdlib>

namespace norvo::testing {

CommaLocale::CommaLocale() {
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

CommaLocale::~CommaLocale() {
  std::setlocale(LC_ALL, oldLocale_.c_str());
  if (hadPath_)
    setenv("LOCPATH", oldPath_.c_str(), 1);
  else
    unsetenv("LOCPATH");
}

}  // namespace norvo::testing
