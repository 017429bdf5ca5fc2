/*
 * A hierarchy where EQuilboException is the root and EHTTPResponseException adds an HTTP status.
 * Each subclass prefixes its message with a fixed label and passes its fixed code through the
 * protected constructor, so catching EHTTPResponseException yields both the text and the code.
 */
#pragma once

// Exceptions of the middleware framework that carry an HTTP status code with their
// message: a refused request (400), a server fault (500), missing functionality (400).

#include <string>

#include "foundation/exception.h"

namespace norvo {

class EQuilboException : public Exception {
 public:
  explicit EQuilboException(std::string AMessage) : Exception(std::move(AMessage)) {}
  std::string ClassName() const override { return "EQuilboException"; }
};

class EHTTPResponseException : public EQuilboException {
 public:
  explicit EHTTPResponseException(std::string AMessage) : EQuilboException(std::move(AMessage)) {}
  std::string ClassName() const override { return "EHTTPResponseException"; }

  // Stays 0 when built through the public constructor; only the protected one sets it.
  int HTTPCode = 0;

 protected:
  EHTTPResponseException(std::string AMessage, int ACode) : EQuilboException(std::move(AMessage)), HTTPCode(ACode) {}
};

class EInvalidRequest : public EHTTPResponseException {
 public:
  // For example, EInvalidRequest("bad sort") carries "Invalid Request: bad sort" with HTTPCode
  // 400.
  explicit EInvalidRequest(const std::string& AMessage) : EHTTPResponseException("Invalid Request: " + AMessage, 400) {}
  std::string ClassName() const override { return "EInvalidRequest"; }
};

class ENotYetImplemented : public EHTTPResponseException {
 public:
  explicit ENotYetImplemented(const std::string& AMessage)
      : EHTTPResponseException("Functionality not implemented: " + AMessage, 400) {}
  std::string ClassName() const override { return "ENotYetImplemented"; }
};

class EServerError : public EHTTPResponseException {
 public:
  explicit EServerError(const std::string& AMessage) : EHTTPResponseException("Server Error: " + AMessage, 500) {}
  std::string ClassName() const override { return "EServerError"; }
};

class EInvalidValue : public EInvalidRequest {
 public:
  using EInvalidRequest::EInvalidRequest;
  std::string ClassName() const override { return "EInvalidValue"; }
};

}  // namespace norvo
