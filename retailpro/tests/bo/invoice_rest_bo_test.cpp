/*
 * Tests the invoice business object. Its attribute table has 310 entries: 229 carry a filter
 * column, but only 77 have a select expression. The tests check the statements it builds,
 * including a correlated subquery for Associate and the filters it drops. They also check its
 * names and factory registration, and reads on a demo database of 80 invoices through both
 * drivers. The database results are checked against hand-written queries on the raw invoice table.
 */
#include "retailpro/invoice_rest_bo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/date_time.h"
#include "bo/bo_attribute_table.h"
#include "retailpro/bo_factory.h"
#include "retailpro/demo_database.h"
#include "retailpro/norvo_connection.h"
#include "model/rpro_constants.h"
#include "support/bo_read_test_support.h"

namespace norvo {
namespace {

std::string ReadSQL(const std::string& attributes, const std::string& filters,
                    std::vector<std::string>* used = nullptr) {
  return norvo::testing::BOReadSQL<TInvoiceRESTBO>(8, attributes, filters, "", used);
}

TEST(InvoiceAttributeTable, HoldsTheListAndItsEntries) {
  const TBOAttributeTable& table = InvoiceAttributeTable();
  EXPECT_EQ(table.SupportedAttributes, UpperAttributeNameList(alInvoice));
  EXPECT_EQ(table.SupportedAttributes.size(), 4483u);
  ASSERT_EQ(table.AttributeColumns.size(), 310u);
  EXPECT_EQ(std::count_if(table.AttributeColumns.begin(), table.AttributeColumns.end(),
                          [](const std::string& c) { return !c.empty(); }),
            229);
  int selectable = 0;
  // InvoiceEntryExpression is what goes into the select list, so an entry can be filterable
  // without being selectable. Cashier is an example: it filters on invc.empl_name but adds no
  // column.
  for (int k = 0; k < 310; ++k) selectable += InvoiceEntryExpression(k).empty() ? 0 : 1;
  EXPECT_EQ(selectable, 77);
  // Buttons stands twice in the list and has no entry.
  EXPECT_GT(table.Lookup("Buttons").Position, 0);
  EXPECT_FALSE(table.Lookup("Buttons").Found());
}

TEST(InvoiceReadSQL, FeedStatementIsExact) {
  std::vector<std::string> used;
  // Cashier and Buttons add no column. Associate is read through a subquery aliased "associate",
  // and that alias, not the caller's name, is reported as used.
  const std::string sql =
      ReadSQL("Invoice SID,Subsidiary Number,Store No,Invoice Number,Associate,Cashier,Buttons,Bill To Cust SID",
              "subsidiary number,eq,2;store no,eq,3;active,eq,1;modified date,gt,01-31-2024 08:00:00", &used);
  // Unlike inventory, active,eq,1 writes no condition here, and the subsidiary filter uses
  // "subsidiary number".
  EXPECT_EQ(sql,
            "select to_char(invc.invc_sid), invc.sbs_no, invc.store_no, invc.invc_no, "
            "(select emp.empl_name from employee emp where emp.empl_id=invc.clerk_id) associate, "
            "to_char(invc.cust_sid) from Invoice invc "
            "where ( invc.sbs_no = '2' ) and ( invc.store_no = '3' ) and "
            "( invc.modified_date > to_date('01-31-2024 08:00:00', 'mm/dd/yyyy HH24:MI:SS') ) ");
  EXPECT_EQ(used, (std::vector<std::string>{"Invoice SID", "Subsidiary Number", "Store No", "Invoice Number",
                                            "associate", "Bill To Cust SID"}));
}

TEST(InvoiceReadSQL, FiltersThatCannotBeUsedAddNothing) {
  // The cases show what is dropped: "sbs no", active, Transaction Time, Buttons, in and or.
  // Conditions are still written for Cashier, a date without a time, LIKE, IS NOT NULL and a
  // doubled quote.
  const std::string head = "select invc.invc_no from Invoice invc ";
  const struct {
    std::string Filters, Expected;
  } cases[] = {
      {"sbs no,eq,1;active,eq,1", head},
      {"Transaction Time,eq,1;Buttons,eq,1;Invoice Number,in,1,2;Invoice Number,or,1", head},
      {"Cashier,eq,Pat", head + "where ( invc.empl_name = 'Pat' ) "},
      {"Posted Date,ge,02/01/2024", head + "where ( invc.post_date >= to_date('02/01/2024', 'mm/dd/yyyy') ) "},
      {"Tracking Number,lk,1Z;Held,nn",
       head + "where ( invc.tracking_no LIKE '1Z%' ) and ( invc.held IS NOT NULL  ) "},
      {"Cust PO Num,eq,a'b", head + "where ( invc.cust_po_no = 'a''b' ) "},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadSQL("Invoice Number", c.Filters), c.Expected) << c.Filters;
  // When no attribute yields a column, the select list is empty and two blanks remain.
  EXPECT_EQ(ReadSQL("Cashier,Buttons", ""), "select  from Invoice invc ");
}

TEST(InvoiceRESTBO, NamesAndRegistration) {
  TInvoiceRESTBO bo(8);
  EXPECT_EQ(bo.IdentifierAttribute(), "Invoice SID");
  EXPECT_EQ(bo.SubsidiaryAttribute(), "Subsidiary Number");
  EXPECT_EQ(bo.PluralName(), "Invoices");
  EXPECT_EQ(bo.SingularName(), "Invoice");
  RegisterInvoiceRESTBO();
  auto created = BOFactory().BOforType(8);
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(created->ClassName(), "TInvoiceRESTBO");
}

class InvoiceReadOnDatabase : public norvo::testing::DemoDatabaseReadTest<InvoiceReadOnDatabase> {
 public:
  static TDemoDatabaseOptions DemoOptions() {
    TDemoDatabaseOptions options;
    options.Items = 20;
    options.Invoices = 80;
    return options;
  }
};

TEST_P(InvoiceReadOnDatabase, SubsidiaryAndStoreRestrictTheRows) {
  for (int sbs : {1, 2}) {
    // The row count is compared with a direct query that uses an ISO date literal, independent of
    // the builder's to_date. Each row's subsidiary, store and modified date are also rechecked.
    const auto rows = Rows(ReadSQL("Invoice SID,Subsidiary Number,Store No,Associate,Modified Date",
                                   "subsidiary number,eq," + std::to_string(sbs) +
                                       ";store no,eq,1;active,eq,1;modified date,gt,01-31-2024 08:00:00"));
    const auto expected = Rows("select to_char(invc_sid) from invoice where sbs_no = " + std::to_string(sbs) +
                               " and store_no = 1 and modified_date > '2024-01-31 08:00:00'");
    ASSERT_EQ(rows.size(), expected.size()) << sbs;
    bool seedSeen = false;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i][1], std::to_string(sbs));
      EXPECT_EQ(rows[i][2], "1");
      EXPECT_GT(StrToDateTime(rows[i][4]), EncodeDateTime(2024, 1, 31, 8, 0, 0, 0));
      const std::string seed = std::to_string(sbs == 1 ? kSeedInvoiceSbs1Store1 : kSeedInvoiceSbs2Store1);
      const std::string other = std::to_string(sbs == 1 ? kSeedInvoiceSbs2Store1 : kSeedInvoiceSbs1Store1);
      EXPECT_NE(rows[i][0], other);
      // The seed of this subsidiary must appear, and its associate name, which contains a quote,
      // is read through the subquery.
      if (rows[i][0] == seed) {
        seedSeen = true;
        EXPECT_EQ(rows[i][3], "Pat O'Clerk");
      }
    }
    EXPECT_TRUE(seedSeen) << sbs;
  }
  // Without the subsidiary, store 1 of both subsidiaries is read.
  const auto both = Rows(ReadSQL("Invoice SID", "store no,eq,1;modified date,gt,01-31-2024 08:00:00"));
  int seeds = 0;
  for (const auto& row : both)
    seeds += row[0] == std::to_string(kSeedInvoiceSbs1Store1) || row[0] == std::to_string(kSeedInvoiceSbs2Store1);
  EXPECT_EQ(seeds, 2);
}

TEST_P(InvoiceReadOnDatabase, RowsModifiedExactlyAtTheLastRunAreNotReadAgain) {
  // The seed invoices were modified at 02/02/2024 10:00:00.
  const std::string seeds = "Invoice SID,ge,900000000000000201;Invoice SID,le,900000000000000202";
  // gt is strict. One second before the modification time finds both seeds, and the exact time
  // finds none.
  EXPECT_EQ(Rows(ReadSQL("Invoice SID", "modified date,gt,02-02-2024 09:59:59;" + seeds)).size(), 2u);
  EXPECT_EQ(Rows(ReadSQL("Invoice SID", "modified date,gt,02-02-2024 10:00:00;" + seeds)).size(), 0u);
  // nn and nl are checked against a direct query, and only the counts are compared.
  EXPECT_EQ(Rows(ReadSQL("Invoice SID", "Posted Date,nn;Tracking Number,nl;" + seeds)).size(),
            Rows("select invc_sid from invoice where post_date is not null and tracking_no is null and invc_sid in "
                 "(900000000000000201, 900000000000000202)")
                .size());
}

TEST_P(InvoiceReadOnDatabase, EverySelectableAttributeReadsItsColumn) {
  const TBOAttributeTable& table = InvoiceAttributeTable();
  std::string attributes;
  std::vector<std::string> names;
  for (int k = 0; k < 310; ++k) {
    if (InvoiceEntryExpression(k).empty()) continue;
    // The entry's name as the list spells it, found at its index.
    const std::string& list = AttributeNameList(alInvoice);
    const std::size_t start = static_cast<std::size_t>(table.SupportedAttributeIndex[k]);
    // SupportedAttributeIndex[k] is the position of the name's first letter. The mixed-case list
    // therefore gives the name up to the next dot, spelled as the list spells it.
    const std::string name = list.substr(start, list.find('.', start) - start);
    attributes += (attributes.empty() ? "\"" : ",\"") + name + "\"";
  }
  std::vector<std::string> used;
  // With 77 used names and 77 fields, every selectable expression runs on the current driver.
  const std::string sql = ReadSQL(attributes, "store no,eq,1", &used);
  EXPECT_EQ(used.size(), 77u);
  TNorvoDataset ds(&connection_);
  ds.SetSQL(sql);
  ds.Open();
  EXPECT_EQ(ds.FieldCount(), 77);
  EXPECT_FALSE(ds.Eof());
}

INSTANTIATE_TEST_SUITE_P(Drivers, InvoiceReadOnDatabase, ::testing::Values("SQLite", "ODBC"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace norvo
