#pragma once

// The attribute-name lists of the Retail Pro business objects. Each list is one
// text: the attribute captions joined by ".", with a "." before the first and
// after the last (".Cust Sid.Sbs No.Cust Id..."). The upper-cased copies are what
// the business objects look requested attributes up in.

#include <string>

namespace norvo {

enum TRProAttributeList : int {
  alCustomer = 1,
  alCustomerAddress = 2,
  alInventory = 3,
  alInventoryPrice = 4,
  alInventoryStoreQty = 5,
  alInvoice = 6,
  alInvoiceItem = 7,
  alInvoiceTender = 8,
  alInvoiceCoupon = 9,
  alSalesOrder = 10,
  alDocumentItem = 11,
  alSODeposit = 12,
  alDocumentHeader = 13,
  alTransferSlip = 14,
  alPurchaseOrder = 15,
  alPOItem = 16,
  alVendor = 17,
};

inline constexpr int kAttributeListCount = 17;

// The list as it is fixed in the program (empty outside 1-17).
const std::string& AttributeNameList(TRProAttributeList AList);
// Its upper-cased copy, made once on first use; the customer-address list has
// none (empty text).
const std::string& UpperAttributeNameList(TRProAttributeList AList);

}  // namespace norvo
