// The exported text of every format, byte for byte, on the demo database and on a table of edge
// values: the Custom SQL feed as CSV, XML and JSON (whole and in chunks, leaving out empty values),
// the inventory, customer and invoice feeds as their business objects' XML and as "VRG" requests,
// and the business object's own export in every format. Each output is compared with the file of
// the same name in export_golden/; the export code may be rewritten for speed, the bytes may not
// change. NORVO_WRITE_EXPORT_GOLDEN=1 writes the files afresh instead (for a deliberate change of
// the output, to be reviewed in the diff).

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "feeds/custom_feed_processor.h"
#include "feeds/customer_feed_processor.h"
#include "feeds/inventory_feed_processor.h"
#include "foundation/date_time.h"
#include "retailpro/custom_sql_rest_bo.h"
#include "retailpro/inventory_rest_bo.h"
#include "retailpro/norvo_connection.h"
#include "support/connector_test_environment.h"
#include "support/feed_run_test.h"
#include "testsupport/log_capture.h"

namespace norvo {
namespace {

using testing::FileNames;
using testing::ReadWholeFile;
using testing::WriteFileBytes;

const std::string kGoldenFolder = std::string(NORVO_SOURCE_DIR) + "/connector/tests/feeds/export_golden/";

// Every column of the inventory tables: decimals, integers, identifiers beyond 32 bits, dates,
// texts with markup, nulls.
const char* const kInventorySQL =
    "select i.item_sid, i.upc, i.use_qty_decimals, s.* from inventory i join invn_sbs s on s.item_sid = i.item_sid "
    "order by s.sbs_no, i.item_sid";
const char* const kCustomerSQL = "select * from customer order by cust_sid";
const char* const kEdgeSQL = "select * from export_edge order by n";
// Columns without a declared type: their type is judged by the first row's value.
const char* const kEdgeExpressionSQL =
    "select n, amount + 0 as amount_expr, ratio * 1 as ratio_expr, txt || '' as txt_expr, qty + 1 as qty_expr "
    "from export_edge order by n";

// A table of values at the edges of the export rules: two-decimal rounding at .xx5 (as stored and
// as binary floating point), negatives and negative zero, numbers written with an exponent,
// infinity, integers beyond 32 and 53 bits, numbers held as text, nulls, texts that look like
// dates, dates before 1900 and at the zero date, dates held as numbers, quotes, blanks, control
// characters, markup and characters outside the code page.
const char* const kEdgeTable =
    "create table export_edge (n NUMBER(5), amount NUMBER(16,4), wide NUMBER(30,8), ratio FLOAT, "
    "qty NUMBER(9), big NUMBER(19), txt VARCHAR2(60), dt DATE)";
const char* const kEdgeRows[] = {
    "1, 1.005, 2.675, 1.005, 0, 1000000000000000001, 'plain', '2024-03-09 14:05:09'",
    "2, -1.005, -2.675, -2.675, -42, -9223372036854775808, '  padded  ', '2024-03-09 00:00:00'",
    "3, 0.125, 0.005, 0.125, 2147483647, 9223372036854775807, 'say \"hi\" ''there''', '2024-03-09'",
    "4, -0.125, -0.004, -0.004, 9999999999, 0, 'a<b&c>d', '1850-06-15 10:20:30'",
    "5, 0.004, 1e20, 1e300, 3.7, 12345678901234567, '01/02/2024', '1899-12-30 00:00:00'",
    "6, 1.5e-7, -1.5e-7, 1e-300, -3.5, -1, '2024/01/02', '1899-12-29 18:00:00'",
    "7, 99999999999.995, 123456789012345678.125, 0.1 + 0.2, 'abc', NULL, '24/01/02', '0001-01-01 00:00:00'",
    "8, 12.3456, 0.30000000000000004, 9e999, NULL, 1e19, '13/45/2024', '9999-12-31 23:59:59'",
    "9, 0, 0, -9e999, 1, 5, 'AB-CDE-FGH', '2024-02-30 00:00:00'",
    "10, NULL, NULL, NULL, NULL, NULL, NULL, NULL",
    "11, '12.5x', ' 7.25 ', 'n/a', ' 12 ', '77x', '', 'not a date'",
    ("12, 123456789012345678, 1234567890123456789, 1234567890123456789, -2147483648, 2, 'tab' || char(9) || 'here', "
     "' 2024-03-09 14:05:09 '"),
    "13, -0.0, -0.0, -0.0, 0, 3, 'line' || char(13) || char(10) || 'break', 45000",
    "14, 999.995, 0.994999, 2.5e-5, 7, 4, 'back\\slash \"q\" {b}', 45000.75",
    "15, 5.55, 1.115, 1e15, 8, 6, 'caf' || char(233) || ' ' || char(8364) || ' ' || char(10003), '2024-12-31 23:59:59'",
    "16, 0.5, 1e-5, 123.456e2, 9, 7, ' ', '12/31/1899'",
};

class ExportOutputTest : public testing::FeedRunTest {
 protected:
  void SetUp() override {
    FeedRunTest::SetUp();
    SetFixedNow(EncodeDateTime(2030, 1, 2, 3, 4, 5, 0));
    session_.Execute(kEdgeTable);
    for (const char* row : kEdgeRows) session_.Execute(std::string("insert into export_edge values (") + row + ")");
    feed_->Description = "Golden";
    feed_->ClientIDs.Add("1.1=C1");
  }

  // The batch files of the last run, each under a line with its name (without the common prefix
  // of client and time) and size; the files are removed for the next run.
  std::string TakeBatchFiles() {
    std::string all;
    for (const std::string& name : FileNames(env_.BatchFolder())) {
      const std::string path = env_.BatchFolder() + name;
      const std::string bytes = ReadWholeFile(path);
      all += "--- " + name + " (" + std::to_string(bytes.size()) + " bytes)\n" + bytes + "\n";
      std::filesystem::remove(path);
    }
    return all;
  }

  // Compares AText with the golden file ACase (or writes it when asked to).
  void ExpectGolden(const std::string& ACase, const std::string& AText) {
    const std::string path = kGoldenFolder + ACase + ".txt";
    const char* write = std::getenv("NORVO_WRITE_EXPORT_GOLDEN");
    if (write != nullptr && std::string(write) == "1") {
      std::filesystem::create_directories(kGoldenFolder);
      WriteFileBytes(path, AText);
      return;
    }
    ASSERT_TRUE(std::filesystem::exists(path)) << "no golden file " << path;
    const std::string expected = ReadWholeFile(path);
    if (expected == AText) return;
    std::size_t at = 0;
    while (at < expected.size() && at < AText.size() && expected[at] == AText[at]) ++at;
    const std::size_t from = at > 60 ? at - 60 : 0;
    ADD_FAILURE() << ACase << ": the output differs from " << path << " at byte " << at << " (lengths "
                  << expected.size() << " and " << AText.size() << ")\nexpected: "
                  << ::testing::PrintToString(expected.substr(from, 160))
                  << "\nactual:   " << ::testing::PrintToString(AText.substr(from, 160));
  }

  // Runs the feed over every row (a completed run moves the feed's last-run time).
  // Adds the attributes in order, each with its name in capitals (blanks as underscores) as the
  // element name of a "VRG" request.
  void AddAttributes(const std::vector<std::string>& ANames) {
    feed_->Attributes.Clear();
    int order = 1;
    for (const std::string& name : ANames) {
      std::string alias;
      for (char c : name) alias += c == ' ' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      feed_->Attributes.Add(name, alias == "CUST_ID" ? "CUSTOMER_ID" : alias, order++);
    }
  }

  template <class TProcessor>
  void RunFeed(const std::string& ACase) {
    feed_->LastRun = 0;
    ASSERT_TRUE(Run<TProcessor>()) << ACase << ": " << ::testing::PrintToString(status_);
    const std::string text = TakeBatchFiles();
    ASSERT_FALSE(text.empty()) << ACase;
    ExpectGolden(ACase, text);
  }

  void RunCustom(const std::string& ACase, const std::string& ASQL, TExportFormatType AFormat) {
    feed_->Tablename = "Custom SQL";
    feed_->CustomPluralTag = "Rows";
    feed_->CustomSingularTag = "Row";
    feed_->CustomSQL = ASQL;
    feed_->Format = AFormat;
    RunFeed<TCustomFeedProcessor>(ACase);
  }

  // The business object's own export of a statement, in its format, handed over every 5 rows.
  // Chunked, it is the inventory business object, whose collections have tags of their own (the
  // CSV header of its attribute list).
  std::string BusinessObjectExport(const std::string& ASQL, TAcceptType AFormat, bool AChunked) {
    TCustomSQLRESTBO custom(0);
    TInventoryRESTBO inventory(7);
    TOracleRESTBO& bo = AChunked ? static_cast<TOracleRESTBO&>(inventory) : custom;
    bo.SetFormat(AFormat);
    bo.SetBreakOnRow(true);
    TNorvoDataset ds(&session_);
    ds.SetSQL(ASQL);
    ds.Open();
    std::vector<std::string> names;
    std::string list;
    for (int i = 0; i < ds.FieldCount(); ++i) {
      names.push_back(ds.Fields(i).FieldName());
      list += (i > 0 ? "," : "") + names.back();
    }
    bo.SetAttributeList(list);
    std::string text;
    bo.ExportResults(
        ds, names, [&](TStringBuilder& b) { text += "--- hand-over\n" + b.ToString() + "\n"; }, 5, AChunked);
    return text;
  }
};

const struct {
  const char* Name;
  TExportFormatType Format;
} kFormats[] = {{"csv", etCSV}, {"xml", etXML}, {"json", etJSON}};

TEST_F(ExportOutputTest, CustomSqlFeedInEveryFormat) {
  const struct {
    const char* Name;
    const char* SQL;
  } statements[] = {
      {"customer", kCustomerSQL},
      {"edge", kEdgeSQL},
      {"edge_expressions", kEdgeExpressionSQL},
  };
  for (const auto& s : statements) {
    for (const auto& f : kFormats) RunCustom(std::string("custom_") + s.Name + "_" + f.Name, s.SQL, f.Format);
  }
}

// The inventory statement in chunks: every row of it, and the chunk boundaries.
TEST_F(ExportOutputTest, CustomSqlFeedInChunksAndWithoutEmptyValues) {
  feed_->ChunkExport = true;
  feed_->ChunkSize = 7;
  for (const auto& f : kFormats) RunCustom(std::string("custom_inventory_chunks_") + f.Name, kInventorySQL, f.Format);
  feed_->ChunkExport = false;
  feed_->ExcludeNullNodes = true;
  for (const auto& f : kFormats) RunCustom(std::string("custom_edge_no_empty_") + f.Name, kEdgeSQL, f.Format);
  feed_->ExcludeNullNodes = false;
  RunCustom("custom_edge_xslt_format", kEdgeSQL, etXSLT);
}

TEST_F(ExportOutputTest, CustomSqlFeedRenumberingTenders) {
  feed_->RenumTenderSeq = true;
  RunCustom("custom_renumbered_tenders",
            "select invc_sid as RECEIPT_SID, 9 as TENDER_SEQ, invc_no from invoice order by invc_sid", etCSV);
}

TEST_F(ExportOutputTest, InventoryFeed) {
  feed_->Tablename = "Inventory";
  feed_->Format = etXML;
  AddAttributes({"Item Sid",      "SbsNo",        "UPC",         "ALU",          "DCS Code",
                                    "Description1",  "Description2", "Description3", "Attr",        "Size",
                                    "UDF Date",      "Cost",         "Prod Cost",    "Foreign Order Cost",
                                    "Max Disc Percent 1", "Tax Code", "Discontinued Date", "QtyPerCase",
                                    "Dept",          "Class",        "SPIF",         "Created Date", "Modified Date",
                                    "Active"});
  feed_->ClientIDs.Add("2.1=C2");
  RunFeed<TInventoryFeedProcessor>("inventory_feed_xml");
  feed_->ChunkExport = true;
  feed_->ChunkSize = 7;
  RunFeed<TInventoryFeedProcessor>("inventory_feed_xml_chunks");
  feed_->ChunkExport = false;
  feed_->VRGUpload = true;
  RunFeed<TInventoryFeedProcessor>("inventory_feed_vrg");
}

TEST_F(ExportOutputTest, CustomerAndInvoiceFeeds) {
  feed_->Format = etXML;
  feed_->Tablename = "Customer";
  AddAttributes({"Cust Sid",   "Sbs No",       "Cust Id",      "Store No", "Active",
                                  "First Name", "Last Name",    "EMail",        "Charge Balance",
                                  "Charge Limit", "Discount Perc", "Created Date", "Modified Date",
                                  "Notes",      "Info1",        "UDF1 Date"});
  RunFeed<TCustomerFeedProcessor>("customer_feed_xml");
  feed_->VRGUpload = true;
  RunFeed<TCustomerFeedProcessor>("customer_feed_vrg");

  feed_->VRGUpload = false;
  feed_->Tablename = "Invoice";
  AddAttributes({"Invoice SID", "Subsidiary Number", "Store No", "Invoice Number", "Invoice Type",
                                 "Invc Total",  "Status",            "Cashier",  "Discount Percent",
                                 "Discount Amount", "Created Date",   "Modified Date", "Posted Date",
                                 "Bill To Cust SID"});
  RunFeed<TInvoiceFeedProcessor>("invoice_feed_xml");
  feed_->VRGUpload = true;
  RunFeed<TInvoiceFeedProcessor>("invoice_feed_vrg");
}

TEST_F(ExportOutputTest, BusinessObjectExportInEveryFormat) {
  const struct {
    const char* Name;
    TAcceptType Format;
  } formats[] = {{"csv", atCSV}, {"xml", atXML}, {"json", atJSON}, {"none", atNone}};
  for (const auto& f : formats) {
    ExpectGolden(std::string("bo_edge_") + f.Name, BusinessObjectExport(kEdgeSQL, f.Format, false));
    ExpectGolden(std::string("bo_edge_chunks_") + f.Name, BusinessObjectExport(kEdgeSQL, f.Format, true));
  }
  TCustomSQLRESTBO bo(0);
  bo.SetFormat(atXML);
  TNorvoDataset ds(&session_);
  ds.SetSQL(kEdgeSQL);
  ds.Open();
  std::vector<std::string> names;
  for (int i = 0; i < ds.FieldCount(); ++i) names.push_back(ds.Fields(i).FieldName());
  TStringBuilder builder;
  bo.ConstructReadOutput(builder, ds, names);
  ExpectGolden("bo_edge_read_output_xml", builder.ToString());
}

}  // namespace
}  // namespace norvo
