/*
 * Tests how TCustomerRESTBO turns attribute, filter and sort texts into one select on the customer
 * table. Columns come from the customer attribute table, each joined table is joined once, and
 * only filters on the customer table's own columns become where clauses. ReadSQL builds the
 * statement through the shared test support and can report which attributes produced columns.
 * Parameterised cases cover operators, quoting and sorting, and the database suite runs the
 * statements on a demo database through the SQLite and ODBC drivers to check the rows.
 */
#include "retailpro/customer_rest_bo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "foundation/date_time.h"
#include "retailpro/abstract_rest_bo.h"
#include "bo/bo_attribute_table.h"
#include "retailpro/bo_factory.h"
#include "retailpro/demo_database.h"
#include "retailpro/norvo_connection.h"
#include "model/rpro_constants.h"
#include "support/bo_read_test_support.h"

namespace norvo {
namespace {

// Builds the read statement for type 5; when used is given, it receives the attributes that
// produced a select column, in the requested order.
std::string ReadSQL(const std::string& attributes, const std::string& filters, const std::string& sorts = "",
                    std::vector<std::string>* used = nullptr) {
  return norvo::testing::BOReadSQL<TCustomerRESTBO>(5, attributes, filters, sorts, used);
}

// An incremental feed's filter set: one subsidiary and store, active customers only, modified
// after a cutoff.
const std::string kFeedFilter = "sbs no,eq,1;store no,eq,2;active,eq,1;modified date,gt,01-31-2024 08:00:00";
// Only address 1 is joined, so a customer with several addresses still gives one row.
const std::string kAddrJoin = "left join cust_address addr on addr.cust_sid=cust.cust_sid and addr.addr_no=1 ";
const std::string kCntJoin = "left join country cnt on cnt.country_id=addr.country_id ";
const std::string kCmpJoin = "left join cust_company cmp on cmp.company_id=cust.company_id ";

// The table holds the full upper-cased customer attribute list and 174 column entries, 129 of them
// non-empty. Lookup gives an entry index for names that have an entry, or -1 with a positive
// position for names that are listed but have none.
TEST(CustomerAttributeTable, HoldsTheListAndItsEntries) {
  const TBOAttributeTable& table = CustomerAttributeTable();
  EXPECT_EQ(table.SupportedAttributes, UpperAttributeNameList(alCustomer));
  EXPECT_EQ(table.SupportedAttributes.size(), 3966u);
  ASSERT_EQ(table.AttributeColumns.size(), 174u);
  EXPECT_EQ(std::count_if(table.AttributeColumns.begin(), table.AttributeColumns.end(),
                          [](const std::string& c) { return !c.empty(); }),
            129);
  // The first fifty entries are the customer table's own columns, in their fixed order.
  EXPECT_EQ(table.AttributeColumns[0], "cust_sid");
  EXPECT_EQ(table.AttributeColumns[9], "email_addr");
  EXPECT_EQ(table.AttributeColumns[10], "");  // Country Id
  EXPECT_EQ(table.AttributeColumns[49], "term_type");
  EXPECT_EQ(table.Lookup("Term type").Entry, 49);
  EXPECT_GE(table.Lookup("Store Code").Entry, 50);
  EXPECT_EQ(table.Lookup("Loyalty Level").Entry, -1);
  EXPECT_GT(table.Lookup("Loyalty Level").Position, 0);
}

// Attributes without a column (Loyalty Level, Customer Image, UDF 3 Value) are left out of both
// the select and used. A repeated attribute is selected twice but joined once. Filters compare
// against quoted literals, and a date with a time goes through to_date with an HH24:MI:SS mask.
TEST(CustomerReadSQL, FeedStatementIsExact) {
  std::vector<std::string> used;
  const std::string sql = ReadSQL("Cust Sid,first name,Address1,Country,Company,Loyalty Level,Customer Image,"
                                  "UDF 3 Value,Company",
                                  kFeedFilter, "", &used);
  EXPECT_EQ(sql,
            "select to_char(cust.cust_sid), cust.first_name, addr.address1, cnt.country_name, cmp.company_name, "
            "cmp.company_name from customer cust " +
                kAddrJoin + kCntJoin + kCmpJoin +
                "where ( cust.sbs_no = '1' ) and ( cust.store_no = '2' ) and ( cust.active = '1' ) and "
                "( cust.modified_date > to_date('01-31-2024 08:00:00', 'mm/dd/yyyy HH24:MI:SS') ) ");
  EXPECT_EQ(used, (std::vector<std::string>{"Cust Sid", "first name", "Address1", "Country", "Company", "Company"}));
}

// One parameterised case; Name is also used as the generated test name.
struct TCase {
  const char* Name;
  std::string Attributes, Filters, Sorts, Expected;
};

class CustomerReadSQLCases : public ::testing::TestWithParam<TCase> {};

TEST_P(CustomerReadSQLCases, BuildsTheStatement) {
  const TCase& c = GetParam();
  EXPECT_EQ(ReadSQL(c.Attributes, c.Filters, c.Sorts), c.Expected);
}

// The prefix every case starts with when Cust Id is the only attribute.
const std::string kHead = "select cust.cust_id from customer cust ";
const std::string kSep = kFilterValueSeparator;

INSTANTIATE_TEST_SUITE_P(
    Cases, CustomerReadSQLCases,
    ::testing::Values(
        // Filters outside the customer table's own columns add nothing.
        TCase{"FilterOutsideCustomerTable", "Cust Id", "store code,eq,X;Address1,eq,Y;Company,eq,Z", "", kHead},
        TCase{"LikeOnUpperCaseText", "Cust Id", "Last Name,lk,smi", "",
              kHead + "where ( upper( cust.last_name ) LIKE 'SMI%' ) "},
        TCase{"In", "Cust Id", "Station,in,1,2", "", kHead + "where ( cust.station IN ( 1,2 )  ) "},
        TCase{"OneOf", "Cust Id", "Station,os,1,2", "", kHead + "where ( cust.station IN ( '1','2' )  ) "},
        TCase{"OneOfUpperCase", "Cust Id", "EMail,os,a@b,\"\"\"c d\"\"\"", "",
              kHead + "where ( upper( cust.email_addr ) IN ( 'A@B','C D' )  ) "},
        TCase{"IsNullAndDateWithoutTime", "Cust Id", "Notes,nl;Created Date,le,02/01/2024", "",
              kHead + "where ( upper( cust.notes ) IS NULL  ) and ( cust.created_date <= to_date('02/01/2024', "
                      "'mm/dd/yyyy') ) "},
        TCase{"OperatorOutsideTheSet", "Cust Id", "Station,ds,1;Station,or,1", "", kHead},
        TCase{"QuotesStayInsideTheLiteral", "Cust Id", "Last Name,eq,o'brien", "",
              kHead + "where ( upper( cust.last_name ) = 'O''BRIEN' ) "},
        TCase{"SortsWithAliasesAndBareColumns", "Cust Id", "", "Last Name,desc;Cust Sid",
              kHead + " order by  cust.last_name desc,  cust.cust_sid asc"},
        TCase{"SortOnBareColumn", "Cust Id", "", "UDF 3 Value,asc", kHead + " order by udf_value asc"},
        // A sort adds no join.
        TCase{"SortOnJoinedColumn", "Cust Id", "", "Company", kHead + " order by  cmp.company_name asc"},
        // Every join once, the address join before the country join whatever the order.
        TCase{"JoinsOnce", "Country,Address1,Company,Company,Created By,Modified By", "", "",
              "select cnt.country_name, addr.address1, cmp.company_name, cmp.company_name, cre.empl_name, "
              "mod.empl_name from customer cust " +
                  kAddrJoin + kCntJoin + kCmpJoin + "left join employee cre on cre.empl_id=cust.createdby_id " +
                  "left join employee mod on mod.empl_id=cust.modifiedby_id "},
        TCase{"NothingSelectable", "Customer Image,Primary Associate", "", "", "select  from customer cust "}),
    [](const ::testing::TestParamInfo<TCase>& info) { return info.param.Name; });

// Customers support GET, POST and PUT, matched case-sensitively, and are identified by Cust Sid;
// registering maps type 5 to this class in the shared factory.
TEST(CustomerRESTBO, MethodsNamesAndRegistration) {
  TCustomerRESTBO bo(5);
  EXPECT_TRUE(bo.MethodSupported("GET"));
  EXPECT_TRUE(bo.MethodSupported("POST"));
  EXPECT_TRUE(bo.MethodSupported("PUT"));
  EXPECT_FALSE(bo.MethodSupported("get"));
  EXPECT_FALSE(bo.MethodSupported("DELETE"));
  EXPECT_EQ(bo.IdentifierAttribute(), "Cust Sid");
  EXPECT_EQ(bo.PluralName(), "Customers");
  EXPECT_EQ(bo.SingularName(), "Customer");
  RegisterCustomerRESTBO();
  auto created = BOFactory().BOforType(5);
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(created->ClassName(), "TCustomerRESTBO");
}

// A non-numeric IN item makes the whole build return an empty string instead of a statement.
TEST(CustomerReadSQL, AnInListItemThatIsNoNumberGivesNoStatement) {
  EXPECT_EQ(ReadSQL("Cust Id", "Station,in,1,2 or 1=1"), "");
}

// The store is joined on both the customer's store number and its subsidiary number.
TEST(CustomerReadSQL, StoreCodeIsTheStoreOfTheCustomersSubsidiary) {
  EXPECT_EQ(ReadSQL("Store Code", ""),
            "select sto.store_code from customer cust "
            "left join store sto on sto.store_no=cust.store_no and sto.sbs_no=cust.sbs_no ");
}

// The statements run on the demo database through both drivers.
class CustomerReadOnDatabase : public norvo::testing::DemoDatabaseReadTest<CustomerReadOnDatabase> {
 public:
  static TDemoDatabaseOptions DemoOptions() {
    TDemoDatabaseOptions options;
    options.Items = 20;
    options.Customers = 60;
    return options;
  }
};

// All fifteen attributes map to columns, so each row has 15 values in that order: index 0 is Cust
// Sid, 1 First Name, 2 Address1, 6 Subsidiary and 14 Modified Date. Each customer must appear once
// and be modified after the cutoff.
TEST_P(CustomerReadOnDatabase, FeedFilterSelectsTheStoreAndTheRowsModifiedAfterTheLastRun) {
  std::vector<std::string> used;
  const std::string sql =
      ReadSQL("Cust Sid,First Name,Address1,Country,Company,Store Code,Subsidiary,Created By,Price Level,Tax Area,"
              "Tax Area 2,Region,Sector,Cust Class Id,Modified Date",
              "sbs no,eq,1;store no,eq,1;active,eq,1;modified date,gt,01-31-2024 08:00:00", "Cust Sid", &used);
  ASSERT_EQ(used.size(), 15u);
  const auto rows = Rows(sql);
  std::map<std::string, std::vector<std::string>> bySid;
  for (const auto& row : rows) {
    EXPECT_TRUE(bySid.emplace(row[0], row).second) << "customer read twice: " << row[0];
    EXPECT_GT(StrToDateTime(row[14]), EncodeDateTime(2024, 1, 31, 8, 0, 0, 0)) << row[14];
  }
  // The same customers as a plain query of the table finds.
  const auto expected = Rows(
      "select to_char(cust_sid) from customer where sbs_no = 1 and store_no = 1 and active = 1 and "
      "modified_date > '2024-01-31 08:00:00' order by cust_sid");
  // The generated statement must find exactly the customers a direct query finds, in the same Cust
  // Sid order.
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i][0], expected[i][0]);

  // The seed customers: no address 1, several addresses (read once, address 1), markup text.
  ASSERT_TRUE(bySid.count(std::to_string(kSeedCustNoAddress1)));
  ASSERT_TRUE(bySid.count(std::to_string(kSeedCustManyAddresses)));
  ASSERT_TRUE(bySid.count(std::to_string(kSeedCustMarkup)));
  // A customer without address 1 still comes back from the left join, with an empty Address1.
  EXPECT_EQ(bySid[std::to_string(kSeedCustNoAddress1)][2], "");
  EXPECT_NE(bySid[std::to_string(kSeedCustManyAddresses)][2], "");
  EXPECT_EQ(bySid[std::to_string(kSeedCustMarkup)][1], kSeedMarkupText);
  EXPECT_EQ(bySid[std::to_string(kSeedCustMarkup)][6], "Main Subsidiary");
}

// gt is strict: a cutoff equal to the modification time reads nothing, and one second earlier
// reads all three seeds. A date without a time means midnight, so ge on that day includes them and
// le excludes them.
TEST_P(CustomerReadOnDatabase, RowsModifiedExactlyAtTheLastRunAreNotReadAgain) {
  // The seed customers were modified at 02/01/2024 09:30:00.
  const std::string seeds = "Cust Sid,ge,900000000000000101;Cust Sid,le,900000000000000103";
  const auto after = [&](const std::string& time) {
    return Rows(ReadSQL("Cust Sid", "sbs no,eq,1;store no,eq,1;active,eq,1;modified date,gt," + time + ";" + seeds))
        .size();
  };
  EXPECT_EQ(after("02-01-2024 09:29:59"), 3u);
  EXPECT_EQ(after("02-01-2024 09:30:00"), 0u);
  EXPECT_EQ(Rows(ReadSQL("Cust Sid", "modified date,ge,02/01/2024;" + seeds)).size(), 3u);
  EXPECT_EQ(Rows(ReadSQL("Cust Sid", "modified date,le,02/01/2024;" + seeds)).size(), 0u);
}

// lk matches a prefix without regard to case (the value is upper-cased and % appended, as in
// LikeOnUpperCaseText), and the rows must come back in descending order.
TEST_P(CustomerReadOnDatabase, UpperCaseLikeAndSortRun) {
  const auto rows = Rows(ReadSQL("Cust Sid,Last Name", "Last Name,lk,a;Sbs No,eq,1", "Last Name,desc"));
  for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_GE(rows[i - 1][1], rows[i][1]);
  for (const auto& row : rows) {
    ASSERT_FALSE(row[1].empty());
    EXPECT_EQ(row[1][0] == 'a' || row[1][0] == 'A', true) << row[1];
  }
  // A value with a quote cannot leave its literal.
  EXPECT_TRUE(Rows(ReadSQL("Cust Sid", "Last Name,eq,x' or '1'='1")).empty());
}

// Each database test runs once per driver and is named after that driver.
INSTANTIATE_TEST_SUITE_P(Drivers, CustomerReadOnDatabase, ::testing::Values("SQLite", "ODBC"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace norvo
