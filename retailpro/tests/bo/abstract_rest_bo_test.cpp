/*
 * Checks the base REST business object on its own: its defaults for each type number, how filter,
 * sort and attribute texts are split into lists, how values and names are escaped for each output
 * format, and how rows and collections are framed by tags. The helpers at the top turn parsed
 * filters into plain records that can be compared. Tests that change the global LogDir,
 * FrameworkLogger or fixed clock save them first and restore them afterwards, so later tests see
 * the original values. The last suite covers the standalone SplitDelimitedText helper.
 */
#include "retailpro/abstract_rest_bo.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "foundation/abstract_error.h"
#include "foundation/date_time.h"
#include "foundation/log_routines.h"
#include "foundation/logging.h"
#include "foundation/deserializer.h"
#include "foundation/streams.h"
#include "bo/filter_operators.h"
#include "retailpro/http_exceptions.h"
#include "testsupport/temp_dir.h"

namespace norvo {
namespace {

const std::string Y = kFilterValueSeparator;  // character 255

// A plain copy of one parsed filter with its value turned into text, so whole filter lists can be
// compared with == and printed by gtest.
struct FilterView {
  std::string name;
  int op;
  std::string value;
  bool operator==(const FilterView&) const = default;
};

// Takes the object's filters in order; Value.AsText is used so an IN list comes out as one string
// joined with the separator Y.
std::vector<FilterView> FiltersOf(const TAbstractRESTBO& bo) {
  std::vector<FilterView> out;
  for (const auto& f : bo.Filters()) out.push_back({f.AttributeName, f.Op, f.Value.AsText()});
  return out;
}

// Lets gtest print a FilterView readably when a comparison fails.
std::ostream& operator<<(std::ostream& os, const FilterView& f) {
  return os << "{" << f.name << "," << f.op << "," << f.value << "}";
}

TEST(AbstractRESTBOTest, ConstructionDefaults) {
  // Type 5 gives the Customer names. The format defaults to XML and paging to zero. The base class
  // raises EAbstractError for the identifier attribute, which subclasses override.
  TAbstractRESTBO bo(5);
  EXPECT_EQ(bo.BOType(), 5);
  EXPECT_EQ(bo.BOName(), "Customer");
  EXPECT_EQ(bo.PluralName(), "Customers");
  EXPECT_EQ(bo.SingularName(), "Customer");
  EXPECT_EQ(bo.Format(), atXML);
  EXPECT_EQ(bo.Start(), 0);
  EXPECT_EQ(bo.Limit(), 0);
  EXPECT_FALSE(bo.BreakOnRow());
  EXPECT_FALSE(bo.BreakOnAttribute());
  EXPECT_EQ(bo.Authentication(), nullptr);
  EXPECT_EQ(bo.SubsidiaryAttribute(), "Sbs No");
  // Method names are matched case-sensitively: the base accepts GET but rejects lowercase get and
  // POST.
  EXPECT_TRUE(bo.MethodSupported("GET"));
  EXPECT_FALSE(bo.MethodSupported("get"));
  EXPECT_FALSE(bo.MethodSupported("POST"));
  EXPECT_THROW(bo.IdentifierAttribute(), EAbstractError);

  // A type with no known name falls back to Undefined, and the plural adds an s, just as Customer
  // becomes Customers.
  TAbstractRESTBO undefined(51);
  EXPECT_EQ(undefined.PluralName(), "Undefineds");
}

// Each filter is name,operator,values, and filters are separated by ';'. A comparison takes
// exactly one value, while IN and OS take a list joined with Y. An unknown operator becomes
// foNone, and any '(' marks the text as complex so that no filters are kept.
TEST(AbstractRESTBOTest, FilterGrammar) {
  using V = std::vector<FilterView>;
  struct Case {
    std::string text;
    V filters;
  } cases[] = {
      {"modified date,gt,04-01-2024 10:00:00", V{{"modified date", foGT, "04-01-2024 10:00:00"}}},
      {"Sbs No,eq,1;Store No,eq,2", V{{"Sbs No", foEQ, "1"}, {"Store No", foEQ, "2"}}},
      {"Item Sid,in,1,2,3", V{{"Item Sid", foIN, "1" + Y + "2" + Y + "3"}}},
      {"Item Sid,os,7", V{{"Item Sid", foOS, "7"}}},
      {"Active,eq", V{{"Active", foEQ, ""}}},
      {"a,eq,1,2", V{{"a", foEQ, ""}}},  // more than one value for a comparison: none
      {"a,in", V{{"a", foIN, ""}}},
      {"a,xx,1", V{{"a", foNone, ""}}},
      {"a,GELE,1", V{{"a", foGELE, ""}}},
      {"a,nl", V{{"a", foNL, ""}}},
      {"a,lk,AB%", V{{"a", foLK, "AB%"}}},
      {" a ,eq, 1 ", V{{" a ", foEQ, " 1 "}}},                      // nothing is trimmed
      {"\"a,b\",eq,\"x,y\"", V{{"a,b", foEQ, "x,y"}}},               // quoted fields keep commas
      {Y + "a;b" + Y + ",eq,1", V{{"a;b", foEQ, "1"}}},              // a quoted filter keeps ";"
      {"(a,eq,1)", V{}},                                              // complex: ignored
      {"a,eq,\"(x)\"", V{}},                                          // "(" anywhere counts
      {"", V{}},
  };
  // Each case gets a fresh object so filters from an earlier case cannot leak into the next
  // expectation.
  for (const auto& c : cases) {
    TAbstractRESTBO bo(27);
    bo.SetFilterList(c.text);
    EXPECT_EQ(FiltersOf(bo), c.filters) << c.text;
  }
}

// A filter with fewer than two fields is a bad spec: it raises EInvalidRequest with HTTP code 400
// and the fixed message.
TEST(AbstractRESTBOTest, BadFilterSpecsRaiseInvalidRequest) {
  TAbstractRESTBO bo(27);
  try {
    bo.SetFilterList("x");
    FAIL() << "no exception";
  } catch (const EInvalidRequest& e) {
    EXPECT_EQ(e.Message(), "Invalid Request: Invalid filter specification.");
    EXPECT_EQ(e.HTTPCode, 400);
  }
  // Nothing was parsed before the failure, so the list stays empty.
  EXPECT_TRUE(bo.Filters().empty());

  // The filters before the bad one stay.
  EXPECT_THROW(bo.SetFilterList("a,eq,1;"), EInvalidRequest);
  // In "a,eq,1;" the trailing empty filter fails after a,eq,1 was already added, so parsing is not
  // all-or-nothing.
  EXPECT_EQ(FiltersOf(bo), (std::vector<FilterView>{{"a", foEQ, "1"}}));
  EXPECT_THROW(bo.SetFilterList("a,eq,1;;b,eq,2"), EInvalidRequest);
  // With ";;" the empty middle filter throws before b,eq,2 is reached, which leaves only a.
  EXPECT_EQ(bo.Filters().size(), 1u);

  // A new filter text replaces the old filters.
  bo.SetFilterList("b,ne,2");
  // A successful call clears the earlier list first, so only b remains.
  EXPECT_EQ(FiltersOf(bo), (std::vector<FilterView>{{"b", foNE, "2"}}));
}

// Points the framework logger at a level-9 logger that writes into a temp dir under a fixed date,
// so the file name is predictable: BOTest_ plus the yyyymmdd date plus .log gives
// BOTest_20260304.log.
TEST(AbstractRESTBOTest, FilterParsingIsLoggedThroughTheFrameworkLogger) {
  norvo::testing::TempDir dir;
  // Saved here and restored below so the test leaves the process-wide log directory and logger as
  // it found them.
  const std::string savedDir = LogDir;
  TQXLogger* savedFramework = FrameworkLogger;
  LogDir = dir.path();
  SetFixedNow(EncodeDate(2026, 3, 4));
  {
    TQXLogger logger("BOTest", false);
    logger.SetLogLevel(9);
    logger.StartLogging();
    FrameworkLogger = &logger;
    TAbstractRESTBO bo(27);
    EXPECT_THROW(bo.SetFilterList("a,eq,1;x"), EInvalidRequest);
    // Reset inside the scope so the global never points at the logger after it is destroyed.
    FrameworkLogger = savedFramework;
    logger.EndLogging();
  }
  ClearFixedNow();
  LogDir = savedDir;
  // The file is read only after the scope has closed, when EndLogging has run.
  std::FILE* f = std::fopen((dir.path() + "BOTest_20260304.log").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::string text;
  char buf[4096];
  // Reads the whole file in chunks of 4096 bytes until fread returns 0.
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
  std::fclose(f);
  // Trace for "a,eq,1;x": the whole spec, the count of 2 pieces, piece #0 parsed into attribute,
  // op and value, then piece #1, which is where parsing fails.
  for (const char* expected : {
           "TAbstractRESTBO.SetFilterList: Filter spec = [a,eq,1;x]",
           "TAbstractRESTBO.SetFilterList: 2 filter specs parsed",
           "TAbstractRESTBO.SetFilterList:      Filter #0 = [a,eq,1]",
           "TAbstractRESTBO.SetFilters:      Parsed filter = Attr:a Op:eq Value:[1]",
           "TAbstractRESTBO.SetFilterList:      Filter #1 = [x]",
       })
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  // The failure itself is logged with the routine's area before the invalid-request error.
  EXPECT_NE(text.find("in TAbstractRESTBO.SetFilterList"), std::string::npos) << text;
}

// FilterByAttribute ignores case and returns the first match. FindFilter needs the exact spelling
// and the whole name, so "SBS NO" finds the second filter while "sbs no" and "Sbs" find nothing.
TEST(AbstractRESTBOTest, FilterLookupWithAndWithoutCase) {
  TAbstractRESTBO bo(5);
  bo.SetFilterList("Sbs No,eq,1;SBS NO,eq,2;Store No,eq,3");
  ASSERT_NE(bo.Filters().FilterByAttribute("SBS NO"), nullptr);
  EXPECT_EQ(bo.Filters().FilterByAttribute("SBS NO")->Value.AsText(), "1");  // the first of two
  EXPECT_EQ(bo.Filters().FilterByAttribute("sbs no")->Value.AsText(), "1");
  EXPECT_EQ(bo.FindFilter("SBS NO")->Value.AsText(), "2");
  EXPECT_EQ(bo.FindFilter("sbs no"), nullptr);
  EXPECT_EQ(bo.FindFilter("Sbs"), nullptr);
  EXPECT_EQ(bo.Filters().FilterByAttribute("Missing"), nullptr);
}

TEST(AbstractRESTBOTest, FilterValuesAreTextNotDates) {
  // A date-like value keeps its own text when written out.
  TAbstractRESTBO bo(8);
  bo.SetFilterList("Posted Date,eq,02/01/2024");
  // VariantToString gives back the original text, not a reformatted date.
  EXPECT_EQ(VariantToString(bo.Filters()[0].Value), "02/01/2024");
}

// desc, DESCENDING and " Desc " (any case, spaces trimmed) sort descending. D, asc or no direction
// sort ascending. A quoted name keeps its comma.
TEST(AbstractRESTBOTest, SortList) {
  TAbstractRESTBO bo(5);
  bo.SetSortList("a;b,desc;c,DESCENDING;d,D;e,asc;f, Desc ;\"g,h\",desc");
  std::vector<std::pair<std::string, bool>> got;
  for (const auto& s : bo.Sorts()) got.emplace_back(s.AttributeName, s.Ascending);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, bool>>{
                     {"a", true}, {"b", false}, {"c", false}, {"d", true}, {"e", true}, {"f", false}, {"g,h", false}}));
  // An empty text clears the sort list instead of raising.
  bo.SetSortList("");
  EXPECT_TRUE(bo.Sorts().empty());
}

// An empty whole text is allowed, but an empty key between semicolons, after one or alone is
// rejected.
TEST(AbstractRESTBOTest, EmptySortKeyIsAnInvalidRequest) {
  for (const char* text : {"a;;b", "a;", ";"}) {
    TAbstractRESTBO bo(5);
    try {
      bo.SetSortList(text);
      ADD_FAILURE() << text;
    } catch (const EInvalidRequest& e) {
      EXPECT_EQ(e.Message(), "Invalid Request: Invalid sort specification.");
    }
  }
}

// Attribute names are split on commas with quotes honoured and nothing trimmed; an empty field is
// kept, even a trailing one.
TEST(AbstractRESTBOTest, AttributeListAndPaging) {
  TAbstractRESTBO bo(27);
  bo.SetAttributeList("Item Sid,\"UPC, long\", ALU ,,Desc");
  EXPECT_EQ(bo.Attributes(), (std::vector<std::string>{"Item Sid", "UPC, long", " ALU ", "", "Desc"}));
  bo.SetAttributeList("a,");
  EXPECT_EQ(bo.Attributes(), (std::vector<std::string>{"a", ""}));
  bo.SetAttributeList("");
  EXPECT_TRUE(bo.Attributes().empty());

  // Start and limit are parsed from text; text that does not parse, or is empty, leaves the
  // previous values 21 and 10 unchanged.
  bo.SetStart("21");
  bo.SetLimit("10");
  EXPECT_EQ(bo.Start(), 21);
  EXPECT_EQ(bo.Limit(), 10);
  bo.SetStart("x");
  bo.SetLimit("");
  EXPECT_EQ(bo.Start(), 21);
  EXPECT_EQ(bo.Limit(), 10);
}

TEST(AbstractRESTBOTest, EscapedValueByFormat) {
  TAbstractRESTBO bo(5);
  struct Case {
    TAcceptType format;
    std::string in, out;
  } cases[] = {
      {atXML, "a<b&c>", "a&lt;b&amp;c&gt;"},
      {atXML, "it's \"x\"", "it's \"x\""},
      // A carriage return as a reference, so a reader does not make it a line feed; tab and line
      // feed stay; the characters XML does not allow become "?".
      {atXML, "a\rb x\r\ny", "a&#13;b x&#13;\ny"},
      {atXML, "tab\there\nline", "tab\there\nline"},
      {atXML, std::string("n\0u\x01\x08\x0B\x0C\x0E\x1F.", 10), "n?u??????."},
      {atXML, "caf\xC3\xA9 \xE2\x82\xAC \x7F", "caf\xC3\xA9 \xE2\x82\xAC \x7F"},
      {atJSON, "say \"hi\" \\ there", "say \\\"hi\\\" \\\\ there"},
      {atJSON, "line1\nline2\tend\r\x01", "line1\\nline2\\tend\\r\\u0001"},
      {atCSV, "  a \"quoted\" word  ", "a 'quoted' word"},
      {atNone, " <x> ", " <x> "},
      {atHTML, "\"", "\""},
  };
  // One object is reused for every case; SetFormat alone changes the escaping.
  for (const auto& c : cases) {
    bo.SetFormat(c.format);
    EXPECT_EQ(bo.EscapedValue(c.in), c.out) << c.format << " " << c.in;
  }
}

// Builds one row the way the row export does, from the business object's tags.
std::string Row(TAbstractRESTBO& bo, bool continuation, const std::vector<std::pair<std::string, std::string>>& cols,
                bool escapeQuotes = false) {
  // Joins the row start, then each column's start tag, escaped value and end tag, then the row
  // end. The continuation flag tells the row start whether a separator goes in front of the row.
  std::string out = bo.RowStartTag(continuation);
  for (std::size_t i = 0; i < cols.size(); ++i)
    out += bo.StartColumnTag(static_cast<int>(i), cols[i].first, escapeQuotes) + bo.EscapedValue(cols[i].second) +
           bo.EndColumnTag(static_cast<int>(i), cols[i].first, escapeQuotes);
  return out + bo.RowEndTag();
}

// XML wraps rows in the singular and plural names with ATT columns. JSON is an array of objects:
// continued rows start with a comma, and escapeQuotes puts a backslash before every quote. In CSV
// the collection start is a header of the attribute names in backslash-escaped quotes, and
// continued rows start with a comma. None and HTML emit no tags at all.
TEST(AbstractRESTBOTest, TagsForEachFormat) {
  TAbstractRESTBO bo(5);
  bo.SetAttributeList("A,B");
  const std::vector<std::pair<std::string, std::string>> cols{{"Cust Sid", "1001"}, {"First Name", "Ann & Bob"}};

  bo.SetFormat(atXML);
  EXPECT_EQ(bo.CollectionStartTag(), "<Customers>");
  EXPECT_EQ(bo.CollectionEndTag(), "</Customers>");
  EXPECT_EQ(Row(bo, true, cols),
            "<Customer><ATT id='Cust Sid'>1001</ATT><ATT id='First Name'>Ann &amp; Bob</ATT></Customer>");

  bo.SetFormat(atJSON);
  EXPECT_EQ(bo.CollectionStartTag(), "[");
  EXPECT_EQ(bo.CollectionEndTag(), "]");
  EXPECT_EQ(Row(bo, false, {{"Item Sid", "5"}, {"UPC", "x"}}), "{\"Item Sid\":\"5\",\"UPC\":\"x\"}");
  EXPECT_EQ(Row(bo, true, {{"Item Sid", "5"}}), ",{\"Item Sid\":\"5\"}");
  EXPECT_EQ(Row(bo, false, {{"Item Sid", "5"}, {"UPC", "x"}}, true),
            "{\\\"Item Sid\\\":\\\"5\\\",\\\"UPC\\\":\\\"x\\\"}");

  bo.SetFormat(atCSV);
  EXPECT_EQ(bo.CollectionStartTag(), "\\\"A\\\",\\\"B\\\"");
  EXPECT_EQ(bo.CollectionEndTag(), "");
  EXPECT_EQ(bo.RowStartTag(true), ",");
  EXPECT_EQ(bo.RowStartTag(false), "");
  // CSV values are trimmed, their double quotes become single quotes, and each is wrapped in plain
  // quotes and separated by commas: " 1 " gives "1".
  EXPECT_EQ(Row(bo, false, {{"A", " 1 "}, {"B", "say \"x\""}}), "\"1\",\"say 'x'\"");

  for (TAcceptType f : {atNone, atHTML}) {
    bo.SetFormat(f);
    EXPECT_EQ(bo.CollectionStartTag() + bo.CollectionEndTag() + bo.RowStartTag(true) + bo.RowEndTag() +
                  bo.StartColumnTag(1, "A", true) + bo.EndColumnTag(1, "A", true),
              "");
  }
}

// Column names are escaped as attribute values. In XML, quotes and apostrophes become references
// too because the name sits inside id='...', and tab, LF and CR become numeric references.
TEST(AbstractRESTBOTest, NamesAreEscapedLikeValues) {
  TAbstractRESTBO bo(5);
  bo.SetFormat(atXML);
  // A name cannot end the id attribute or open an element.
  EXPECT_EQ(bo.StartColumnTag(0, "Cust's <\"Id\"> & co", false),
            "<ATT id='Cust&apos;s &lt;&quot;Id&quot;&gt; &amp; co'>");
  // An attribute value keeps its tab, line feed and carriage return only as references.
  EXPECT_EQ(bo.StartColumnTag(0, "a\tb\nc\r\nd\x01", false), "<ATT id='a&#9;b&#10;c&#13;&#10;d?'>");
  bo.SetFormat(atJSON);
  // In JSON the column tag for index 1 starts with a comma and ends with the opening quote of the
  // value.
  EXPECT_EQ(bo.StartColumnTag(1, "Size \"L\"\\\n", false), ",\"Size \\\"L\\\"\\\\\\n\":\"");
  bo.SetFormat(atCSV);
  // A doubled quote inside a quoted attribute name becomes one quote, and the CSV header then
  // turns it into an apostrophe.
  bo.SetAttributeList("\"say \"\"x\"\" \"");
  EXPECT_EQ(bo.CollectionStartTag(), "\\\"say 'x'\\\"");
}

// Reset sets BOType to -1, restores the XML default and empties all three lists.
TEST(AbstractRESTBOTest, ResetAndFreeLists) {
  TAbstractRESTBO bo(27);
  bo.SetAttributeList("a,b");
  bo.SetFilterList("a,eq,1");
  bo.SetSortList("a");
  bo.SetFormat(atCSV);
  bo.Reset();
  EXPECT_EQ(bo.BOType(), -1);
  EXPECT_TRUE(bo.Attributes().empty());
  EXPECT_TRUE(bo.Filters().empty());
  EXPECT_TRUE(bo.Sorts().empty());
  EXPECT_EQ(bo.Format(), atXML);
}

// In XML format each ATT element's id becomes an attribute and its text a value, in document
// order; an empty element gives an empty value.
TEST(AbstractRESTBOTest, AttributeValuesFromXml) {
  TAbstractRESTBO bo(5);
  bo.SetFormat(atXML);
  TMemoryStream xml("<node><ATT id=\"First Name\">Ann</ATT><ATT id=\"Empty\"></ATT><ATT id=\"Last\">Lee</ATT></node>");
  bo.SetAttributeValues(xml);
  EXPECT_EQ(bo.Attributes(), (std::vector<std::string>{"First Name", "Empty", "Last"}));
  EXPECT_EQ(bo.Values(), (std::vector<std::string>{"Ann", "", "Lee"}));

  bo.SetFormat(atCSV);  // other formats leave the lists alone
  bo.SetAttributeValues(std::string("<x id=\"y\">z</x>"));
  // The three attributes from the XML read are still there.
  EXPECT_EQ(bo.Attributes().size(), 3u);

  bo.SetFormat(atJSON);
  // JSON input is not supported and raises ENotYetImplemented.
  EXPECT_THROW(bo.SetAttributeValues(std::string("{}")), ENotYetImplemented);
}

// A reader over a fixed list of pairs (no concrete deserializer exists in the system).
class PairReader : public TDeserializer {
 public:
  // Hands out the given pairs in order; EndOfRecord turns true once all of them are used, which
  // ends the object's read loop.
  PairReader(TStream& s, std::vector<std::pair<std::string, Variant>> pairs)
      : TDeserializer(s, "nodes", "node"), pairs_(std::move(pairs)) {}
  void GetNameAndValue(std::string& AName, Variant& AValue) override {
    // next_ is not bounds-checked here, so callers must check EndOfRecord first.
    AName = pairs_[next_].first;
    AValue = pairs_[next_].second;
    ++next_;
  }
  bool EndOfRecord() override { return next_ >= pairs_.size(); }

 private:
  std::vector<std::pair<std::string, Variant>> pairs_;
  std::size_t next_ = 0;
};

// Reading replaces the earlier list ("old"), skips pairs with an empty name, and turns each value
// into text: integer 42 gives "42", true gives "TRUE" and null gives an empty string.
TEST(AbstractRESTBOTest, AttributeValuesFromDeserializer) {
  TAbstractRESTBO bo(5);
  bo.SetAttributeList("old");
  TMemoryStream s;
  PairReader reader(s, {{"Cust Id", Variant::FromInteger(42)},
                        {"", Variant::FromText("skipped")},
                        {"Active", Variant::FromBoolean(true)},
                        {"Note", Variant::Null()}});
  bo.SetAttributeValues(reader);
  EXPECT_EQ(bo.Attributes(), (std::vector<std::string>{"Cust Id", "Active", "Note"}));
  EXPECT_EQ(bo.Values(), (std::vector<std::string>{"42", "TRUE", ""}));
}

// The key's bytes are written as upper-case hex between the prefix plus '_' and .dat: "12" is 0x31
// 0x32, giving invoice_3132.dat, and an empty key gives invoice_.dat.
TEST(AbstractRESTBOTest, CacheFilenameIsHexOfAnsiBytes) {
  TAbstractRESTBO bo(8);
  EXPECT_EQ(bo.CacheFilename("invoice", "12"), "invoice_3132.dat");
  EXPECT_EQ(bo.CacheFilename("invoice", ""), "invoice_.dat");
  EXPECT_EQ(bo.CacheFilename("x", "é"), "x_E9.dat");  // one Windows-1252 byte
}

// SQLTextValue doubles each apostrophe, and in the second case the trailing "--" is also gone from
// the result. SQLNumberValue passes a plain number through and rejects other text with
// EInvalidValue or EInvalidRequest, as each case shows.
TEST(AbstractRESTBOTest, SqlValuesCannotEscapeTheirLiteral) {
  EXPECT_EQ(TAbstractRESTBO::SQLTextValue("O'Brien"), "O''Brien");
  EXPECT_EQ(TAbstractRESTBO::SQLTextValue("1' or '1'='1' --"), "1'' or ''1''=''1'' ");
  EXPECT_EQ(TAbstractRESTBO::SQLNumberValue("-12.5"), "-12.5");
  EXPECT_THROW(TAbstractRESTBO::SQLNumberValue("1 or 1=1"), EInvalidValue);
  EXPECT_THROW(TAbstractRESTBO::SQLNumberValue("1)--"), EInvalidRequest);
  EXPECT_THROW(TAbstractRESTBO::SQLNumberValue(""), EInvalidValue);
}

// ReadRows and CreateRow raise ENotYetImplemented on the base class.
TEST(AbstractRESTBOTest, RestSideIsNotThere) {
  TAbstractRESTBO bo(5);
  THTTPResponseInfo response;
  EXPECT_THROW(bo.ReadRows(response), ENotYetImplemented);
  EXPECT_THROW(bo.CreateRow(response), ENotYetImplemented);
}

// A quoted field may hold delimiters, and a doubled quote inside it gives one quote. An unclosed
// quote runs to the end, text after a closing quote is appended, and nothing is trimmed. Empty
// text gives no fields, but a lone delimiter gives two empty ones.
TEST(SplitDelimitedTextTest, Cases) {
  using V = std::vector<std::string>;
  struct Case {
    std::string text;
    V fields;
  } cases[] = {
      {"", V{}},
      {"a", V{"a"}},
      {",", V{"", ""}},
      {"a,,b", V{"a", "", "b"}},
      {"a,", V{"a", ""}},
      {"\"a,b\",c", V{"a,b", "c"}},
      {"\"a\"\"b\"", V{"a\"b"}},
      {"\"open", V{"open"}},
      {"\"a\"b,c", V{"ab", "c"}},  // text after the closing quote stays in the field
      {" x , y ", V{" x ", " y "}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitDelimitedText(c.text, ',', "\""), c.fields) << c.text;
  // The quote may be any string; here Y quotes a field that contains ';'.
  EXPECT_EQ(SplitDelimitedText(Y + "a;b" + Y + ";c", ';', Y), (V{"a;b", "c"}));
}

}  // namespace
}  // namespace norvo
