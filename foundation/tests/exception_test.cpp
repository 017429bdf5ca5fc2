/*
 * Tests the framed message of EQXException: a title line, a rule of 71 dashes, a fixed lead-in,
 * the raw text and a closing line, joined only by carriage returns. Message and what() give the
 * same frame, and RawMessage gives the bare text. A descendant that overrides TitleMessage changes
 * only the title. ExceptionClassName and ExceptionMessage are checked on this library's exceptions
 * and on standard ones.
 */
#include "foundation/exception.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

namespace norvo {

TEST(EQXException, FramesTheTextWithCarriageReturnsOnly) {
  EQXException e("Invalid value");
  const std::string expected = "INTERNAL ERROR: A serious internal error has occurred\r" + std::string(71, '-') +
                               "\r" + "The generated error message follows:\r\r" + "Invalid value\r\r" +
                               "Contact Brevik Software tech support";
  EXPECT_EQ(e.Message(), expected);
  EXPECT_EQ(std::string(e.what()), expected);
  // The frame must contain no line feeds at all.
  EXPECT_EQ(std::count(expected.begin(), expected.end(), '\n'), 0);
  // Four CRs before the text's line, two after it.
  std::string msg = e.Message();
  std::size_t at = msg.find("Invalid value");
  EXPECT_EQ(std::count(msg.begin(), msg.begin() + static_cast<long>(at), '\r'), 4);
  EXPECT_EQ(std::count(msg.begin() + static_cast<long>(at), msg.end(), '\r'), 2);
  EXPECT_EQ(e.ClassName(), "EQXException");
  EXPECT_EQ(e.RawMessage(), "Invalid value");
}

TEST(EQXException, RuleIsSeventyOneDashes) {
  std::string msg = EQXException("x").Message();
  // The rule lies between the first and second carriage returns.
  std::size_t first = msg.find('\r') + 1;
  std::size_t end = msg.find('\r', first);
  EXPECT_EQ(msg.substr(first, end - first), std::string(71, '-'));
}

TEST(EQXException, EmptyTextReadsNoMessage) {
  // An empty text is replaced by "(no message)" inside the frame.
  EXPECT_NE(EQXException("").Message().find("\r\r(no message)\r\r"), std::string::npos);
}

class ETitledException : public EQXException {
 public:
  using EQXException::EQXException;
  std::string TitleMessage() const override { return "Our own title"; }
  std::string ClassName() const override { return "ETitledException"; }
};

TEST(EQXException, DescendantOverridingAPartGetsItsOwnFrame) {
  ETitledException e("boom");
  EXPECT_EQ(e.Message().rfind("INTERNAL ERROR: Our own title\r", 0), 0u);
  EXPECT_NE(std::string(e.what()).find("boom"), std::string::npos);
  // ErrorLogType is a fixed, blank-padded label, and ErrorLogMessage repeats the whole frame.
  EXPECT_EQ(e.ErrorLogType(), " ERROR   ");
  EXPECT_EQ(e.ErrorLogMessage(), e.Message());
}

TEST(Exception, ClassNamesOfOursAndOthers) {
  EXPECT_EQ(ExceptionClassName(EConvertError("x")), "EConvertError");
  EXPECT_EQ(ExceptionClassName(std::runtime_error("x")), "std::runtime_error");
  EXPECT_EQ(ExceptionMessage(std::runtime_error("plain")), "plain");
  EXPECT_EQ(ExceptionMessage(Exception("ours")), "ours");
}

}  // namespace norvo
