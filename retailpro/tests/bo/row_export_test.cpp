// The row export on real rows of the demo database, read through both drivers.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/db_test_support.h"
#include "foundation/xml_readers.h"
#include "bo/inventory_attributes.h"
#include "retailpro/demo_database.h"
#include "retailpro/inventory_rest_bo.h"
#include "retailpro/norvo_connection.h"
#include "retailpro/row_export.h"
#include "testsupport/temp_dir.h"

namespace norvo {
namespace {

const std::string kBase = std::to_string(kDemoItemSidBase);
std::string Sid(int i) { return std::to_string(kDemoItemSidBase + i); }

// One demo database for the whole suite. Items 1 to 5 of subsidiary 1 get known values:
// ALU "A<i>", cost 12.5 (item 2: 2.675, item 3: null), description1 "d<i>" (item 4: markup).
class DemoDatabase {
 public:
  DemoDatabase() {
    TDemoDatabaseOptions options;
    options.Items = 40;
    CreateDemoDatabase(Path(), options);
    TNorvoConnection c;
    c.SetConnectionString("Provider=SQLite;Data Source=" + Path() + ";");
    c.Open();
    c.Execute("update invn_sbs set alu='A' || (item_sid - " + kBase + "), cost=12.5, description1='d' || (item_sid - " +
              kBase + ") where sbs_no=1 and item_sid > " + kBase + " and item_sid <= " + Sid(5));
    c.Execute("update invn_sbs set cost=2.675 where sbs_no=1 and item_sid=" + Sid(2));
    c.Execute("update invn_sbs set cost=null where sbs_no=1 and item_sid=" + Sid(3));
    c.Execute("update invn_sbs set description1='a<b&c \"q\" \\ x' where sbs_no=1 and item_sid=" + Sid(4));
    c.Close();
  }
  std::string Path() const { return dir_.file("rp9.db"); }

 private:
  norvo::testing::TempDir dir_;
};

DemoDatabase& Demo() {
  static DemoDatabase db;  // built on first use, removed when the test program ends
  return db;
}

std::string ConnectionString(const std::string& driver) {
  if (driver == "ODBC") {
    return "DRIVER={" + norvo::testing::SQLiteODBCDriver() + "};" + norvo::testing::SQLiteODBCAttributes(Demo().Path());
  }
  return "Provider=SQLite;Data Source=" + Demo().Path() + ";";
}

class RowExport : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    connection_.SetConnectionString(ConnectionString(GetParam()));
    connection_.Open();
  }

  // The inventory read of items 1 to n of subsidiary 1 with the given attributes, opened forward only.
  std::unique_ptr<TNorvoDataset> OpenItems(TInventoryRESTBO& bo, int n, const std::string& attributes) {
    bo.SetBreakOnRow(true);
    bo.SetFilterList("SbsNo,eq,1;Item Sid,gt," + kBase + ";Item Sid,le," + Sid(n));
    bo.SetAttributeList(attributes);
    bo.SetSortList("");
    return OpenSQL(bo.ConstructReadSQL(used_));
  }

  std::unique_ptr<TNorvoDataset> OpenSQL(const std::string& sql) {
    auto ds = std::make_unique<TNorvoDataset>(&connection_);
    ds->SetCursorType(ctOpenForwardOnly);
    ds->SetCursorLocation(clUseServer);
    ds->SetSQL(sql);
    ds->Open();
    return ds;
  }

  TNorvoConnection connection_;
  std::vector<std::string> used_;
  std::vector<std::string> handed_;  // the text of every hand-over
  TExportProc Collect() {
    return [this](TStringBuilder& b) { handed_.push_back(b.ToString()); };
  }
};

std::string XmlRow(int i) {
  return "<InventoryItem><ATT id='Item Sid'>" + Sid(i) + "</ATT><ATT id='ALU'>A" + std::to_string(i) +
         "</ATT></InventoryItem>\r\n";
}

TEST_P(RowExport, ValueTextsOfRealRows) {
  TInventoryRESTBO bo(7);
  auto ds = OpenItems(bo, 4, "Item Sid,Cost,ALU,Description1,Qty Decimals");
  std::vector<std::vector<std::string>> rows;
  for (; !ds->Eof(); ds->Next()) {
    std::vector<std::string> row;
    for (int c = 0; c < static_cast<int>(used_.size()); ++c) row.push_back(bo.GetFieldValue(*ds, c));
    rows.push_back(row);
  }
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0][0], Sid(1));
  EXPECT_EQ(rows[0][1], "12.50");
  EXPECT_EQ(rows[1][1], "2.68");  // rounded from the stored decimal, not from a binary double
  EXPECT_EQ(rows[2][1], "0.00");  // a null decimal
  EXPECT_EQ(rows[0][2], "A1");
  EXPECT_EQ(rows[0][3], "d1");

  // Null texts and the seed row's many-decimal cost.
  auto nulls = OpenSQL("select isbs.alu, isbs.description1, isbs.cost from invn_sbs isbs where isbs.item_sid = " +
                       std::to_string(kSeedItemNulls) + " and isbs.sbs_no = 1");
  ASSERT_FALSE(nulls->Eof());
  EXPECT_EQ(bo.GetFieldValue(*nulls, 0), "");
  EXPECT_EQ(bo.GetFieldValue(*nulls, 1), "");
  EXPECT_EQ(bo.GetFieldValue(*nulls, 2), "0.00");
  auto markup = OpenSQL("select isbs.cost from invn_sbs isbs where isbs.item_sid = " +
                        std::to_string(kSeedItemMarkup) + " and isbs.sbs_no = 1");
  ASSERT_FALSE(markup->Eof());
  EXPECT_EQ(bo.GetFieldValue(*markup, 0), "12.35");  // 12.3456
}

// A 19-digit identifier read as a number keeps every digit.
TEST_P(RowExport, DecimalsAreExact) {
  TInventoryRESTBO bo(7);
  auto ds = OpenSQL("select invn.item_sid from Inventory invn where invn.item_sid = " + Sid(3));
  ASSERT_FALSE(ds->Eof());
  EXPECT_EQ(bo.GetFieldValue(*ds, 0), Sid(3) + ".00");
}

// A binary floating-point number too large for 15 significant digits is written out in full,
// whatever its size.
TEST_P(RowExport, LargeFloatsKeepAllTheirDigits) {
  TInventoryRESTBO bo(7);
  // Read from columns declared as floating point: the SQLite ODBC driver describes a computed
  // number (a column without a declared type) as a text.
  connection_.Execute("create temp table large_floats (big double, negative double, wide double)");
  connection_.Execute("insert into large_floats select isbs.cost * 1e68, -isbs.cost * 1e68, isbs.cost * 1e20 "
                      "from invn_sbs isbs where isbs.item_sid = " + Sid(1) + " and isbs.sbs_no = 1");
  auto ds = OpenSQL("select big, negative, wide from large_floats");
  ASSERT_FALSE(ds->Eof());
  for (int c = 0; c < 3; ++c) {
    char expected[512];
    std::snprintf(expected, sizeof expected, "%.2f", ds->Fields(c).AsFloat());
    EXPECT_GT(std::string(expected).size(), 21u) << expected;  // more digits than a double holds
    EXPECT_EQ(bo.GetFieldValue(*ds, c), expected) << c;
  }
}

TEST_P(RowExport, XmlText) {
  TInventoryRESTBO bo(7);
  auto ds = OpenItems(bo, 2, "Item Sid,ALU");
  bo.ExportResults(*ds, used_, Collect(), 10000, false);
  ASSERT_EQ(handed_.size(), 1u);
  EXPECT_EQ(handed_[0], "<InventoryItems>" + XmlRow(1) + XmlRow(2) + "</InventoryItems>");
  EXPECT_TRUE(ds->Eof());
}

TEST_P(RowExport, EscapedValuesInEachFormat) {
  struct Case {
    TAcceptType Format;
    std::string Expected;
  };
  const std::string q = "\\\"";  // backslash and double quote
  const std::vector<Case> cases = {
      {atXML,
       "<InventoryItems><InventoryItem><ATT id='ALU'>A4</ATT><ATT id='Description1'>a&lt;b&amp;c \"q\" \\ x</ATT>"
       "</InventoryItem>\r\n</InventoryItems>"},
      {atJSON, "[{\"ALU\":\"A4\",\"Description1\":\"a<b&c \\\"q\\\" \\\\ x\"}\r\n]"},
      {atCSV, q + "ALU" + q + "," + q + "Description1" + q + "\"A4\",\"a<b&c 'q' \\ x\"\r\n"},
      // No tags, values as they are.
      {atNone, "A4a<b&c \"q\" \\ x\r\n"},
      {atHTML, "A4a<b&c \"q\" \\ x\r\n"},
  };
  for (const Case& c : cases) {
    TInventoryRESTBO bo(7);
    bo.SetFormat(c.Format);
    bo.SetBreakOnRow(true);
    bo.SetFilterList("SbsNo,eq,1;Item Sid,eq," + Sid(4));
    bo.SetAttributeList("ALU,Description1");
    auto ds = OpenSQL(bo.ConstructReadSQL(used_));
    handed_.clear();
    bo.ExportResults(*ds, used_, Collect(), 10, false);
    ASSERT_EQ(handed_.size(), 1u);
    EXPECT_EQ(handed_[0], c.Expected) << "format " << c.Format;
  }
}

TEST_P(RowExport, JsonAndCsvContinueRowsWithinABuffer) {
  TInventoryRESTBO bo(7);
  bo.SetFormat(atJSON);
  auto ds = OpenItems(bo, 3, "ALU");
  bo.ExportResults(*ds, used_, Collect(), 2, false);
  // The first row after a hand-over starts without a comma, in unchunked mode too.
  EXPECT_EQ(handed_, (std::vector<std::string>{"[{\"ALU\":\"A1\"}\r\n,{\"ALU\":\"A2\"}\r\n", "{\"ALU\":\"A3\"}\r\n]"}));

  TInventoryRESTBO csv(7);
  csv.SetFormat(atCSV);
  auto rows = OpenItems(csv, 2, "ALU,Description1");
  handed_.clear();
  csv.ExportResults(*rows, used_, Collect(), 100, false);
  EXPECT_EQ(handed_, (std::vector<std::string>{
                         "\\\"ALU\\\",\\\"Description1\\\"\"A1\",\"d1\"\r\n,\"A2\",\"d2\"\r\n"}));
}

struct HandOverCase {
  int BuildSize;
  int Rows;
  bool Chunked;
  std::vector<std::vector<int>> Buffers;  // rows of each hand-over
  bool CollectionAloneAtEnd;              // the last hand-over is the collection end alone
};

TEST_P(RowExport, HandOversWithAndWithoutChunks) {
  const std::vector<HandOverCase> cases = {
      {2, 4, false, {{1, 2}, {3, 4}}, true},
      {2, 4, true, {{1, 2}, {3, 4}}, false},
      {2, 5, true, {{1, 2}, {3, 4}, {5}}, false},
      {2, 5, false, {{1, 2}, {3, 4}, {5}}, false},
      {10, 5, false, {{1, 2, 3, 4, 5}}, false},
      {1, 3, true, {{1}, {2}, {3}}, false},
      {0, 2, false, {{1}, {2}}, true},  // a build size below 1 counts as 1
  };
  for (const HandOverCase& c : cases) {
    SCOPED_TRACE("build size " + std::to_string(c.BuildSize) + ", rows " + std::to_string(c.Rows) +
                 (c.Chunked ? ", chunked" : ""));
    TInventoryRESTBO bo(7);
    auto ds = OpenItems(bo, c.Rows, "Item Sid,ALU");
    handed_.clear();
    bo.ExportResults(*ds, used_, Collect(), c.BuildSize, c.Chunked);
    std::vector<std::string> expected;
    for (std::size_t b = 0; b < c.Buffers.size(); ++b) {
      std::string text;
      if (b == 0 || c.Chunked) text += "<InventoryItems>";
      for (int row : c.Buffers[b]) text += XmlRow(row);
      if (c.Chunked || b + 1 == c.Buffers.size()) text += c.CollectionAloneAtEnd ? "" : "</InventoryItems>";
      expected.push_back(text);
    }
    if (c.CollectionAloneAtEnd) expected.push_back("</InventoryItems>");
    EXPECT_EQ(handed_, expected);
  }
}

// A row check that drops rows: the dropped rows leave no text and count towards no hand-over,
// and the check sees each row's text without its row start.
TEST_P(RowExport, DroppedRowsLeaveNoTextAndCountTowardsNoChunk) {
  for (bool chunked : {true, false}) {
    SCOPED_TRACE(chunked ? "chunked" : "one file");
    TInventoryRESTBO bo(7);
    auto ds = OpenItems(bo, 5, "Item Sid,ALU");
    handed_.clear();
    std::vector<std::string> seen;
    // Drops items 2 and 3.
    bo.ExportResults(*ds, used_, Collect(), 2, chunked, [&](std::string_view row) {
      seen.emplace_back(row);
      return row.find(">A2<") == std::string_view::npos && row.find(">A3<") == std::string_view::npos;
    });
    ASSERT_EQ(seen.size(), 5u);
    const std::string row1 = XmlRow(1);
    EXPECT_EQ(seen[0], row1.substr(row1.find("<ATT"))) << "the row's text without its row start";
    // Items 1 and 4 fill the first hand-over of two rows, item 5 goes with the collection's end.
    const std::vector<std::string> expected =
        chunked ? std::vector<std::string>{"<InventoryItems>" + XmlRow(1) + XmlRow(4) + "</InventoryItems>",
                                           "<InventoryItems>" + XmlRow(5) + "</InventoryItems>"}
                : std::vector<std::string>{"<InventoryItems>" + XmlRow(1) + XmlRow(4), XmlRow(5) + "</InventoryItems>"};
    EXPECT_EQ(handed_, expected);
  }
}

TEST_P(RowExport, NoRowsNoHandOver) {
  for (bool chunked : {false, true}) {
    TInventoryRESTBO bo(7);
    auto ds = OpenItems(bo, 0, "Item Sid,ALU");
    handed_.clear();
    bo.ExportResults(*ds, used_, Collect(), 2, chunked);
    EXPECT_TRUE(handed_.empty());
    auto again = OpenItems(bo, 0, "Item Sid,ALU");
    int calls = 0;
    bo.EventDrivenExport(
        *again, used_, [&](TStringBuilder&) { ++calls; }, [&](TStringBuilder&, bool) { ++calls; },
        [&](TStringBuilder&, int, TNorvoDataset&, const std::string&) { ++calls; }, [&](TStringBuilder&) { ++calls; },
        [&](TStringBuilder&) { ++calls; }, Collect(), 2, chunked);
    EXPECT_TRUE(handed_.empty());
    EXPECT_EQ(calls, 2);  // collection start and end, into a buffer that goes nowhere
  }
}

// The callbacks write markers: collection "[", "]", row start "(" or "+(" when continued, each field
// "<col>:<tag>=<value>", row end ")".
class Markers {
 public:
  Markers(TInventoryRESTBO& bo, std::vector<std::string>& handed) : bo_(bo), handed_(handed) {}
  void Run(TNorvoDataset& ds, const std::vector<std::string>& used, int buildSize, bool chunked) {
    bo_.EventDrivenExport(
        ds, used, [](TStringBuilder& b) { b.Append("["); },
        [](TStringBuilder& b, bool more) { b.Append(more ? "+(" : "("); },
        [this](TStringBuilder& b, int col, TNorvoDataset& d, const std::string& tag) {
          b.Append(std::to_string(col) + ":" + tag + "=" + bo_.GetFieldValue(d, col) + ";");
          if (OnField) OnField(col);
        },
        [](TStringBuilder& b) { b.Append(")"); }, [](TStringBuilder& b) { b.Append("]"); },
        [this](TStringBuilder& b) { handed_.push_back(b.ToString()); }, buildSize, chunked);
  }
  std::function<void(int)> OnField;

 private:
  TInventoryRESTBO& bo_;
  std::vector<std::string>& handed_;
};

TEST_P(RowExport, EventDrivenHandOversAndContinuation) {
  TInventoryRESTBO bo(7);
  auto ds = OpenItems(bo, 5, "ALU");
  Markers(bo, handed_).Run(*ds, used_, 2, false);
  EXPECT_EQ(handed_, (std::vector<std::string>{"[(0:ALU=A1;)+(0:ALU=A2;)", "(0:ALU=A3;)+(0:ALU=A4;)", "(0:ALU=A5;)]"}));

  handed_.clear();
  auto chunks = OpenItems(bo, 4, "ALU");
  Markers(bo, handed_).Run(*chunks, used_, 2, true);
  EXPECT_EQ(handed_, (std::vector<std::string>{"[(0:ALU=A1;)+(0:ALU=A2;)]", "[(0:ALU=A3;)+(0:ALU=A4;)]"}));

  handed_.clear();
  auto exact = OpenItems(bo, 4, "ALU");
  Markers(bo, handed_).Run(*exact, used_, 2, false);
  EXPECT_EQ(handed_, (std::vector<std::string>{"[(0:ALU=A1;)+(0:ALU=A2;)", "(0:ALU=A3;)+(0:ALU=A4;)", "]"}));
}

TEST_P(RowExport, AbortFromACallbackStopsAtOnce) {
  TInventoryRESTBO bo(7);
  auto ds = OpenItems(bo, 5, "Item Sid,ALU");
  Markers markers(bo, handed_);
  int fields = 0;
  markers.OnField = [&](int col) {
    ++fields;
    if (fields == 5 && col == 0) bo.AbortEventDrivenExport();  // first column of row 3
  };
  markers.Run(*ds, used_, 2, false);
  // Rows 1 and 2 were handed over; row 3 stopped before its second column; nothing more, not even
  // the collection end.
  ASSERT_EQ(handed_.size(), 1u);
  EXPECT_EQ(fields, 5);
  EXPECT_TRUE(bo.ExportAborted());
  EXPECT_FALSE(ds->Eof());

  // A new export starts afresh.
  handed_.clear();
  auto again = OpenItems(bo, 1, "ALU");
  Markers(bo, handed_).Run(*again, used_, 2, false);
  EXPECT_EQ(handed_, (std::vector<std::string>{"[(0:ALU=A1;)]"}));
}

TEST_P(RowExport, CallbackErrorsPassThrough) {
  TInventoryRESTBO bo(7);
  auto ds = OpenItems(bo, 3, "ALU");
  int exports = 0;
  EXPECT_THROW(bo.ExportResults(
                   *ds, used_,
                   [&](TStringBuilder&) {
                     if (++exports == 2) throw std::runtime_error("disk full");
                   },
                   1, false),
               std::runtime_error);
  EXPECT_EQ(exports, 2);
}

TEST_P(RowExport, ReadOutputHoldsEverything) {
  TInventoryRESTBO bo(7);
  bo.SetFormat(atJSON);
  auto ds = OpenItems(bo, 3, "ALU");
  TStringBuilder out;
  bo.ConstructReadOutput(out, *ds, used_);
  EXPECT_EQ(out.ToString(), "[{\"ALU\":\"A1\"},{\"ALU\":\"A2\"},{\"ALU\":\"A3\"}]");
}

// The feed read of every mapped attribute, in chunks: each chunk is a well-formed document of its
// rows, the chunks hold every row once, and markup in a value comes back unchanged.
TEST_P(RowExport, EveryChunkOfTheFullReadIsWellFormedXml) {
  const TBOAttributeTable& table = InventoryAttributeTable();
  std::string attributes = "Item Sid";
  for (std::size_t k = 1; k < table.AttributeColumns.size(); ++k) {
    if (table.AttributeColumns[k].find('.') == std::string::npos) continue;
    attributes += ",\"" + InventoryEntryName(static_cast<int>(k)) + "\"";
  }
  TInventoryRESTBO bo(7);
  bo.SetBreakOnRow(true);
  bo.SetFilterList("sbsno,eq,1;active,eq,1;modified date,gt,01-01-2000 00:00:00");
  bo.SetAttributeList(attributes);
  const std::string sql = bo.ConstructReadSQL(used_);
  ASSERT_EQ(used_.size(), 137u);
  auto count = OpenSQL("select count(*) from ( " + sql + " )");
  const long long expectedRows = count->Fields(0).AsLargeInt();
  ASSERT_GT(expectedRows, 20);

  auto ds = OpenSQL(sql);
  bo.ExportResults(*ds, used_, Collect(), 7, true);
  EXPECT_EQ(static_cast<long long>(handed_.size()), (expectedRows + 6) / 7);
  long long rows = 0;
  std::string markupDescription;
  for (const std::string& chunk : handed_) {
    TXmlDocument doc = LoadXMLDocument(chunk);
    xmlNode* root = XMLRootElement(doc);
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(root->name), "InventoryItems");
    int inChunk = 0;
    for (xmlNode* item = root->children; item; item = item->next) {
      if (item->type != XML_ELEMENT_NODE) continue;
      ++inChunk;
      int columns = 0;
      std::string sid, description;
      for (xmlNode* att = item->children; att; att = att->next) {
        if (att->type != XML_ELEMENT_NODE) continue;
        const std::string id = GetXMLAttrString(att, "id", "");
        EXPECT_EQ(id, used_[static_cast<std::size_t>(columns)]);
        xmlChar* text = xmlNodeGetContent(att);
        const std::string value = text ? reinterpret_cast<const char*>(text) : "";
        xmlFree(text);
        if (columns == 0) sid = value;
        if (id == "Description1") description = value;
        ++columns;
      }
      EXPECT_EQ(columns, 137);
      if (sid == std::to_string(kSeedItemMarkup)) markupDescription = description;
    }
    EXPECT_LE(inChunk, 7);
    rows += inChunk;
  }
  EXPECT_EQ(rows, expectedRows);
  // The carriage return of its CR LF is written as a reference: the text reads back as stored.
  EXPECT_EQ(markupDescription, kSeedMarkupText);
}

INSTANTIATE_TEST_SUITE_P(Drivers, RowExport, ::testing::Values("SQLite", "ODBC"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace norvo
