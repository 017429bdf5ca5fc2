/*
 * Tests the invoice items business object, which supports only GET and has no identifier
 * attribute. For every attribute list tested, its statement has an empty select list. The only
 * condition it writes is on the invoice identifier, as an unquoted number with the filter's
 * operator. Other filters are ignored. A non-numeric invoice identifier is logged and gives an
 * empty statement, and opening the column-less statement on either demo database driver throws
 * EDatabaseError.
 */
#include "retailpro/invoice_items_rest_bo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/log_routines.h"
#include "foundation/logging.h"
#include "retailpro/demo_database.h"
#include "retailpro/norvo_connection.h"
#include "support/bo_read_test_support.h"
#include "testsupport/log_capture.h"

namespace norvo {
namespace {

std::string ReadSQL(const std::string& attributes, const std::string& filters,
                    std::vector<std::string>* used = nullptr) {
  return norvo::testing::BOReadSQL<TInvoiceItemsRESTBO>(32, attributes, filters, "", used);
}

TEST(InvoiceItemReadSQL, NamesNoColumnAndOnlyTheInvoiceCondition) {
  std::vector<std::string> used;
  EXPECT_EQ(ReadSQL("Invc_Sid,Item_Pos,Qty,Price", "", &used), "select  from invc_item item ");
  EXPECT_TRUE(used.empty());
  // The Invoice SID filter is matched without regard to case and keeps its operator, so lt gives
  // <. The number is written bare, with no quotes and no trailing blank, and a second filter adds
  // nothing.
  EXPECT_EQ(ReadSQL("Qty", "Invoice SID,eq,5"), "select  from invc_item item where item.invc_sid = 5");
  EXPECT_EQ(ReadSQL("Qty", "invoice sid,lt,5;Qty,eq,1"), "select  from invc_item item where item.invc_sid < 5");
}

TEST(InvoiceItemReadSQLLogThreaded, AnInvoiceSidThatIsNoNumberIsLoggedAndGivesNoStatement) {
  norvo::testing::LogCapture log("InvoiceItems");
  // FrameworkLogger is pointed at the global logger only for this call and reset to null
  // afterwards, so the capture receives the message.
  FrameworkLogger = GlobalLogger;
  EXPECT_EQ(ReadSQL("Qty", "Invoice SID,eq,5 or 1=1"), "");
  const std::string text = log.Text();
  FrameworkLogger = nullptr;
  // The message names the method that refused the value.
  EXPECT_NE(text.find("TInvoiceItemsRESTBO.ConstructReadSQL"), std::string::npos);
  EXPECT_NE(text.find("not a number"), std::string::npos);
}

TEST(InvoiceItemsRESTBO, ReadsOnly) {
  TInvoiceItemsRESTBO bo(32);
  EXPECT_TRUE(bo.MethodSupported("GET"));
  // MethodSupported compares exactly, so "Get" in mixed case is refused.
  for (const char* verb : {"Get", "POST", "PUT"}) EXPECT_FALSE(bo.MethodSupported(verb)) << verb;
  EXPECT_EQ(bo.IdentifierAttribute(), "");
  EXPECT_EQ(bo.PluralName(), "InvoiceItems");
  EXPECT_EQ(bo.SingularName(), "InvoiceItem");
}

class ItemReadOnDatabase : public norvo::testing::DemoDatabaseReadTest<ItemReadOnDatabase> {
 public:
  static TDemoDatabaseOptions DemoOptions() {
    TDemoDatabaseOptions options;
    options.Items = 5;
    options.Invoices = 5;
    return options;
  }
};

// A statement without columns is rejected by the database when it is opened.
TEST_P(ItemReadOnDatabase, TheStatementWithoutColumnsIsRejected) {
  TNorvoDataset ds(&connection_);
  // The identifier is one of the seeded invoices, so any failure comes from the statement itself
  // and not from a missing row.
  ds.SetSQL(ReadSQL("Qty", "Invoice SID,eq," + std::to_string(kDemoInvcSidBase + 1)));
  EXPECT_THROW(ds.Open(), EDatabaseError);
}

INSTANTIATE_TEST_SUITE_P(Drivers, ItemReadOnDatabase, ::testing::Values("SQLite", "ODBC"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace norvo
