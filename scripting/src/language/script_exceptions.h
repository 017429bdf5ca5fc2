#pragma once
// The exceptions of the script language. Execute lets EScriptingPassthroughException (and what
// derives from it) through to its caller; every other exception becomes an error of its line.
#include <string>

#include "foundation/exception.h"

namespace norvo {

class EScriptLanguageException : public Exception {
 public:
  using Exception::Exception;
  std::string ClassName() const override { return "EScriptLanguageException"; }
};

class ETooFewParamsException : public EScriptLanguageException {
 public:
  using EScriptLanguageException::EScriptLanguageException;
  std::string ClassName() const override { return "ETooFewParamsException"; }
};

class EInvalidParamException : public EScriptLanguageException {
 public:
  using EScriptLanguageException::EScriptLanguageException;
  std::string ClassName() const override { return "EInvalidParamException"; }
};

class EScriptingPassthroughException : public Exception {
 public:
  using Exception::Exception;
  std::string ClassName() const override { return "EScriptingPassthroughException"; }
};

// Script text made fit for a log line or an error text: every NUL character becomes "\0".
std::string VisibleNul(const std::string& S);

}  // namespace norvo
