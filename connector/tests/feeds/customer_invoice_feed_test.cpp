/*
 * Runs the customer and invoice feed processors against the demo database and checks the batch
 * files they write, in plain XML and in VRG request form. The fixture sets a last-run and a fixed
 * clock, so each test can name its output file and predict dates inside it. Each test then picks a
 * table, maps attributes in order and binds client ids before `Run`. `RowHolding` cuts one row out
 * of a request so that a single seeded customer or invoice can be inspected. The last two tests
 * check that the feed factory picks a processor from the table name and that registration is
 * repeatable.
 */
#include "feeds/customer_feed_processor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "connector/connector_common.h"
#include "feeds/custom_feed_processor.h"
#include "feeds/feed_factory.h"
#include "foundation/stop_request.h"
#include "support/connector_test_environment.h"
#include "support/feed_run_test.h"
#include "foundation/date_time.h"
#include "retailpro/demo_database.h"
#include "retailpro/norvo_connection.h"
#include "testsupport/http_test_server.h"

namespace norvo {
namespace {

using testing::Count;
using testing::kXmlDeclarationLine;
using testing::ReadWholeFile;
using testing::StartsWith;
using testing::WellFormed;

// The text of one row of a request: from "<TAG>" after the row holding AMarker to its end tag.
std::string RowHolding(const std::string& text, const std::string& rowTag, const std::string& marker) {
  // If the marker is absent the row is empty, so the later `find` calls on it fail rather than
  // match another row.
  const std::size_t at = text.find(marker);
  if (at == std::string::npos) return "";
  const std::size_t begin = text.rfind("<" + rowTag + ">", at);
  const std::size_t end = text.find("</" + rowTag + ">", at);
  // The length reaches past the end tag: for "INVOICE" (7 characters), "</INVOICE>" adds 7 + 3 =
  // 10 characters after `end`.
  return text.substr(begin, end + rowTag.size() + 3 - begin);
}

// The first number fills the subsidiary field and the second the store field, and the last-run is
// written as mm-dd-yyyy hh:nn:ss. Only the subsidiary field's name differs between the two
// business objects.
TEST(CustomerInvoiceFilters, NameTheAttributesTheirBusinessObjectsKnow) {
  const TDateTime lastRun = EncodeDateTime(2024, 1, 31, 8, 0, 0, 0);
  EXPECT_EQ(TCustomerFeedProcessor::FilterText(1, 2, lastRun),
            "sbs no,eq,1;store no,eq,2;active,eq,1;modified date,gt,01-31-2024 08:00:00");
  EXPECT_EQ(TInvoiceFeedProcessor::FilterText(2, 1, lastRun),
            "subsidiary number,eq,2;store no,eq,1;active,eq,1;modified date,gt,01-31-2024 08:00:00");
}

class CustomerInvoiceFeedTest : public testing::FeedRunTest {
 protected:
  void SetUp() override {
    FeedRunTest::SetUp();
    feed_->Description = "Feed";
    feed_->Format = etXML;
    // Both processors filter on this time, so rows modified after it are the ones written.
    feed_->LastRun = EncodeDateTime(2024, 1, 31, 8, 0, 0, 0);
    // The fixed clock gives every batch file the suffix 20300102_030405 that `Batch` reads, and
    // the date 2030-01-02 that the customer request stamps.
    SetFixedNow(EncodeDateTime(2030, 1, 2, 3, 4, 5, 0));
  }

  std::string Batch(const std::string& client) {
    return ReadWholeFile(env_.BatchFolder() + client + "_20300102_030405.xml");
  }
};

TEST_F(CustomerInvoiceFeedTest, InvoicesOfAnotherSubsidiaryWithTheSameStoreNumberStayOut) {
  feed_->Tablename = "Invoice";
  feed_->Attributes.Add("Invoice SID", "", 1);
  feed_->Attributes.Add("Subsidiary Number", "", 2);
  feed_->Attributes.Add("Store No", "", 3);
  // An entry reads "subsidiary.store=client": C1 and C2 share store 1 but belong to subsidiaries 1
  // and 2.
  feed_->ClientIDs.Add("1.1=C1");
  feed_->ClientIDs.Add("2.1=C2");
  ASSERT_TRUE(Run<TInvoiceFeedProcessor>()) << ::testing::PrintToString(status_);
  const std::string c1 = Batch("C1");
  const std::string c2 = Batch("C2");
  EXPECT_TRUE(StartsWith(c1, kXmlDeclarationLine + "<Invoices><Invoice><ATT id='Invoice SID'>")) << c1.substr(0, 80);
  const std::string seed1 = "<ATT id='Invoice SID'>" + std::to_string(kSeedInvoiceSbs1Store1) + "</ATT>";
  const std::string seed2 = "<ATT id='Invoice SID'>" + std::to_string(kSeedInvoiceSbs2Store1) + "</ATT>";
  EXPECT_NE(c1.find(seed1), std::string::npos);
  EXPECT_EQ(c1.find(seed2), std::string::npos);
  EXPECT_NE(c2.find(seed2), std::string::npos);
  EXPECT_EQ(c2.find(seed1), std::string::npos);
  // Every invoice in C1's file belongs to subsidiary 1, so the two counts match only when no other
  // subsidiary leaks in.
  EXPECT_EQ(Count(c1, "<ATT id='Subsidiary Number'>1</ATT>"), Count(c1, "<Invoice>"));
  EXPECT_EQ(Count(c2, "<ATT id='Subsidiary Number'>2</ATT>"), Count(c2, "<Invoice>"));
}

TEST_F(CustomerInvoiceFeedTest, VrgInvoiceRequestNamesValuesByTheirAttributes) {
  feed_->Tablename = "Invoice";
  feed_->VRGUpload = true;
  feed_->Attributes.Add("Invoice SID", "invoice_id", 1);
  feed_->Attributes.Add("Transaction Time", "BOGUS", 2);  // no field mapped: left out
  feed_->Attributes.Add("Associate", "CLERK", 3);
  feed_->Attributes.Add("Store No", "STORE", 4);
  feed_->Attributes.Add("Associate 2", "CLERK2", 5);
  feed_->ClientIDs.Add("1.1=C1");
  ASSERT_TRUE(Run<TInvoiceFeedProcessor>()) << ::testing::PrintToString(status_);
  const std::string c1 = Batch("C1");
  // In a VRG request each value is tagged with its mapped field upper-cased, so "invoice_id"
  // becomes INVOICE_ID, and rows are indented with CRLF line breaks.
  EXPECT_TRUE(StartsWith(c1, kXmlDeclarationLine + "<REQUEST>\r\n  <INVOICES>\r\n    <INVOICE><INVOICE_ID>")) << c1.substr(0, 80);
  EXPECT_TRUE(WellFormed(c1));
  EXPECT_EQ(c1.find("BOGUS"), std::string::npos);
  EXPECT_EQ(Count(c1, "<STORE>1</STORE>"), Count(c1, "<INVOICE>"));
  const std::string seed = RowHolding(c1, "INVOICE", "<INVOICE_ID>" + std::to_string(kSeedInvoiceSbs1Store1) + "<");
  // Values follow attribute order, and the apostrophe in the seeded clerk name is written as it
  // is.
  EXPECT_NE(seed.find("<CLERK>Pat O'Clerk</CLERK><STORE>1</STORE><CLERK2>"), std::string::npos) << seed;
  EXPECT_EQ(Count(c1, "<CLERK2>"), Count(c1, "<INVOICE>"));
}

TEST_F(CustomerInvoiceFeedTest, VrgCustomerRequestToTheHttpReceiver) {
  testing::HttpTestServer http;
  // With an endpoint set, the run posts the batch file, and the body is checked at the end.
  feed_->RESTEndpoint = http.url("/vrg");
  feed_->Tablename = "Customer";
  feed_->VRGUpload = true;
  feed_->Attributes.Add("Cust Id", "CUSTOMER_ID", 1);
  feed_->Attributes.Add("Loyalty Level", "BOGUS", 2);  // no entry: left out
  feed_->Attributes.Add("First Name", "first_name", 3);
  feed_->Attributes.Add("Address1", "ADDRESS1", 4);
  feed_->Attributes.Add("Address2", "CITY", 5);
  feed_->Attributes.Add("ZIP", "ZIPCODE", 6);
  feed_->Attributes.Add("Phone1", "PHONE1", 7);
  feed_->Attributes.Add("Phone2", "PHONE2", 8);
  feed_->Attributes.Add("EMail", "EMAIL", 9);
  feed_->Attributes.Add("Active", "ACTIVE", 10);
  feed_->ClientIDs.Add("1.1=C1");
  ASSERT_TRUE(Run<TCustomerFeedProcessor>()) << ::testing::PrintToString(status_);
  const std::string c1 = Batch("C1");
  EXPECT_TRUE(StartsWith(c1, kXmlDeclarationLine + "<REQUEST>\r\n  <CUSTOMERS>\r\n    <CUSTOMER><CUSTOMER_ID>")) << c1.substr(0, 80);
  EXPECT_NE(c1.find("</CUSTOMER>\r\n  </CUSTOMERS>\r\n</REQUEST>"), std::string::npos);
  EXPECT_TRUE(WellFormed(c1)) << c1;
  EXPECT_EQ(c1.find("BOGUS"), std::string::npos);
  // Active is mapped, yet no ACTIVE element is written.
  EXPECT_EQ(c1.find("<ACTIVE>"), std::string::npos);
  const size_t rows = Count(c1, "<CUSTOMER>");
  EXPECT_GT(rows, 3u);
  // Each row gets a sales date taken from the fixed clock, although no attribute maps to it.
  EXPECT_EQ(Count(c1, "</PVT_SLS_DATE>"), rows);
  EXPECT_EQ(Count(c1, "<PVT_SLS_DATE>2030-01-02</PVT_SLS_DATE>"), rows);
  // The e-mail contacts element is always written empty, even with EMail mapped.
  EXPECT_EQ(Count(c1, "<EMAIL_CONTACTS></EMAIL_CONTACTS>"), rows);
  EXPECT_EQ(Count(c1, "<PHONE>"), rows);  // one phone contact per row
  // The customer without address number 1 opens its postal contacts and closes them at the row's end.
  const std::string noAddress = RowHolding(c1, "CUSTOMER", "<CUSTOMER_ID>1000001.");
  EXPECT_NE(noAddress.find("<POSTAL_CONTACTS><CONTACT><PHONE>"), std::string::npos) << noAddress;
  EXPECT_NE(noAddress.find("</POSTAL_CONTACTS></CUSTOMER>"), std::string::npos) << noAddress;
  EXPECT_EQ(noAddress.find("<ZIPCODE>"), std::string::npos) << noAddress;
  // A customer with an address: the contact holds the address text, the city and the zip.
  const std::string many = RowHolding(c1, "CUSTOMER", "<CUSTOMER_ID>1000002.");
  EXPECT_NE(many.find("<POSTAL_CONTACTS><CONTACT>"), std::string::npos) << many;
  EXPECT_NE(many.find("</ZIPCODE></CONTACT></POSTAL_CONTACTS>"), std::string::npos) << many;
  // Markup in a value is escaped.
  const std::string markup = RowHolding(c1, "CUSTOMER", "<CUSTOMER_ID>1000003.");
  EXPECT_NE(markup.find("<FIRST_NAME>Tom &amp; Jerry &lt;b&gt;"), std::string::npos) << markup;

  const auto requests = http.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].body.find(c1), std::string::npos);
}

// ZIP comes before any Address1 and Address1 appears twice: each Address1 opens a postal contact,
// and a ZIP with no open contact is not written.
TEST_F(CustomerInvoiceFeedTest, VrgPostalContactIsClosedWhateverTheOrderOfTheAddressColumns) {
  feed_->Tablename = "Customer";
  feed_->VRGUpload = true;
  feed_->Attributes.Add("Cust Id", "CUSTOMER_ID", 1);
  feed_->Attributes.Add("ZIP", "ZIPCODE", 2);
  feed_->Attributes.Add("Address1", "ADDRESS1", 3);
  feed_->Attributes.Add("Address2", "CITY", 4);
  feed_->Attributes.Add("Address1", "ADDRESS1", 5);
  feed_->ClientIDs.Add("1.1=C1");
  // Both settings of ExcludeNullNodes must give well-formed XML.
  for (bool exclude : {false, true}) {
    feed_->ExcludeNullNodes = exclude;
    // Restoring the last-run makes the second pass read the same rows as the first.
    feed_->LastRun = EncodeDateTime(2024, 1, 31, 8, 0, 0, 0);
    // Both passes write the same file name under the fixed clock, so the folder is emptied first.
    ClearBatchFolder();
    ASSERT_TRUE(Run<TCustomerFeedProcessor>()) << ::testing::PrintToString(status_);
    const std::string c1 = Batch("C1");
    EXPECT_TRUE(WellFormed(c1)) << exclude << c1;
    EXPECT_EQ(c1.find("<ZIPCODE>"), std::string::npos);
    const std::string many = RowHolding(c1, "CUSTOMER", "<CUSTOMER_ID>1000002.");
    EXPECT_EQ(Count(many, "<POSTAL_CONTACTS><CONTACT>"), 2u) << many;
    // Two contacts are expected: the first closes after its city, before the second opens.
    EXPECT_NE(many.find("</CITY></CONTACT></POSTAL_CONTACTS><POSTAL_CONTACTS><CONTACT>"), std::string::npos) << many;
    EXPECT_NE(many.find("</CONTACT></POSTAL_CONTACTS></CUSTOMER>"), std::string::npos) << many;
    const std::string none = RowHolding(c1, "CUSTOMER", "<CUSTOMER_ID>1000001.");
    if (exclude) {
      // With null nodes excluded, a customer with no address gets no postal contacts element at
      // all.
      EXPECT_EQ(none.find("POSTAL_CONTACTS"), std::string::npos) << none;
    } else {
      // Otherwise each Address1 column still opens and closes an empty pair.
      EXPECT_NE(none.find("<POSTAL_CONTACTS></POSTAL_CONTACTS><POSTAL_CONTACTS></POSTAL_CONTACTS></CUSTOMER>"),
                std::string::npos)
          << none;
    }
  }
}

// Without VRG, each value is an ATT element named by its attribute, inside Customer rows.
TEST_F(CustomerInvoiceFeedTest, CustomerXmlWithoutVrg) {
  feed_->Tablename = "Customer";
  feed_->Attributes.Add("Cust Sid", "", 1);
  feed_->Attributes.Add("Store Code", "", 2);
  feed_->ClientIDs.Add("1.1=C1");
  ASSERT_TRUE(Run<TCustomerFeedProcessor>());
  const std::string c1 = Batch("C1");
  EXPECT_TRUE(StartsWith(c1, kXmlDeclarationLine + "<Customers><Customer><ATT id='Cust Sid'>")) << c1.substr(0, 80);
  // A customer with several addresses is still a single row.
  EXPECT_EQ(Count(c1, "<ATT id='Cust Sid'>" + std::to_string(kSeedCustManyAddresses) + "</ATT>"), 1u);
  EXPECT_EQ(Count(c1, "<ATT id='Store Code'>"), Count(c1, "<Customer>"));
}

}  // namespace
}  // namespace norvo

namespace norvo {
namespace {

// The processor is chosen by the feed's Tablename.
TEST(FeedFactoryDatasets, CustomerInvoiceAndCustomSqlHaveTheirProcessors) {
  RegisterFeedProcessors();
  TFeedConfig feed;
  feed.Tablename = "Customer";
  EXPECT_NE(dynamic_cast<TCustomerFeedProcessor*>(FeedFactory().GetProcessor(&feed).get()), nullptr);
  feed.Tablename = "Invoice";
  EXPECT_NE(dynamic_cast<TInvoiceFeedProcessor*>(FeedFactory().GetProcessor(&feed).get()), nullptr);
  feed.Tablename = "Custom SQL";
  EXPECT_NE(dynamic_cast<TCustomFeedProcessor*>(FeedFactory().GetProcessor(&feed).get()), nullptr);
  feed.Tablename = "InvoiceItems";
  // A table name that has no registered processor throws.
  EXPECT_THROW(FeedFactory().GetProcessor(&feed), Exception);
}

TEST(FeedFactoryDatasets, TheFactoryIsAClassFactoryAndRegistersEachProcessorOnce) {
  RegisterFeedProcessors();
  RegisterFeedProcessors();
  TClassFactory<TFeedProcessor, TFeedConfig*>& classes = FeedFactory();
  // Registering twice still leaves four classes, so registration does not duplicate entries.
  EXPECT_EQ(classes.Count(), 4);
  for (const char* name : {"Customer", "Inventory", "Invoice", "Custom SQL"}) EXPECT_NE(classes.GetClass(name), nullptr) << name;
  // Lookup is case-sensitive: "inventory" finds nothing, although "Inventory" is registered.
  EXPECT_EQ(classes.GetClass("inventory"), nullptr);  // names match exactly
}

}  // namespace
}  // namespace norvo
