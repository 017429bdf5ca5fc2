#pragma once
// The base exception of the system and the framework exception with its framed message.
#include <exception>
#include <string>

namespace norvo {

// Base of every exception the system raises. ClassName() names the class the way log lines
// show it ("EQXException", "EConvertError"...); Message() is the text meant for a person.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  ~Exception() override = default;

  virtual std::string ClassName() const { return "Exception"; }
  virtual std::string Message() const { return message_; }
  const char* what() const noexcept override;

 protected:
  std::string message_;

 private:
  mutable std::string what_;
};

// A text that does not convert to a number, date or other value.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
  std::string ClassName() const override { return "EConvertError"; }
};

// A file that cannot be opened, created or written.
class EInOutError : public Exception {
 public:
  using Exception::Exception;
  std::string ClassName() const override { return "EInOutError"; }
};

// The class name of any exception: ClassName() for ours, the demangled type name otherwise.
std::string ExceptionClassName(const std::exception& e);
// The text of any exception: Message() for ours, what() otherwise.
std::string ExceptionMessage(const std::exception& e);

// The framework's exception for an internal error whose text is meant for a person. Its message
// is a framed block built from the virtual parts below, so a descendant that overrides a part
// (say TitleMessage) gets its own frame without building the text itself:
//   TypeMessage ": " TitleMessage CR, 71 "-" CR, BodyMessage CR CR, text CR CR, EndMessage
// (CR alone, no line feed). An empty text becomes "(no message)".
class EQXException : public Exception {
 public:
  explicit EQXException(const std::string& Msg);

  std::string ClassName() const override { return "EQXException"; }
  // The framed message (the raiser's text inside the frame).
  std::string Message() const override;
  // The raiser's own text, without the frame.
  const std::string& RawMessage() const { return message_; }

  virtual std::string ErrorLogType() const;
  virtual std::string ErrorLogMessage() const { return Message(); }
  virtual std::string ErrorDisplayMessage() const { return Message(); }
  virtual std::string TypeMessage() const { return "INTERNAL ERROR"; }
  virtual std::string TitleMessage() const { return "A serious internal error has occurred"; }
  virtual std::string BodyMessage() const { return "The generated error message follows:"; }
  virtual std::string EndMessage() const { return "Contact Brevik Software tech support"; }
};

}  // namespace norvo
