/*
 * Tests the invoice tender business object. Its attribute table is the tender name list with one
 * name, SO SID, appended. The Invoice SID filter becomes an unquoted number condition right after
 * where, and any value that is not a number throws EInvalidValue. SO SID reaches the same column
 * as a quoted literal. The tests also cover GET-only support, the object's names, and reads on a
 * demo database that are compared cell by cell with direct queries on invc_tender.
 */
#include "retailpro/invoice_tenders_rest_bo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bo/bo_attribute_table.h"
#include "model/rpro_constants.h"
#include "retailpro/demo_database.h"
#include "retailpro/http_exceptions.h"
#include "support/bo_read_test_support.h"

namespace norvo {
namespace {

std::string ReadSQL(const std::string& attributes, const std::string& filters,
                    std::vector<std::string>* used = nullptr) {
  return norvo::testing::BOReadSQL<TInvoiceTendersRESTBO>(19, attributes, filters, "", used);
}

TEST(InvoiceTenderAttributeTable, HoldsTheListSOSidAndTheirEntries) {
  const TBOAttributeTable& table = InvoiceTenderAttributeTable();
  EXPECT_EQ(UpperAttributeNameList(alInvoiceTender).size(), 521u);
  // The appended "SO SID." adds seven characters to the 521, giving 528.
  EXPECT_EQ(table.SupportedAttributes, UpperAttributeNameList(alInvoiceTender) + "SO SID.");
  EXPECT_EQ(table.SupportedAttributes.size(), 528u);
  EXPECT_EQ(std::count(table.SupportedAttributes.begin(), table.SupportedAttributes.end(), '.'), 46);  // 45 names
  ASSERT_EQ(table.AttributeColumns.size(), 37u);
  EXPECT_EQ(std::count_if(table.AttributeColumns.begin(), table.AttributeColumns.end(),
                          [](const std::string& c) { return !c.empty(); }),
            35);
  // The list's last dot is at 520, so the appended name's first letter is at 521.
  EXPECT_EQ(table.SupportedAttributeIndex[36], 521);
  EXPECT_EQ(table.ColumnOf("so sid"), "invc_sid");
  // Names of the list without an entry.
  for (const char* name : {"CENT_CREDIT_NO", "TENDER_NO", "TRANSACTION_ID"}) {
    EXPECT_GT(table.Lookup(name).Position, 0) << name;
    EXPECT_FALSE(table.Lookup(name).Found()) << name;
  }
}

TEST(InvoiceTenderReadSQL, StatementsAreExact) {
  // The cases show which names add a column and which do not. SO SID and Tender_Name add none,
  // Cash Back and Gift Balance both read gft_crd_balance, and names are matched without regard to
  // case.
  const std::string head = "select tend.amt from invc_tender tend ";
  const struct {
    std::string Attributes, Filters, Expected;
  } cases[] = {
      {"Amount", "Invoice SID,eq,1234", head + "where tend.invc_sid = 1234"},
      // the invoice condition has no blank after its value
      {"Amount", "Invoice SID,eq,1234;Amount,gt,5", head + "where tend.invc_sid = 1234and ( tend.amt > '5' ) "},
      {"Amount", "invoice sid,ge,7", head + "where tend.invc_sid >= 7"},
      {"Amount", "Invoice SID,nn", head + "where tend.invc_sid IS NOT NULL "},
      {"Amount", "SO SID,eq,1234", head + "where ( tend.invc_sid = '1234' ) "},
      {"Amount", "Auth,nl", head + "where ( tend.auth IS NULL  ) "},
      {"Amount", "Auth,lk,AB", head + "where ( tend.auth LIKE 'AB%' ) "},
      {"Amount", "Cardholder Name,eq,O'Brien", head + "where ( tend.cardholder_name = 'O''Brien' ) "},
      // unknown and unmapped names and operators without a comparison are dropped
      {"Amount", "No Such,eq,1;Tender_Name,eq,x;TENDER_NO,eq,1;Amount,in,1,2", head},
      {"SO SID,Amount,Tender_Name,No Such", "", head},
      {"Cash Back,Gift Balance", "", "select tend.gft_crd_balance, tend.gft_crd_balance from invc_tender tend "},
      {"taken,GIVEN", "", "select tend.taken, tend.given from invc_tender tend "},
      {"Tender_Name,SO SID", "", "select  from invc_tender tend "},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadSQL(c.Attributes, c.Filters), c.Expected) << c.Filters;
  std::vector<std::string> used;
  // Only names that produced a column are reported, in the caller's spelling.
  ReadSQL("taken,SO SID,Print Signature Line,Cash Back", "", &used);
  EXPECT_EQ(used, (std::vector<std::string>{"taken", "Cash Back"}));
}

TEST(InvoiceTenderReadSQL, AnInvoiceSidThatIsNoNumberIsRefused) {
  // A value is refused if it contains a blank, other SQL text, a trailing letter, or nothing at
  // all.
  for (const char* value : {"1 or 1=1", "1) union select 1 from dual --", "", "12a"})
    EXPECT_THROW(ReadSQL("Amount", std::string("Invoice SID,eq,") + value), EInvalidValue) << value;
}

TEST(InvoiceTendersRESTBO, ReadsOnly) {
  TInvoiceTendersRESTBO bo(19);
  EXPECT_TRUE(bo.MethodSupported("GET"));
  // The verb must be exactly "GET", so lower case and an empty verb are refused.
  for (const char* verb : {"get", "POST", "PUT", "DELETE", ""}) EXPECT_FALSE(bo.MethodSupported(verb)) << verb;
  EXPECT_EQ(bo.IdentifierAttribute(), "");
  EXPECT_EQ(bo.PluralName(), "Tenders");
  EXPECT_EQ(bo.SingularName(), "Tender");
}

class TenderReadOnDatabase : public norvo::testing::DemoDatabaseReadTest<TenderReadOnDatabase> {
 public:
  static TDemoDatabaseOptions DemoOptions() {
    TDemoDatabaseOptions options;
    options.Items = 10;
    options.Invoices = 10;
    return options;
  }
};

TEST_P(TenderReadOnDatabase, ReadsOnlyTheTendersOfTheInvoice) {
  const std::string invoice = std::to_string(kDemoInvcSidBase + 3);
  // Tenders of other invoices must exist so that the filter has rows to exclude.
  ASSERT_GT(Rows("select count(*) from invc_tender where invc_sid <> " + invoice)[0][0], "0");
  const auto rows = Rows(ReadSQL("Amount,Auth,Cardholder Name", "Invoice SID,eq," + invoice));
  const auto expected = Rows("select amt, auth, cardholder_name from invc_tender where invc_sid = " + invoice);
  ASSERT_FALSE(expected.empty());
  // The builder's rows must equal the direct query's rows in value and order, column by column.
  EXPECT_EQ(rows, expected);
  // SO SID compares the invoice as a literal.
  EXPECT_EQ(Rows(ReadSQL("Amount,Auth,Cardholder Name", "SO SID,eq," + invoice)), expected);
}

TEST_P(TenderReadOnDatabase, AnInjectedConditionReadsNothing) {
  // A quoted value cannot leave its literal: the whole text is compared, and matches nothing.
  EXPECT_TRUE(Rows(ReadSQL("Amount", "Auth,eq,x' or '1'='1")).empty());
  // SO SID is written as a quoted literal, so the quote is doubled and the whole text is compared.
  EXPECT_TRUE(Rows(ReadSQL("Amount", "SO SID,eq,1' or '1'='1")).empty());
  // The numeric check throws while the statement is being built, before any database call.
  EXPECT_THROW(ReadSQL("Amount", "Invoice SID,eq,1 or 1=1"), EInvalidValue);
}

INSTANTIATE_TEST_SUITE_P(Drivers, TenderReadOnDatabase, ::testing::Values("SQLite", "ODBC"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace norvo
