#pragma once
// Puts the C library into a German locale (decimal comma) for one test: the locale is compiled
// with localedef into a temporary folder that LOCPATH points at, so the machine needs no
// generated locales. Everything is restored when the object goes.
#include <string>

#include "testsupport/temp_dir.h"

namespace norvo::testing {

class CommaLocale {
 public:
  CommaLocale();
  ~CommaLocale();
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
