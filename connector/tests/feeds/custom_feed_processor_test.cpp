/*
 * Runs the custom SQL feed processor against the demo database and checks what it writes: the
 * [LASTPROCESSDATETIME] token, the CSV, JSON, XML and XSLT layouts, chunks, left-out nulls,
 * renumbered tenders, escaped column names, a failing query and the field listing in the log. Most
 * tests use CustomFeedTest, whose SetUp gives one feed a two-row query and fixes the clock. Every
 * batch file therefore has a known name. Run empties the batch folder first, so Batch reads only
 * the file of the run just made.
 */
#include "feeds/custom_feed_processor.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <string>
#include <vector>

#include "connector/connector_common.h"
#include "foundation/stop_request.h"
#include "support/connector_test_environment.h"
#include "support/feed_run_test.h"
#include "foundation/date_time.h"
#include "foundation/registry.h"
#include "testsupport/log_capture.h"
#include "retailpro/demo_database.h"
#include "retailpro/norvo_connection.h"

namespace norvo {
namespace {

using testing::FileNames;
using testing::kXmlDeclarationLine;
using testing::ReadWholeFile;
using testing::WriteFileBytes;

// Exposes the SQL building of the processor.
class TTestCustomFeedProcessor : public TCustomFeedProcessor {
 public:
  using TCustomFeedProcessor::TCustomFeedProcessor;
  // BuildCustomSQL fills a vector it is given; whatever it puts there is thrown away, and only the
  // returned text is compared.
  std::string SQL() {
    std::vector<std::string> unused;
    return BuildCustomSQL(unused);
  }
};

// Time zero prints as 1899-12-30. Milliseconds are dropped, not rounded: 08:05:09.999 stays
// 08:05:09.
TEST(CustomFeedToken, IsTheLastRunWithFixedSeparators) {
  EXPECT_EQ(TCustomFeedProcessor::LastProcessDateTimeText(0),
            "to_date('1899-12-30 00:00:00', 'YYYY-MM-DD HH24:MI:SS')");
  EXPECT_EQ(TCustomFeedProcessor::LastProcessDateTimeText(EncodeDateTime(2024, 1, 31, 8, 5, 9, 999)),
            "to_date('2024-01-31 08:05:09', 'YYYY-MM-DD HH24:MI:SS')");
}

// Two rows of two columns from the demo database, whatever it holds otherwise.
std::string TwoRows(const std::string& a1, const std::string& b1, const std::string& a2, const std::string& b2) {
  // Each half selects the single store row with the given sbs_no and store_no, so the literals
  // come back as two rows in union order.
  return "select " + a1 + " A, " + b1 + " B from store where sbs_no = 1 and store_no = 1 union all select " + a2 +
         ", " + b2 + " from store where sbs_no = 1 and store_no = 2";
}

class CustomFeedTest : public testing::FeedRunTest {
 protected:
  void SetUp() override {
    FeedRunTest::SetUp();
    feed_->Tablename = "Custom SQL";
    feed_->Description = "Custom";
    feed_->CustomPluralTag = "P";
    feed_->CustomSingularTag = "S";
    feed_->CustomSQL = TwoRows("'a1'", "'b1'", "'a2'", "'b2'");
    feed_->ClientIDs.Add("1.1=C1");
    // 2030-01-02 03:04:05 gives the file name C1_20300102_030405 that Batch reads.
    SetFixedNow(EncodeDateTime(2030, 1, 2, 3, 4, 5, 0));
  }

  bool Run() {
    // Without the clearing, a file from an earlier case under the same fixed name could pass for
    // this run's output.
    ClearBatchFolder();
    return FeedRunTest::Run<TCustomFeedProcessor>();
  }
  // The chunk suffix goes before the ending: Batch(".csv", "_2") reads C1_20300102_030405_2.csv.
  std::string Batch(const std::string& ext, const std::string& chunk = "") {
    return ReadWholeFile(env_.BatchFolder() + "C1_20300102_030405" + chunk + ext);
  }
};

TEST_F(CustomFeedTest, TheTokenIsReplacedEverywhereAndTheTextRunsOtherwiseUnchanged) {
  TTestCustomFeedProcessor processor(feed_);
  feed_->CustomSQL = "select 1 from dual where a > [LASTPROCESSDATETIME] or b < [LASTPROCESSDATETIME] -- [lastprocessdatetime]";
  feed_->LastRun = EncodeDateTime(2024, 2, 29, 23, 59, 58, 0);
  // The last run less the overlap (120 seconds unless set), so a row committed late is not lost.
  std::string token = "to_date('2024-02-29 23:57:58', 'YYYY-MM-DD HH24:MI:SS')";
  // 23:59:58 less 120 seconds gives 23:57:58. Both upper-case tokens are replaced; the lower-case
  // one after "--" is left, since tokens match exact case.
  EXPECT_EQ(processor.SQL(), "select 1 from dual where a > " + token + " or b < " + token + " -- [lastprocessdatetime]");
  // The processor was built before this write, yet the next SQL call already uses a zero overlap,
  // so the setting is read each time the text is built.
  RegistryWriteInteger(SettingsKey, LastRunOverlapSecondsSetting, 0);
  token = "to_date('2024-02-29 23:59:58', 'YYYY-MM-DD HH24:MI:SS')";
  EXPECT_EQ(processor.SQL(), "select 1 from dual where a > " + token + " or b < " + token + " -- [lastprocessdatetime]");
  feed_->CustomSQL = "select 1 from dual";
  // Text without the token comes back exactly as configured.
  EXPECT_EQ(processor.SQL(), "select 1 from dual");
}

TEST_F(CustomFeedTest, LayoutsOfEveryFormat) {
  const struct {
    TExportFormatType Format;
    std::string Ext, Expected;
  } cases[] = {
      {etCSV, ".csv", "\"A\",\"B\"\r\n\"a1\",\"b1\"\r\n\"a2\",\"b2\"\r\n"},
      {etJSON, ".json", "[{\"A\":\"a1\",\"B\":\"b1\"},{\"A\":\"a2\",\"B\":\"b2\"}]"},
      {etXML, ".xml",
       kXmlDeclarationLine + "<P><S><ATT id='A'>a1</ATT><ATT id='B'>b1</ATT></S><S><ATT id='A'>a2</ATT><ATT id='B'>b2</ATT></S></P>"},
  };
  for (const auto& c : cases) {
    feed_->Format = c.Format;
    ASSERT_TRUE(Run()) << ::testing::PrintToString(status_);
    EXPECT_EQ(Batch(c.Ext), c.Expected) << c.Ext;
  }
}

// A file written in several hand-overs begins with one declaration, and only an XML file has one.
TEST_F(CustomFeedTest, OneDeclarationOpensAFileOfSeveralHandOvers) {
  // ChunkSize 1 without ChunkExport still gives a single file, and its content matches the
  // one-hand-over layout above.
  feed_->ChunkSize = 1;
  const struct {
    TExportFormatType Format;
    std::string Ext, Expected;
  } cases[] = {
      {etXML, ".xml",
       kXmlDeclarationLine +
           "<P><S><ATT id='A'>a1</ATT><ATT id='B'>b1</ATT></S><S><ATT id='A'>a2</ATT><ATT id='B'>b2</ATT></S></P>"},
      {etCSV, ".csv", "\"A\",\"B\"\r\n\"a1\",\"b1\"\r\n\"a2\",\"b2\"\r\n"},
      {etJSON, ".json", "[{\"A\":\"a1\",\"B\":\"b1\"},{\"A\":\"a2\",\"B\":\"b2\"}]"},
  };
  for (const auto& c : cases) {
    feed_->Format = c.Format;
    ASSERT_TRUE(Run()) << ::testing::PrintToString(status_);
    EXPECT_EQ(Batch(c.Ext), c.Expected) << c.Ext;
  }
}

TEST_F(CustomFeedTest, EveryChunkIsACompleteCollection) {
  // With ChunkExport each chunk of ChunkSize rows is its own file, numbered from _1, and each
  // repeats the header, brackets or declaration.
  feed_->ChunkExport = true;
  feed_->ChunkSize = 1;
  const struct {
    TExportFormatType Format;
    std::string Ext, First, Second;
  } cases[] = {
      {etCSV, ".csv", "\"A\",\"B\"\r\n\"a1\",\"b1\"\r\n", "\"A\",\"B\"\r\n\"a2\",\"b2\"\r\n"},
      {etJSON, ".json", "[{\"A\":\"a1\",\"B\":\"b1\"}]", "[{\"A\":\"a2\",\"B\":\"b2\"}]"},
      {etXML, ".xml", kXmlDeclarationLine + "<P><S><ATT id='A'>a1</ATT><ATT id='B'>b1</ATT></S></P>",
       kXmlDeclarationLine + "<P><S><ATT id='A'>a2</ATT><ATT id='B'>b2</ATT></S></P>"},
  };
  for (const auto& c : cases) {
    feed_->Format = c.Format;
    ASSERT_TRUE(Run()) << ::testing::PrintToString(status_);
    EXPECT_EQ(Batch(c.Ext, "_1"), c.First) << c.Ext;
    EXPECT_EQ(Batch(c.Ext, "_2"), c.Second) << c.Ext;
  }
}

TEST_F(CustomFeedTest, XsltFormatWritesTheXmlAndTransformsIt) {
  const std::string stylesheet = env_.dir().path() + "custom.xsl";
  WriteFileBytes(stylesheet, R"(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="text"/>
  <xsl:template match="/P"><xsl:for-each select="S"><xsl:value-of select="ATT[@id='B']"/>;</xsl:for-each></xsl:template>
</xsl:stylesheet>
)");
  // etXSLT writes its XML under the "-temp.xml" ending and transforms that same file.
  feed_->Format = etXSLT;
  for (bool chunked : {false, true}) {
    feed_->ChunkExport = chunked;
    // Five is more than the two rows, so the chunked run makes only the _1 file.
    feed_->ChunkSize = 5;
    const std::string chunk = chunked ? "_1" : "";
    // Without a stylesheet the "-temp.xml" file keeps the XML as written.
    feed_->XSLTFilename.clear();
    ASSERT_TRUE(Run()) << ::testing::PrintToString(status_);
    EXPECT_EQ(Batch("-temp.xml", chunk),
              kXmlDeclarationLine + "<P><S><ATT id='A'>a1</ATT><ATT id='B'>b1</ATT></S><S><ATT id='A'>a2</ATT><ATT id='B'>b2</ATT></S></P>");
    // With one, the file is transformed in place.
    feed_->XSLTFilename = stylesheet;
    ASSERT_TRUE(Run()) << ::testing::PrintToString(status_);
    EXPECT_EQ(Batch("-temp.xml", chunk), "b1;b2;") << chunked;
  }
}

TEST_F(CustomFeedTest, NullValuesQuotesAndExcludedNodes) {
  // By default a null is written as an empty quoted value. Double quotes inside a CSV value come
  // out as single quotes, as the expected text shows.
  feed_->CustomSQL = TwoRows("null", "'say \"hi\"'", "'a2'", "null");
  feed_->Format = etCSV;
  ASSERT_TRUE(Run());
  EXPECT_EQ(Batch(".csv"), "\"A\",\"B\"\r\n\"\",\"say 'hi'\"\r\n\"a2\",\"\"\r\n");
  feed_->ExcludeNullNodes = true;
  ASSERT_TRUE(Run());
  // Left-out values keep their separators: every value stays under its own header.
  EXPECT_EQ(Batch(".csv"), "\"A\",\"B\"\r\n,\"say 'hi'\"\r\n\"a2\",\r\n");
  feed_->Format = etXML;
  ASSERT_TRUE(Run());
  // In XML a null column's ATT element is left out altogether, while the quotes in the value stay
  // double.
  EXPECT_EQ(Batch(".xml"), kXmlDeclarationLine + "<P><S><ATT id='B'>say \"hi\"</ATT></S><S><ATT id='A'>a2</ATT></S></P>");
  // JSON members are separated by commas only between members that were written.
  feed_->Format = etJSON;
  ASSERT_TRUE(Run());
  EXPECT_EQ(Batch(".json"), "[{\"B\":\"say \\\"hi\\\"\"},{\"A\":\"a2\"}]");
}

TEST_F(CustomFeedTest, ALeftOutMiddleValueDoesNotShiftTheNextOne) {
  // A null in the middle column checks that C keeps its own place in CSV (two commas) and that
  // JSON gets no stray comma.
  feed_->CustomSQL = "select 'a' A, null B, 'c' C from store where sbs_no = 1 and store_no = 1";
  feed_->ExcludeNullNodes = true;
  feed_->Format = etCSV;
  ASSERT_TRUE(Run());
  EXPECT_EQ(Batch(".csv"), "\"A\",\"B\",\"C\"\r\n\"a\",,\"c\"\r\n");
  feed_->Format = etJSON;
  ASSERT_TRUE(Run());
  EXPECT_EQ(Batch(".json"), "[{\"A\":\"a\",\"C\":\"c\"}]");
}

TEST_F(CustomFeedTest, TenderNumbersRunWithinEachReceipt) {
  // Receipt R1 has sequences 7 and 9, and R2 has 4. With RenumTenderSeq these become 1, 2 and 1:
  // the count starts again at each new RECEIPT_SID.
  feed_->CustomSQL =
      "select 'R1' RECEIPT_SID, '7' TENDER_SEQ from store where sbs_no = 1 and store_no = 1 union all "
      "select 'R1', '9' from store where sbs_no = 1 and store_no = 2 union all "
      "select 'R2', '4' from store where sbs_no = 2 and store_no = 1";
  feed_->Format = etCSV;
  feed_->RenumTenderSeq = true;
  ASSERT_TRUE(Run());
  EXPECT_EQ(Batch(".csv"),
            "\"RECEIPT_SID\",\"TENDER_SEQ\"\r\n\"R1\",\"1\"\r\n\"R1\",\"2\"\r\n\"R2\",\"1\"\r\n");
  feed_->RenumTenderSeq = false;
  ASSERT_TRUE(Run());
  EXPECT_EQ(Batch(".csv"),
            "\"RECEIPT_SID\",\"TENDER_SEQ\"\r\n\"R1\",\"7\"\r\n\"R1\",\"9\"\r\n\"R2\",\"4\"\r\n");
}

TEST_F(CustomFeedTest, ColumnNamesAreEscapedInXmlAttributesAndJsonKeys) {
  // The quoted identifier holds Q'"<& (the SQL doubles the quote). XML is checked by parsing it
  // with libxml, so any valid escaping of the attribute passes, while JSON must escape exactly the
  // double quote.
  feed_->CustomSQL = "select 'x' as \"Q'\"\"<&\" from store where sbs_no = 1 and store_no = 1";
  feed_->Format = etXML;
  ASSERT_TRUE(Run());
  const std::string xml = Batch(".xml");
  xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "b.xml", nullptr, XML_PARSE_NONET);
  ASSERT_NE(doc, nullptr) << xml;
  // The root is P, its first child is S and that child's first child is the ATT element of the
  // only column.
  xmlNodePtr att = xmlDocGetRootElement(doc)->children->children;
  xmlChar* id = xmlGetProp(att, reinterpret_cast<const xmlChar*>("id"));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(id)), "Q'\"<&");
  xmlFree(id);
  xmlFreeDoc(doc);

  feed_->Format = etJSON;
  ASSERT_TRUE(Run());
  EXPECT_EQ(Batch(".json"), "[{\"Q'\\\"<&\":\"x\"}]");
}

TEST_F(CustomFeedTest, TheTokenSelectsRowsModifiedAfterTheLastRun) {
  feed_->CustomSQL = "select to_char(cust_sid) CUST_SID from customer where cust_sid in (" +
                     std::to_string(kSeedCustNoAddress1) + ", " + std::to_string(kSeedCustMarkup) +
                     ") and modified_date > [LASTPROCESSDATETIME] order by cust_sid";
  feed_->Format = etCSV;
  // The filter on the last run itself, without the overlap.
  RegistryWriteInteger(SettingsKey, LastRunOverlapSecondsSetting, 0);
  feed_->LastRun = EncodeDateTime(2024, 2, 1, 9, 29, 59, 0);  // the seed customers: 2024-02-01 09:30:00
  ASSERT_TRUE(Run());
  EXPECT_EQ(Batch(".csv"), "\"CUST_SID\"\r\n\"" + std::to_string(kSeedCustNoAddress1) + "\"\r\n\"" +
                               std::to_string(kSeedCustMarkup) + "\"\r\n");
  feed_->LastRun = EncodeDateTime(2024, 2, 1, 9, 30, 0, 0);
  // A last run equal to the seed time selects nothing, because the filter is a strict "greater
  // than".
  ASSERT_TRUE(Run());
  // No rows give an empty file with no CSV header.
  EXPECT_EQ(Batch(".csv"), "");  // no rows: an empty file
}

TEST_F(CustomFeedTest, ConfiguredAttributesDoNotShiftTheColumnNames) {
  // A configured attribute does not rename or reorder custom SQL columns; the headers still come
  // from the query.
  feed_->Attributes.Add("Item Sid", "", 1);
  feed_->Format = etCSV;
  ASSERT_TRUE(Run());
  EXPECT_EQ(Batch(".csv"), "\"A\",\"B\"\r\n\"a1\",\"b1\"\r\n\"a2\",\"b2\"\r\n");
}

TEST_F(CustomFeedTest, AnEmptyResultGivesAnEmptyCollectionOrNoChunk) {
  feed_->CustomSQL = "select 'a' A from store where store_no = 99";
  feed_->Format = etJSON;
  ASSERT_TRUE(Run());
  // In JSON an empty result is an empty file, not "[]". With chunks, no file is made at all.
  EXPECT_EQ(Batch(".json"), "");
  feed_->ChunkExport = true;
  std::filesystem::remove_all(env_.BatchFolder());
  std::filesystem::create_directories(env_.BatchFolder());
  ASSERT_TRUE(Run());
  EXPECT_TRUE(FileNames(env_.BatchFolder()).empty());
}

TEST_F(CustomFeedTest, SqlThatDoesNotRunFailsTheRunAndKeepsTheLastRun) {
  feed_->CustomSQL = "select nothing from nowhere";
  feed_->LastRun = EncodeDateTime(2024, 1, 1, 0, 0, 0, 0);
  // The query fails, Run returns false and LastRun keeps its old value, so the next run asks for
  // the same rows again.
  EXPECT_FALSE(Run());
  EXPECT_EQ(feed_->LastRun, EncodeDateTime(2024, 1, 1, 0, 0, 0, 0));
}

// This test builds its own environment, connection and config and calls Execute directly, without
// the fixture, while capturing the log.
TEST(CustomFeedLogThreaded, TheFieldsOfTheResultSetAreListed) {
  testing::ConnectorTestEnvironment env;
  testing::LogCapture log("ConfigTest");
  TNorvoConnection session;
  session.SetConnectionString(env.ConnectionString());
  session.Open();
  TConfig config;
  TFeedConfig& feed = config.AddFeed();
  feed.Tablename = "Custom SQL";
  feed.Format = etCSV;
  feed.CustomSQL =
      "select store_code A_COLUMN_NAME_LONGER_THAN_THIRTY_CHARACTERS, sbs_no from store where store_no = 1";
  feed.ClientIDs.Add("1.1=C1");
  TCustomFeedProcessor processor(&feed);
  processor.SetConnection(&session);
  processor.Execute();
  ASSERT_TRUE(processor.Completed());
  const std::string text = log.Text();
  EXPECT_NE(text.find("Dataset open.  Fields:"), std::string::npos);
  // The field table's columns are 30, 13, 7 and 14 characters wide, each followed by a space, as
  // the row of '=' underlines shows.
  EXPECT_NE(text.find("Name                           DataType      Size    Kind           "), std::string::npos);
  EXPECT_NE(text.find(std::string(30, '=') + " " + std::string(13, '=') + " " + std::string(7, '=') + " " +
                      std::string(14, '=') + " "),
            std::string::npos);
  // The name column is cut at 30 characters, so the long column name shows as
  // A_COLUMN_NAME_LONGER_THAN_THIR in the log, while the batch file keeps the full name.
  EXPECT_NE(text.find("A_COLUMN_NAME_LONGER_THAN_THIR ftString"), std::string::npos);
  EXPECT_NE(text.find("        fkData "), std::string::npos);
  EXPECT_NE(ReadWholeFile(env.BatchFolder() + FileNames(env.BatchFolder()).at(0))
                .find("\"A_COLUMN_NAME_LONGER_THAN_THIRTY_CHARACTERS\""),
            std::string::npos);
}

}  // namespace
}  // namespace norvo
