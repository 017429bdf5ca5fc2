#pragma once

#include <string>

#include "foundation/exception.h"

namespace norvo {

// Raised when an operation that a descendant must provide is called on a class
// that does not provide it.
class EAbstractError : public Exception {
 public:
  EAbstractError() : Exception("Abstract Error") {}
  explicit EAbstractError(std::string AMessage) : Exception(std::move(AMessage)) {}
  std::string ClassName() const override { return "EAbstractError"; }
};

}  // namespace norvo
