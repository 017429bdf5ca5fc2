#pragma once

// The invoice item business object (Retail Pro business-object type 32, "InvoiceItem"): the line
// items of an invoice from the invc_item table. It only reads ("GET"); no feed creates it. Its
// attribute table is empty, so its statement names no column: it reads nothing but its condition
// on the invoice.

#include <string>
#include <vector>

#include "retailpro/oracle_rest_bo.h"

namespace norvo {

class TInvoiceItemsRESTBO : public TOracleRESTBO {
 public:
  explicit TInvoiceItemsRESTBO(int ABOType);

  std::string IdentifierAttribute() override { return ""; }
  bool MethodSupported(const std::string& AVerb) override { return AVerb == "GET"; }
  std::string ClassName() const override { return "TInvoiceItemsRESTBO"; }

  // "select  from invc_item item " with "where " and the condition on "Invoice SID" when the
  // filters name it. Logged at level 5; an error is logged and gives an empty text.
  std::string ConstructReadSQL(std::vector<std::string>& AttributesUsed) override;
};

// Registers TInvoiceItemsRESTBO under type 32 in the process-wide business-object factory (once).
void RegisterInvoiceItemsRESTBO();

}  // namespace norvo
