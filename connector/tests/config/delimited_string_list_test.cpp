/*
 * Tests TDelimitedStringList both ways: items added and joined by DelimitedText must read back
 * unchanged through SetDelimitedText, and name/value lookups split each entry at its first equals
 * sign.
 */
#include "connector/delimited_string_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvo {
namespace {

// Reads the text into a fresh list, so each check compares whole vectors of entries.
std::vector<std::string> Parse(const std::string& text) {
  TDelimitedStringList list;
  list.SetDelimitedText(text);
  return list.Items();
}

TEST(DelimitedStringListTest, JoinsAndQuotesOnlyWhatNeedsIt) {
  struct Case {
    std::vector<std::string> items;
    std::string text;
  };
  const std::vector<Case> cases = {
      {{}, ""},
      {{"1.3=ABC"}, "1.3=ABC"},
      {{"1.3=ABC", "1.4=DEF"}, "1.3=ABC;1.4=DEF"},
      {{"1.3=A B", " 1.4=x "}, "1.3=A B; 1.4=x "},         // blanks belong to the entry
      {{"1.3=A;B", "2.1=C"}, "\"1.3=A;B\";2.1=C"},           // a delimiter inside quotes
      {{"1.3=say \"hi\""}, "\"1.3=say \"\"hi\"\"\""},        // inner quotes doubled
      {{""}, "\"\""},                                         // one empty entry
      {{"a", "", "b"}, "a;;b"},
  };
  // Each case is checked both ways: the items give exactly the text, and that text parses back to
  // the same items.
  for (const auto& c : cases) {
    TDelimitedStringList list;
    for (const auto& s : c.items) list.Add(s);
    EXPECT_EQ(list.DelimitedText(), c.text);
    EXPECT_EQ(Parse(c.text), c.items) << c.text;
  }
}

TEST(DelimitedStringListTest, ReadsLooseTextTheWayTheListWritesIt) {
  EXPECT_EQ(Parse("a;"), (std::vector<std::string>{"a", ""}));
  EXPECT_EQ(Parse(";"), (std::vector<std::string>{"", ""}));
  // An opening quote without a closing one takes the rest of the text, delimiters included, as one
  // entry.
  EXPECT_EQ(Parse("\"unterminated;x"), (std::vector<std::string>{"unterminated;x"}));
  // After a closing quote, the following characters begin a new entry even without a delimiter,
  // here "c".
  EXPECT_EQ(Parse("\"a;b\"c;d"), (std::vector<std::string>{"a;b", "c", "d"}));
}

TEST(DelimitedStringListTest, NameAndValueParts) {
  TDelimitedStringList list;
  list.SetDelimitedText("1.3=ABC;2.10=X=Y;noequals");
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Names(0), "1.3");
  EXPECT_EQ(list.ValueFromIndex(0), "ABC");
  EXPECT_EQ(list.Names(1), "2.10");
  EXPECT_EQ(list.ValueFromIndex(1), "X=Y");
  EXPECT_EQ(list.Names(2), "noequals");
  EXPECT_EQ(list.ValueFromIndex(2), "");
  EXPECT_EQ(list.Values("2.10"), "X=Y");
  // A name must match whole: "2.1" does not find "2.10".
  EXPECT_EQ(list.IndexOfName("2.1"), -1);
  EXPECT_EQ(list.Values("missing"), "");
}

}  // namespace
}  // namespace norvo
