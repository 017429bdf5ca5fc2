/*
 * Tests the fixed lists of attribute names. Each list is a single string of names separated by
 * dots, with a dot at both ends. Names splits such a string into its names, and the tests check
 * counts, total lengths, leading and trailing names, names with special characters, and the
 * upper-cased copies of the lists.
 */
#include "model/rpro_constants.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvo {
namespace {

std::vector<std::string> Names(const std::string& list) {
  std::vector<std::string> out;
  // Starting at 1 skips the leading dot. For ".A.B." the first dot found is at 2, giving "A"; the
  // next is at 4, giving "B"; after that none is found. Text after the last dot is dropped.
  std::size_t start = 1;
  for (std::size_t dot = list.find('.', start); dot != std::string::npos; dot = list.find('.', start)) {
    out.push_back(list.substr(start, dot - start));
    start = dot + 1;
  }
  return out;
}

TEST(RProConstantsTest, ListsReadByTheBusinessObjects) {
  struct Case {
    TRProAttributeList list;
    std::size_t names, length;
    std::vector<std::string> first, last;
  } cases[] = {
      {alCustomer, 273, 3966, {"Cust Sid", "Sbs No", "Cust Id", "Cust Class"},
       {"Address Created Date", "Address Modified Date"}},
      {alInventory, 343, 4485, {"Item Sid", "SbsNo", "UPC", "ALU"}, {"CleanHouse Marked", "Clean House Selector"}},
      {alInvoice, 312, 4483, {"Invoice SID", "Genuine Receipt"}, {}},
      {alInvoiceTender, 44, 521, {"Taken", "Given", "Amount"}, {}},
  };
  for (const auto& c : cases) {
    const std::string& list = AttributeNameList(c.list);
    EXPECT_EQ(list.size(), c.length) << c.list;
    EXPECT_EQ(list.front(), '.');
    EXPECT_EQ(list.back(), '.');
    const auto names = Names(list);
    EXPECT_EQ(names.size(), c.names) << c.list;
    for (std::size_t i = 0; i < c.first.size(); ++i) EXPECT_EQ(names[i], c.first[i]) << c.list;
    for (std::size_t i = 0; i < c.last.size(); ++i)
      EXPECT_EQ(names[names.size() - c.last.size() + i], c.last[i]) << c.list;
    // No name may be empty, so two dots never stand side by side.
    for (const auto& n : names) EXPECT_FALSE(n.empty()) << c.list;
  }
  EXPECT_EQ(AttributeNameList(alCustomer).substr(0, 36), ".Cust Sid.Sbs No.Cust Id.Cust Class.");
}

TEST(RProConstantsTest, NamesWithSpecialCharactersSurvive) {
  const auto inventory = Names(AttributeNameList(alInventory));
  for (const char* n : {"Doc Tax$", "Doc Mrg%", "Base/Store Disc%", "Modified Date + Time Zone", "DCS Code (F)"})
    EXPECT_NE(std::find(inventory.begin(), inventory.end(), n), inventory.end()) << n;
  const auto customer = Names(AttributeNameList(alCustomer));
  for (const char* n : {"# Transactions", "Customer's Segments", "Total Sales $", "ReceiptItem_Item#"})
    EXPECT_NE(std::find(customer.begin(), customer.end(), n), customer.end()) << n;
  // The invoice list holds "Buttons" twice.
  const auto invoice = Names(AttributeNameList(alInvoice));
  // Duplicate names stay in the list; nothing removes them.
  EXPECT_EQ(std::count(invoice.begin(), invoice.end(), "Buttons"), 2);
}

TEST(RProConstantsTest, OtherListsBeginAsFixed) {
  struct Case {
    TRProAttributeList list;
    std::vector<std::string> first;
  } cases[] = {
      {alCustomerAddress, {"Addr No", "Addr_Type"}},
      {alInventoryPrice, {"ITEM_SID", "SBS_NO", "SEASON_ID"}},
      {alInventoryStoreQty, {"ITEM_SID", "STORE_NAME"}},
      {alInvoiceItem, {"Invc_Sid", "Item_Pos"}},
      {alInvoiceCoupon, {"Invc SID", "Coupon #", "Status", "Promo Name"}},
      {alSalesOrder, {"Transaction Time"}},
      {alDocumentItem, {"Choose Doc Qty"}},
      {alSODeposit, {"SO Depst SO Sid"}},
      {alDocumentHeader, {"Invoice Sid", "Sbs No", "Store No", "Document#"}},
      {alTransferSlip, {"Slip SID", "Slip Items", "From SbsNo"}},
      {alPurchaseOrder, {"Po Sid", "Vend Acct No"}},
      {alPOItem, {"Item Pos", "PO Price"}},
      {alVendor, {"Vendor Code", "First Name"}},
  };
  for (const auto& c : cases) {
    const auto names = Names(AttributeNameList(c.list));
    ASSERT_GE(names.size(), c.first.size()) << c.list;
    for (std::size_t i = 0; i < c.first.size(); ++i) EXPECT_EQ(names[i], c.first[i]) << c.list;
  }
  // These two lists hold exactly the names checked above.
  EXPECT_EQ(Names(AttributeNameList(alInvoiceCoupon)).size(), 4u);
  EXPECT_EQ(Names(AttributeNameList(alTransferSlip)).size(), 3u);
}

TEST(RProConstantsTest, UpperCasedCopies) {
  // Lists are numbered from 1 to kAttributeListCount.
  for (int i = 1; i <= kAttributeListCount; ++i) {
    const auto list = static_cast<TRProAttributeList>(i);
    // The customer address list has no upper-cased copy; it gives an empty string.
    if (list == alCustomerAddress) {
      EXPECT_TRUE(UpperAttributeNameList(list).empty());
      continue;
    }
    std::string expected = AttributeNameList(list);
    // Each char is cast to unsigned char before toupper, because a negative char value is
    // undefined for it.
    for (char& ch : expected) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(UpperAttributeNameList(list), expected) << i;
  }
  EXPECT_EQ(UpperAttributeNameList(alInventory).substr(0, 15), ".ITEM SID.SBSNO");
  // Values 0 and 18 name no list and give an empty string.
  EXPECT_TRUE(AttributeNameList(static_cast<TRProAttributeList>(0)).empty());
  EXPECT_TRUE(AttributeNameList(static_cast<TRProAttributeList>(18)).empty());
}

}  // namespace
}  // namespace norvo
