/*
 * Checks the attribute-name tables and process-wide text values declared by connector_common.h.
 * The tests pin each table's length, reject empty or repeated entries, spot-check names at fixed
 * positions with exact spelling, and confirm that near-identical names stay separate entries. A
 * last test checks that the closing flag starts false and that ClearConnectorCommonTexts empties
 * four version strings. All lookups compare string_view contents, so every match is byte-exact and
 * case-sensitive.
 */
#include "connector/connector_common.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "retailpro/connector_sqls.h"

namespace norvo {
namespace {

// Copies a table into std::string elements so that tables with different N fit the one Spot type
// below.
template <std::size_t N>
std::vector<std::string> AsVector(const std::array<std::string_view, N>& table) {
  return std::vector<std::string>(table.begin(), table.end());
}

template <std::size_t N>
void ExpectNoDuplicates(const std::array<std::string_view, N>& table, const char* name) {
  // Each arrays's string_views are compared by content, so two entries spelled the same at
  // different addresses still count as a repeat.
  std::set<std::string_view> seen;
  for (auto n : table) {
    EXPECT_FALSE(n.empty()) << name;
    // insert reports false in second when the name is already in the set, which flags the
    // duplicate and prints it.
    EXPECT_TRUE(seen.insert(n).second) << name << " holds " << n << " twice";
  }
}

TEST(ConnectorCommonTest, TablesHoldTheirCountsWithoutDuplicates) {
  // Pinned counts catch an added or dropped entry even when the spot checks below still pass.
  EXPECT_EQ(CustomerAttributeNames.size(), 60u);
  EXPECT_EQ(CustomerAddressAttributeNames.size(), 27u);
  EXPECT_EQ(InventoryAttributeNames.size(), 137u);
  EXPECT_EQ(InvoiceAttributeNames.size(), 78u);
  EXPECT_EQ(InvoiceItemAttributeNames.size(), 142u);
  EXPECT_EQ(InvoiceTenderAttributeNames.size(), 36u);
  ExpectNoDuplicates(CustomerAttributeNames, "customer");
  ExpectNoDuplicates(CustomerAddressAttributeNames, "address");
  ExpectNoDuplicates(InventoryAttributeNames, "inventory");
  ExpectNoDuplicates(InvoiceAttributeNames, "invoice");
  ExpectNoDuplicates(InvoiceItemAttributeNames, "invoice item");
  ExpectNoDuplicates(InvoiceTenderAttributeNames, "invoice tender");
}

TEST(ConnectorCommonTest, TablesKeepTheirOrderAndExactSpelling) {
  struct Spot {
    std::vector<std::string> table;
    std::size_t index;
    const char* name;
  };
  // Each Spot names one table, a zero-based index and the exact text expected there; for example
  // index 59 of the customer table must read "ZIP" in capitals.
  const std::vector<Spot> spots = {
      {AsVector(CustomerAttributeNames), 0, "Accept Checks"},
      {AsVector(CustomerAttributeNames), 8, "Addr Type Id"},
      {AsVector(CustomerAttributeNames), 13, "Begin Date (stat)"},
      {AsVector(CustomerAttributeNames), 31, "Full_Name_Search"},
      {AsVector(CustomerAttributeNames), 56, "Term type"},
      {AsVector(CustomerAttributeNames), 59, "ZIP"},
      {AsVector(CustomerAddressAttributeNames), 0, "Active"},
      {AsVector(CustomerAddressAttributeNames), 1, "Addr_Type"},
      {AsVector(CustomerAddressAttributeNames), 10, "Add Type Id"},
      {AsVector(CustomerAddressAttributeNames), 26, "Zip"},
      {AsVector(InventoryAttributeNames), 0, "Active"},
      {AsVector(InventoryAttributeNames), 1, "ALU"},
      {AsVector(InventoryAttributeNames), 90, "stored_first_price"},
      {AsVector(InventoryAttributeNames), 108, "Text1"},
      {AsVector(InventoryAttributeNames), 109, "Text10"},
      {AsVector(InventoryAttributeNames), 119, "UDF3 Val ID"},
      {AsVector(InventoryAttributeNames), 120, "UDF 3 Value"},
      {AsVector(InventoryAttributeNames), 136, "Width"},
      {AsVector(InvoiceAttributeNames), 0, "AL EXTRACT DATE"},
      {AsVector(InvoiceAttributeNames), 16, "Clerk1 Act %"},
      {AsVector(InvoiceAttributeNames), 32, "Drawer #"},
      {AsVector(InvoiceAttributeNames), 40, "Invoice Workstion"},
      {AsVector(InvoiceAttributeNames), 77, "Ws Seq No"},
      {AsVector(InvoiceItemAttributeNames), 0, "Invc_Sid"},
      {AsVector(InvoiceItemAttributeNames), 8, "Orig P$"},
      {AsVector(InvoiceItemAttributeNames), 115, "Non-Inventory flag"},
      {AsVector(InvoiceItemAttributeNames), 141, "Ext Spif"},
      {AsVector(InvoiceTenderAttributeNames), 0, "Taken"},
      {AsVector(InvoiceTenderAttributeNames), 35, "Balance_Remaining"},
  };
  for (const auto& s : spots) {
    // ASSERT stops the test before indexing past the end if a table shrinks below a listed index.
    ASSERT_LT(s.index, s.table.size());
    EXPECT_EQ(s.table[s.index], s.name) << "at " << s.index;
  }
}

// Entries that differ only by a space, underscore or letter case must each be found or missed on
// their own.
TEST(ConnectorCommonTest, NamesDifferingOnlyInSpacingOrCaseStayDistinct) {
  const auto& addr = CustomerAddressAttributeNames;
  const auto& inv = InventoryAttributeNames;
  EXPECT_NE(std::find(addr.begin(), addr.end(), "Tax_Area_Id"), addr.end());
  EXPECT_NE(std::find(addr.begin(), addr.end(), "Tax_area"), addr.end());
  EXPECT_NE(std::find(addr.begin(), addr.end(), "TaxArea2"), addr.end());
  EXPECT_NE(std::find(inv.begin(), inv.end(), "UDF3 Val ID"), inv.end());
  // Absent here while "UDF3 Val ID" is present, so a spacing change in either string fails the
  // test.
  EXPECT_EQ(std::find(inv.begin(), inv.end(), "UDF 3 Val ID"), inv.end());
  EXPECT_EQ(std::find(CustomerAttributeNames.begin(), CustomerAttributeNames.end(), "Zip"),
            CustomerAttributeNames.end());
}

TEST(ConnectorCommonTest, ProcessValuesStartClearedAndTextsClear) {
  // Reads the flag before anything in this test sets it, so it relies on no earlier test in the
  // same process having set it.
  EXPECT_FALSE(ServiceClosing.load());
  // Fills every text first so each emptiness check below proves the clear call did the work.
  BuildVersion = "9.0.0.1";
  ProductVersionText = "9.0";
  RProSchemaVersion = "x";
  RProBuildVersion = "y";
  ClearConnectorCommonTexts();
  EXPECT_TRUE(BuildVersion.empty());
  EXPECT_TRUE(ProductVersionText.empty());
  EXPECT_TRUE(RProSchemaVersion.empty());
  EXPECT_TRUE(RProBuildVersion.empty());
}

}  // namespace
}  // namespace norvo
