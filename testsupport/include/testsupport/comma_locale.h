#pragma once
// Puts the C library into a German locale (decimal comma) for one test: the locale is compiled
// with localedef once into the build folder ("test-locales") and LOCPATH points there, so the
// machine needs no generated locales. Everything is restored when the object goes.
#include <string>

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
  bool hadPath_ = false;
  std::string oldPath_, oldLocale_;
  bool active_ = false;
};

}  // namespace norvo::testing
