// Customer, invoice and Custom SQL feeds through the real Norvo9Service program in console mode,
// against the demo database, delivering to real HTTP and FTP servers.
#include <gtest/gtest.h>

#include "connector/config_model.h"
#include "foundation/date_time.h"
#include "retailpro/demo_database.h"
#include "retailpro/norvo_connection.h"
#include "support/service_process.h"
#include "testsupport/ftp_test_server.h"
#include "testsupport/http_test_server.h"

namespace norvo {
namespace {

using testing::Count;
using testing::kXmlDeclarationLine;
using testing::ReadWholeFile;
using testing::StartsWith;
using testing::WellFormed;

class FeedsEndToEndTest : public testing::ServiceProcessTest {
 protected:
  // Enables the feed as an XML feed that is due at once, so the single console run processes it.
  // Every feed starts from the same last run, which the custom SQL's [LASTPROCESSDATETIME] token
  // compares against.
  TFeedConfig& AddFeed(TConfig& config, const std::string& dataset, const std::string& description) {
    TFeedConfig& feed = config.AddFeed();
    feed.Enabled = true;
    feed.Tablename = dataset;
    feed.Description = description;
    feed.Format = etXML;
    feed.RunImmediate = true;
    feed.LastRun = lastRun_;
    return feed;
  }

  const TDateTime lastRun_ = EncodeDateTime(2024, 1, 31, 8, 0, 0, 0);
};

TEST_F(FeedsEndToEndTest, CustomerInvoiceAndCustomSqlFeedsAreDelivered) {
  testing::HttpTestServer http;
  testing::FtpTestServer ftp;
  {
    TConfig config;
    TFeedConfig& customers = AddFeed(config, "Customer", "Customers");
    customers.VRGUpload = true;
    customers.RESTEndpoint = http.url("/customers");
    customers.FileNameSpec = "cust_[CLIENTID]";
    customers.Attributes.Add("Cust Id", "CUSTOMER_ID", 1);
    customers.Attributes.Add("First Name", "FIRST_NAME", 2);
    customers.Attributes.Add("Address1", "ADDRESS1", 3);
    customers.Attributes.Add("Address2", "CITY", 4);
    customers.Attributes.Add("ZIP", "ZIPCODE", 5);
    customers.Attributes.Add("Phone1", "PHONE1", 6);
    customers.ClientIDs.Add("1.1=C1");

    TFeedConfig& invoices = AddFeed(config, "Invoice", "Invoices");
    invoices.VRGUpload = true;
    invoices.RESTEndpoint = http.url("/invoices");
    invoices.FileNameSpec = "invc_[CLIENTID]";
    invoices.Attributes.Add("Invoice SID", "INVOICE_ID", 1);
    invoices.Attributes.Add("Associate", "CLERK", 2);
    invoices.Attributes.Add("Subsidiary Number", "SUBSIDIARY", 3);
    invoices.ClientIDs.Add("1.1=S1");
    // Two store entries give two deliveries on one feed, each filtered to its own subsidiary.
    invoices.ClientIDs.Add("2.1=S2");

    TFeedConfig& custom = AddFeed(config, "Custom SQL", "Changed customers");
    custom.Format = etCSV;
    // The seed customer IDs are spliced in as numbers. The token then keeps only the rows modified
    // after the feed's last run, so both expected rows depend on that filter.
    custom.CustomSQL = "select to_char(cust_sid) CUST_SID, first_name FIRST_NAME from customer where cust_sid in (" +
                       std::to_string(kSeedCustNoAddress1) + ", " + std::to_string(kSeedCustMarkup) +
                       ") and modified_date > [LASTPROCESSDATETIME] order by cust_sid";
    custom.FTPHost = ftp.hostAndPort();
    custom.FTPUsername = ftp.user();
    custom.FTPPassword = ftp.password();
    custom.FileNameSpec = "sql_[CLIENTID]";
    custom.ClientIDs.Add("1.1=Q1");
    config.LogLevel = 9;
    config.SaveToFile(configPath_);
  }

  const TDateTime started = Now();
  testing::ServiceRun service(env_.AppFolder());
  service.Start();
  // The "Run completed" log line marks the end of the console run. Terminate is expected to return
  // 0 after it.
  ASSERT_TRUE(WaitForLog("======Run completed=======")) << Log();
  EXPECT_EQ(service.Terminate(), 0);

  std::vector<testing::HttpRecordedRequest> customerRequests, invoiceRequests;
  // Any target other than "/customers" is counted as an invoice request, so a stray request would
  // show up in the invoice count.
  for (const auto& r : http.Requests()) (r.target == "/customers" ? customerRequests : invoiceRequests).push_back(r);

  // Customers: one well-formed request holding the seed customers, sent as written.
  ASSERT_EQ(customerRequests.size(), 1u);
  const std::string customersXml = ReadWholeFile(env_.BatchFolder() + "cust_C1.xml");
  EXPECT_TRUE(StartsWith(customersXml, kXmlDeclarationLine + "<REQUEST>\r\n  <CUSTOMERS>\r\n    <CUSTOMER><CUSTOMER_ID>"));
  EXPECT_TRUE(WellFormed(customersXml)) << customersXml;
  // The request body must contain the batch file byte for byte, so what is sent is what was
  // written.
  EXPECT_NE(customerRequests[0].body.find(customersXml), std::string::npos);
  for (const char* id : {"1000001.", "1000002.", "1000003."})
    EXPECT_NE(customersXml.find(std::string("<CUSTOMER_ID>") + id), std::string::npos) << id;
  EXPECT_NE(customersXml.find("<FIRST_NAME>Tom &amp; Jerry &lt;b&gt;"), std::string::npos);

  // Invoices: one request per store entry, each with its own subsidiary's invoices only.
  ASSERT_EQ(invoiceRequests.size(), 2u);
  const std::string s1 = ReadWholeFile(env_.BatchFolder() + "invc_S1.xml");
  const std::string s2 = ReadWholeFile(env_.BatchFolder() + "invc_S2.xml");
  EXPECT_TRUE(WellFormed(s1));
  EXPECT_TRUE(WellFormed(s2));
  // Assumes the invoice requests arrive in store entry order, S1 first.
  EXPECT_NE(invoiceRequests[0].body.find(s1), std::string::npos);
  EXPECT_NE(invoiceRequests[1].body.find(s2), std::string::npos);
  const std::string seed1 = "<INVOICE_ID>" + std::to_string(kSeedInvoiceSbs1Store1) + "</INVOICE_ID><CLERK>Pat O'Clerk";
  const std::string seed2 = "<INVOICE_ID>" + std::to_string(kSeedInvoiceSbs2Store1) + "</INVOICE_ID><CLERK>Pat O'Clerk";
  EXPECT_NE(s1.find(seed1), std::string::npos);
  EXPECT_EQ(s1.find(seed2), std::string::npos);
  EXPECT_NE(s2.find(seed2), std::string::npos);
  EXPECT_EQ(s2.find(seed1), std::string::npos);
  // Every invoice in the S1 file carries subsidiary 1, because its <SUBSIDIARY> tags are as many
  // as its invoices.
  EXPECT_EQ(Count(s1, "<SUBSIDIARY>1</SUBSIDIARY>"), Count(s1, "<INVOICE>"));
  EXPECT_EQ(Count(s2, "<SUBSIDIARY>2</SUBSIDIARY>"), Count(s2, "<INVOICE>"));

  // Custom SQL: the CSV file on the FTP server, its rows chosen through the last-run token.
  const std::string csv = ReadWholeFile(env_.BatchFolder() + "sql_Q1.csv");
  std::string firstName;
  {
    // Reads the first name from the database rather than hard-coding it, so the expected CSV
    // follows the demo data.
    TNorvoConnection db;
    db.SetConnectionString(env_.ConnectionString());
    db.Open();
    TNorvoDataset ds(&db);
    ds.SetSQL("select first_name from customer where cust_sid = " + std::to_string(kSeedCustNoAddress1));
    ds.Open();
    firstName = ds.Fields(0).AsString();
  }
  // Each field is double-quoted and every row ends in CRLF. An embedded CRLF, markup, quotes and a
  // backslash stay inside the quoted field unchanged.
  EXPECT_EQ(csv, "\"CUST_SID\",\"FIRST_NAME\"\r\n\"" + std::to_string(kSeedCustNoAddress1) + "\",\"" + firstName +
                     "\"\r\n\"" + std::to_string(kSeedCustMarkup) +
                     "\",\"Tom & Jerry <b>'big'</b> C:\\temp\r\nsecond line\"\r\n");
  EXPECT_EQ(ftp.ReadFile("sql_Q1.csv"), csv);

  // Every feed's last run moved.
  TConfig saved;
  saved.LoadFromFile(configPath_);
  ASSERT_EQ(saved.Feeds.Count(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(saved.Feeds[i].RunImmediate) << i;
    // 2.0/86400 is two seconds, as TDateTime counts days. It allows for clock granularity between
    // the test and the service.
    EXPECT_GE(saved.Feeds[i].LastRun, started - 2.0 / 86400) << i;
  }
  EXPECT_EQ(Log().find(ftp.password()), std::string::npos) << "a password reached the log";
}

}  // namespace
}  // namespace norvo
