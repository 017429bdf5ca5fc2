#pragma once
// The errors of the schema model.

#include "foundation/exception.h"

namespace norvo {

class ESchemaException : public Exception {
 public:
  using Exception::Exception;
  std::string ClassName() const override { return "ESchemaException"; }
};

// A table that could not be built: the failure's class name, " exception while building columns
// list: " and its message.
class ESchemaColumnsException : public ESchemaException {
 public:
  using ESchemaException::ESchemaException;
  std::string ClassName() const override { return "ESchemaColumnsException"; }
};

}  // namespace norvo
