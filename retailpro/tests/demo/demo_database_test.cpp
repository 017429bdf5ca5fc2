/*
 * Tests the generator that writes a SQLite demo database in Retail Pro shape. The tests check that
 * identical options give byte-identical files and a new Seed changes them, that row counts follow
 * the options, and that the fixed reference and seed rows are present. They also check the older
 * schema without local_upc, the replacement of an existing file, the error for a path that cannot
 * be written, and the command-line program. The fixture's Open stores the connection in
 * connection_, and Rows and One query through it, so they work only after Open.
 */
#include "retailpro/demo_database.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>

#include "support/db_test_support.h"
#include "retailpro/norvo_connection.h"
#include "testsupport/server_process.h"

namespace norvo {
namespace {

using testing::MakeDemoDatabase;
using testing::ReadWholeFile;
using testing::TempDir;

class DemoDatabase : public ::testing::Test {
 protected:
  // Reassigning connection_ destroys any earlier connection, so only the last opened database is
  // queried.
  TNorvoConnection& Open(const std::string& path) {
    connection_ = std::make_unique<TNorvoConnection>();
    connection_->SetConnectionString("Provider=SQLite;Data Source=" + path + ";");
    connection_->Open();
    return *connection_;
  }
  // The rows of a query, columns joined by "|".
  std::vector<std::string> Rows(const std::string& sql) {
    // Every field is read with AsString, so counts come back as text such as "250" and are
    // compared as strings.
    TNorvoDataset q(connection_.get());
    q.SetSQL(sql);
    q.Open();
    std::vector<std::string> rows;
    for (; !q.Eof(); q.Next()) {
      std::string row;
      // The separator goes before every field but the first, so fields a, b and c give "a|b|c".
      for (int i = 0; i < q.FieldCount(); ++i) row += (i ? "|" : "") + q.Fields(i).AsString();
      rows.push_back(row);
    }
    return rows;
  }
  std::string One(const std::string& sql) {
    const auto rows = Rows(sql);
    return rows.empty() ? "<none>" : rows[0];
  }
  // Each test gets its own temporary folder, and every database file of the test is made inside
  // it.
  TempDir dir_;
  std::unique_ptr<TNorvoConnection> connection_;
};

// a and b use the same options and differ only in file name, so equal bytes show that the content
// depends on the options alone.
TEST_F(DemoDatabase, SameOptionsGiveTheSameDatabase) {
  TDemoDatabaseOptions o;
  o.Items = 40;
  const auto a = MakeDemoDatabase(dir_, o, "a.db");
  const auto b = MakeDemoDatabase(dir_, o, "b.db");
  EXPECT_EQ(ReadWholeFile(a), ReadWholeFile(b));
  // Changing only Seed must change the file's bytes.
  o.Seed = 7;
  const auto c = MakeDemoDatabase(dir_, o, "c.db");
  EXPECT_NE(ReadWholeFile(a), ReadWholeFile(c));
}

TEST_F(DemoDatabase, SizeFollowsTheParameters) {
  TDemoDatabaseOptions o;
  o.Items = 250;
  o.Customers = 30;
  o.Invoices = 45;
  // Without the seed rows, each table holds exactly the number of rows the options ask for.
  o.SeedRows = false;
  // The returned map pairs each table name with its row count; at() throws if a table is missing
  // from it.
  const auto counts = CreateDemoDatabase(dir_.file("s.db"), o);
  EXPECT_EQ(counts.at("inventory"), 250);
  EXPECT_EQ(counts.at("invn_sbs"), 300);  // every fifth item in subsidiary 2 as well
  EXPECT_EQ(counts.at("customer"), 30);
  EXPECT_EQ(counts.at("invoice"), 45);
  Open(dir_.file("s.db"));
  EXPECT_EQ(One("select count(*) from inventory"), "250");
  // Both orphan checks must be zero: every invn_sbs row names an existing inventory item, and
  // every quantity row an existing invn_sbs row.
  EXPECT_EQ(One("select count(*) from invn_sbs where item_sid not in (select item_sid from inventory)"), "0");
  EXPECT_EQ(One("select count(*) from invn_sbs_qty q where not exists (select 1 from invn_sbs s where "
                "s.item_sid = q.item_sid and s.sbs_no = q.sbs_no)"),
            "0");
  // every table of the schema exists, even when it holds no rows
  for (const char* table : {"version", "controller", "subsidiary", "store", "invn_sbs_suppl_udf_v", "invn_style",
                            "dcs", "vendor", "currency", "scale", "scale_attr", "scale_size", "tax_code",
                            "cust_address", "country", "cust_company", "cust_class", "price_level", "tax_area",
                            "region", "rgn_sector", "employee", "invc_tender", "so", "so_item", "tord",
                            "tord_item", "tord_qty", "invc_item", "disc_reason", "cust_suppl", "udf"})
    EXPECT_NO_THROW(Rows(std::string("select * from ") + table + " where 1=0")) << table;
}

TEST_F(DemoDatabase, HoldsTheReferenceAndSeedRows) {
  // Default options include the seed rows that the constants below name.
  Open(MakeDemoDatabase(dir_));
  // Ordered by component_id, the schema component row comes before the client row.
  EXPECT_EQ(Rows("select v.component_type, v.version from version v order by v.component_id"),
            (std::vector<std::string>{std::string(kDemoSchemaComponent) + "|" + kDemoBuildVersion,
                                      "RPRO9 CLIENT|" + std::string(kDemoClientVersion)}));
  // Exactly one controller row is local, and it points at subsidiary 1, store 1.
  EXPECT_EQ(Rows("select sbs_no, store_no from controller where is_local=1"), std::vector<std::string>{"1|1"});
  // A one-row dual table with dummy 'X' lets Oracle-style "from dual" queries run on SQLite.
  EXPECT_EQ(Rows("select dummy from dual"), std::vector<std::string>{"X"});
  // two subsidiaries with a store 1, each with invoices
  EXPECT_EQ(One("select count(distinct sbs_no) from store where store_no = 1"), "2");
  EXPECT_EQ(One("select count(distinct sbs_no) from invoice where store_no = 1"), "2");
  // The multi-row seed item has two quantity rows and two price rows at price level 1.
  const std::string multi = std::to_string(kSeedItemMultiRow);
  EXPECT_EQ(One("select count(*) from invn_sbs_qty where item_sid = " + multi), "2");
  EXPECT_EQ(One("select count(*) from invn_sbs_price where price_lvl = 1 and item_sid = " + multi), "2");
  // modified dates around the last-run time
  EXPECT_EQ(Rows("select to_char(item_sid) from invn_sbs where modified_date >= to_date('01-31-2024 07:59:59', "
                 "'mm/dd/yyyy HH24:MI:SS') and modified_date < to_date('02/01/2024', 'mm/dd/yyyy') order by "
                 "modified_date"),
            (std::vector<std::string>{std::to_string(kSeedItemBeforeLastRun), std::to_string(kSeedItemAtLastRun),
                                      std::to_string(kSeedItemAfterLastRun), std::to_string(kSeedItemSameDayLater)}));
  // This seed item has both cost and alu NULL, so readers meet null columns.
  EXPECT_EQ(One("select count(*) from invn_sbs where cost is null and alu is null and item_sid = " +
                std::to_string(kSeedItemNulls)),
            "1");
  // The descriptions hold markup-like and date-like text, and the cost keeps four decimals, so
  // none of them may be reformatted when read back.
  EXPECT_EQ(Rows("select description1, description2, cost from invn_sbs where item_sid = " +
                 std::to_string(kSeedItemMarkup)),
            std::vector<std::string>{std::string(kSeedMarkupText) + "|" + kSeedDateLikeText + "|12.3456"});
  // This customer has addresses but none numbered 1.
  EXPECT_EQ(One("select count(*) from cust_address where addr_no = 1 and cust_sid = " +
                std::to_string(kSeedCustNoAddress1)),
            "0");
  // This customer has three addresses.
  EXPECT_EQ(One("select count(*) from cust_address where cust_sid = " + std::to_string(kSeedCustManyAddresses)), "3");
  // The invoice's clerk and modifier both resolve to an employee whose name holds an apostrophe,
  // so SQL built from it must quote the value.
  EXPECT_EQ(One("select (select empl_name from employee e where e.empl_id = i.clerk_id) || '/' || (select empl_name "
                "from employee e where e.empl_id = i.modifiedby_id) from invoice i where invc_sid = " +
                std::to_string(kSeedInvoiceSbs2Store1)),
            "Pat O'Clerk/Pat O'Clerk");
}

TEST_F(DemoDatabase, OlderSchemaHasNoLocalUPC) {
  TDemoDatabaseOptions o;
  // LocalUPC false builds invn_sbs without local_upc; the seed items are still written, as the
  // markup item shows.
  o.LocalUPC = false;
  o.Items = 10;
  Open(MakeDemoDatabase(dir_, o));
  EXPECT_THROW(Rows("select local_upc from invn_sbs"), EDatabaseError);
  EXPECT_EQ(One("select count(*) from invn_sbs where item_sid = " + std::to_string(kSeedItemMarkup)), "1");
}

TEST_F(DemoDatabase, ReplacesAnExistingFile) {
  const std::string path = dir_.file("r.db");
  // A plain text file sits at the target first; CreateDemoDatabase must replace it rather than
  // fail to open it.
  std::ofstream(path) << "not a database";
  TDemoDatabaseOptions o;
  o.Items = 5;
  CreateDemoDatabase(path, o);
  Open(path);
  EXPECT_EQ(One("select count(*) from inventory"), "12");  // 5 items and the 7 seed items
}

TEST_F(DemoDatabase, UnwritableTargetRaises) {
  // Missing parent folders are not created; the failure comes back as EDatabaseError.
  EXPECT_THROW(CreateDemoDatabase(dir_.file("no/such/folder/x.db")), EDatabaseError);
}

TEST_F(DemoDatabase, CommandLineProgramBuildsTheDatabase) {
  const std::string path = dir_.file("cli.db");
  // NORVO_DEMO_DB_PROGRAM is the program's path, taken from a build macro.
  const std::string cmd = std::string(NORVO_DEMO_DB_PROGRAM) + " " + path + " --items 30 --customers 4 --quiet";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  Open(path);
  // 30 items plus the 7 seed items give 37; 4 customers plus 3 seed customers give 7.
  EXPECT_EQ(One("select count(*) from inventory"), "37");
  EXPECT_EQ(One("select count(*) from customer"), "7");
  // A non-numeric --items value makes the program exit with status 2; stderr is discarded, and
  // WEXITSTATUS extracts the code from std::system's wait status.
  const int rc = std::system((std::string(NORVO_DEMO_DB_PROGRAM) + " --items x 2>/dev/null").c_str());
  EXPECT_EQ(WEXITSTATUS(rc), 2);
}

}  // namespace
}  // namespace norvo
