/*
 * Checks the XML helpers: typed readers of attributes and child elements that fall back to
 * defaults, the boolean rule, conversion errors and how their messages are framed, and floats read
 * the same under any locale. It also covers escaping, and a loader that refuses malformed
 * documents and entity declarations yet reloads what it saves. Each test parses its own text with
 * Doc and reads from the root element.
 */
#include "foundation/xml_readers.h"

#include <gtest/gtest.h>

#include <clocale>

#include "testsupport/comma_locale.h"

namespace norvo {

namespace {
TXmlDocument Doc(const std::string& text) { return LoadXMLDocument(text); }
}  // namespace

TEST(XmlReaders, AttributesWithDefaults) {
  // One element holds every case: an integer, dot and comma decimals, two names that differ only
  // in case, an escaped ampersand and an empty value.
  auto doc = Doc(R"(<Feed interval="15" rate="1.5" comma="2,5" Enabled="Yes" enabled="0" name="A &amp; B" empty=""/>)");
  xmlNode* n = XMLRootElement(doc);
  EXPECT_EQ(GetXMLAttrInteger(n, "interval", 0), 15);
  EXPECT_EQ(GetXMLAttrInteger(n, "missing", 42), 42);
  EXPECT_DOUBLE_EQ(GetXMLAttrFloat(n, "rate", 0), 1.5);
  // A comma also works as the decimal separator: "2,5" gives 2.5.
  EXPECT_DOUBLE_EQ(GetXMLAttrFloat(n, "comma", 0), 2.5);
  EXPECT_TRUE(GetXMLAttrBoolean(n, "Enabled", false));
  EXPECT_FALSE(GetXMLAttrBoolean(n, "enabled", true));  // names match with case
  EXPECT_EQ(GetXMLAttrString(n, "name", ""), "A & B");
  // String lookups are case-sensitive too: "Name" is absent, so the default comes back.
  EXPECT_EQ(GetXMLAttrString(n, "Name", "dflt"), "dflt");
  // Present but empty: the default, except for the text reader.
  EXPECT_EQ(GetXMLAttrString(n, "empty", "dflt"), "");
  EXPECT_EQ(GetXMLAttrInteger(n, "empty", 9), 9);
  EXPECT_DOUBLE_EQ(GetXMLAttrFloat(n, "empty", 9.5), 9.5);
  EXPECT_TRUE(GetXMLAttrBoolean(n, "empty", true));
  // No node at all.
  EXPECT_EQ(GetXMLAttrInteger(nullptr, "interval", 3), 3);
  EXPECT_EQ(GetXMLAttrString(nullptr, "x", "d"), "d");
}

TEST(XmlReaders, BooleanRule) {
  // True texts are "true", "Yes", "1", "-1" and "t". "2" and a leading blank read as false, so the
  // text is not trimmed and not every nonzero number counts.
  struct Case {
    const char* text;
    bool expected;
  } cases[] = {{"true", true}, {"Yes", true}, {"1", true}, {"-1", true}, {"t", true},
               {"false", false}, {"0", false}, {"no", false}, {"2", false}, {" true", false}};
  for (const auto& c : cases) {
    // Each text goes into attribute v and child c alike, so both readers must keep the same rule.
    auto doc = Doc(std::string("<a v=\"") + c.text + "\"><c>" + c.text + "</c></a>");
    // The default is the opposite of the expected value, so a reader that fell back to it fails
    // the check.
    EXPECT_EQ(GetXMLAttrBoolean(XMLRootElement(doc), "v", !c.expected), c.expected) << c.text;
    EXPECT_EQ(GetXMLChildBoolean(XMLRootElement(doc), "c", !c.expected), c.expected) << c.text;
  }
}

TEST(XmlReaders, ConversionFailuresRaiseFramedTexts) {
  auto doc = Doc(R"(<a interval="15x" rate="1.5.1"/>)");
  xmlNode* n = XMLRootElement(doc);
  // Unlike the child readers, an attribute that is present but not a number raises rather than
  // giving the default.
  try {
    GetXMLAttrInteger(n, "interval", 0);
    FAIL() << "no exception";
  } catch (const EQXException& e) {
    EXPECT_EQ(e.RawMessage(), "Invalid integer value found in interval: \"15x\"");
    // Message wraps the raw text between two carriage returns on each side.
    EXPECT_NE(e.Message().find("\r\rInvalid integer value found in interval: \"15x\"\r\r"), std::string::npos);
  }
  try {
    GetXMLAttrFloat(n, "rate", 0);
    FAIL() << "no exception";
  } catch (const EQXException& e) {
    EXPECT_EQ(e.RawMessage(), "Invalid Int64 value found in rate: \"1.5.1\"");
  }
}

TEST(XmlReaders, FloatsIgnoreTheMachineLocale) {
  // The test runs under a comma-decimal locale and stops if it could not be made active.
  testing::CommaLocale comma;
  ASSERT_TRUE(comma.active());
  auto doc = Doc(R"(<a rate="1.5" comma="0,25" bad="1.5x"/>)");
  EXPECT_DOUBLE_EQ(GetXMLAttrFloat(XMLRootElement(doc), "rate", 0), 1.5);
  EXPECT_DOUBLE_EQ(GetXMLAttrFloat(XMLRootElement(doc), "comma", 0), 0.25);
  // Ignoring the locale does not loosen the check: a trailing letter still raises.
  EXPECT_THROW(GetXMLAttrFloat(XMLRootElement(doc), "bad", 0), EQXException);
}

TEST(XmlReaders, ChildElements) {
  auto doc = Doc("<r><Name>first</Name><Name>second</Name><Mixed>a<b>b</b>c</Mixed>"
                 "<Count>12</Count><Bad>abc</Bad><Empty/></r>");
  xmlNode* r = XMLRootElement(doc);
  // With two Name children, the first one is read.
  EXPECT_EQ(GetXMLChildString(r, "Name", ""), "first");
  // Mixed content yields the text of all descendants in order: "a", "b", "c" give "abc".
  EXPECT_EQ(GetXMLChildString(r, "Mixed", ""), "abc");
  EXPECT_EQ(GetXMLChildString(r, "None", "dflt"), "dflt");
  EXPECT_EQ(GetXMLChildInteger(r, "Count", 0), 12);
  // A child whose text is not an integer gives the default instead of raising.
  EXPECT_EQ(GetXMLChildInteger(r, "Bad", 5), 5);
  EXPECT_EQ(GetXMLChildInteger(r, "None", 6), 6);
  // An empty child counts as no value, so the default true holds.
  EXPECT_TRUE(GetXMLChildBoolean(r, "Empty", true));
  EXPECT_EQ(FindXMLChild(r, "name"), nullptr);
  ASSERT_NE(FindXMLChild(r, "Name"), nullptr);
  EXPECT_EQ(FindXMLChild(nullptr, "Name"), nullptr);
}

TEST(XmlReaders, Escaping) {
  EXPECT_EQ(XMLEscape("a<b & \"c\""), "a&lt;b &amp; &quot;c&quot;");
  EXPECT_EQ(XMLEscape("'>"), "&apos;&gt;");
  EXPECT_EQ(XMLUnescape("&amp;lt;"), "&lt;");  // one level only
  EXPECT_EQ(XMLUnescape("&quot;&apos;&gt;&lt;&amp;"), "\"'><&");
  // Only the five named entities in lowercase are decoded; numeric references and "&LT;" stay as
  // they are.
  EXPECT_EQ(XMLUnescape("&#60;&LT;"), "&#60;&LT;");
  const std::string text = "x < y && 'z' > \"w\"";
  // Escaping and then unescaping gives back the text, ampersands and quotes included.
  EXPECT_EQ(XMLUnescape(XMLEscape(text)), text);
}

TEST(XmlReaders, ParsingIsSafe) {
  // Mismatched closing tags raise EXMLParseError.
  EXPECT_THROW(LoadXMLDocument("<a><b></a>"), EXMLParseError);
  // Entities declared in the document are refused, external ones are never fetched.
  EXPECT_THROW(LoadXMLDocument("<!DOCTYPE a [<!ENTITY e \"boom\">]><a>&e;</a>"), EXMLParseError);
  EXPECT_THROW(LoadXMLDocument("<!DOCTYPE a [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><a>&e;</a>"),
               EXMLParseError);
  auto doc = LoadXMLDocument("<a/>");
  AddXMLChild(XMLRootElement(doc), "b", "x & y");
  SetXMLAttr(XMLRootElement(doc), "k", "<v>");
  // Text and attribute values that hold markup characters must be escaped on save for the reloaded
  // document to give them back unchanged.
  auto again = LoadXMLDocument(SaveXMLDocument(doc));
  EXPECT_EQ(GetXMLChildString(XMLRootElement(again), "b", ""), "x & y");
  EXPECT_EQ(GetXMLAttrString(XMLRootElement(again), "k", ""), "<v>");
}

}  // namespace norvo
