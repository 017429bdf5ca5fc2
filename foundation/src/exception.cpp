/*
 * Derives exception text: own exceptions give their class name and message, others give a
 * demangled type name and what().
 */
#include "foundation/exception.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace norvo {

const char* Exception::what() const noexcept {
  try {
    // The text is kept in a member, so the returned pointer stays valid until the next call on
    // this object.
    what_ = Message();
  } catch (...) {
    // what() must not raise.
    return "exception";
  }
  return what_.c_str();
}

std::string ExceptionClassName(const std::exception& e) {
  if (auto* own = dynamic_cast<const Exception*>(&e)) return own->ClassName();
  const char* mangled = typeid(e).name();
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                std::free);
  // When demangling fails, the raw name from typeid is returned.
  return status == 0 && name ? std::string(name.get()) : std::string(mangled);
}

std::string ExceptionMessage(const std::exception& e) {
  if (auto* own = dynamic_cast<const Exception*>(&e)) return own->Message();
  return e.what();
}

EQXException::EQXException(const std::string& Msg) : Exception(Msg.empty() ? "(no message)" : Msg) {}

std::string EQXException::ErrorLogType() const { return " ERROR   "; }

std::string EQXException::Message() const {
  const char CR = '\r';
  // Lines are separated by a carriage return alone, and the message sits between the body and the
  // closing text.
  std::string text = TypeMessage() + ": " + TitleMessage() + CR;
  text += std::string(71, '-') + CR;
  text += BodyMessage() + CR + CR;
  text += message_ + CR + CR;
  text += EndMessage();
  return text;
}

}  // namespace norvo
