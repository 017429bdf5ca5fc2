#pragma once
// The error a list raises for an index outside its items.
#include <string>

#include "foundation/exception.h"

namespace norvo {

class EListError : public Exception {
 public:
  using Exception::Exception;
  std::string ClassName() const override { return "EListError"; }
};

// "List index out of bounds (N)".
inline EListError ListIndexError(long long Index) {
  return EListError("List index out of bounds (" + std::to_string(Index) + ")");
}

}  // namespace norvo
