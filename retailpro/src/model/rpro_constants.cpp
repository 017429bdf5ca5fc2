/*
 * Serves the attribute name lists from an included text table, by list number, in plain and
 * upper-case form. Both forms are built once, on first use, into arrays indexed by list number.
 * The lookup functions return references into those arrays, which stay valid for the life of the
 * process.
 */
#include "model/rpro_constants.h"

#include <array>

#include "foundation/string_utils.h"

namespace norvo {

namespace {

#include "model/rpro_attribute_lists.inc"

const char* ListText(int list) {
  switch (list) {
    case alCustomer: return kCustomerAttributes;
    case alCustomerAddress: return kCustomerAddressAttributes;
    case alInventory: return kInventoryAttributes;
    case alInventoryPrice: return kInventoryPriceAttributes;
    case alInventoryStoreQty: return kInventoryStoreQtyAttributes;
    case alInvoice: return kInvoiceAttributes;
    case alInvoiceItem: return kInvoiceItemAttributes;
    case alInvoiceTender: return kInvoiceTenderAttributes;
    case alInvoiceCoupon: return kInvoiceCouponAttributes;
    case alSalesOrder: return kSalesOrderAttributes;
    case alDocumentItem: return kDocumentItemAttributes;
    case alSODeposit: return kSODepositAttributes;
    case alDocumentHeader: return kDocumentHeaderAttributes;
    case alTransferSlip: return kTransferSlipAttributes;
    case alPurchaseOrder: return kPurchaseOrderAttributes;
    case alPOItem: return kPOItemAttributes;
    case alVendor: return kVendorAttributes;
    // Unknown list numbers give an empty text.
    default: return "";
  }
}

struct Lists {
  // Slot 0 stays empty and serves every out-of-range list number.
  std::array<std::string, kAttributeListCount + 1> plain;
  std::array<std::string, kAttributeListCount + 1> upper;
  Lists() {
    for (int i = 1; i <= kAttributeListCount; ++i) {
      plain[i] = ListText(i);
      if (i == alCustomerAddress) continue;
      upper[i] = UpperCase(plain[i]);
    }
  }
};

const Lists& AllLists() {
  static const Lists lists;
  return lists;
}

}  // namespace

const std::string& AttributeNameList(TRProAttributeList AList) {
  // For example, 0 and kAttributeListCount + 1 both read slot 0 and return an empty string.
  const int i = AList >= 1 && AList <= kAttributeListCount ? AList : 0;
  return AllLists().plain[i];
}

const std::string& UpperAttributeNameList(TRProAttributeList AList) {
  const int i = AList >= 1 && AList <= kAttributeListCount ? AList : 0;
  return AllLists().upper[i];
}

}  // namespace norvo
