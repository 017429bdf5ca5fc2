#pragma once

// The invoice tender business object (Retail Pro business-object type 19, "Tender"): the tenders
// of an invoice from the invc_tender table. It only reads ("GET"); no feed creates it.

#include <string>
#include <vector>

#include "retailpro/oracle_rest_bo.h"

namespace norvo {

class TBOAttributeTable;

class TInvoiceTendersRESTBO : public TOracleRESTBO {
 public:
  explicit TInvoiceTendersRESTBO(int ABOType);

  std::string IdentifierAttribute() override { return ""; }
  bool MethodSupported(const std::string& AVerb) override { return AVerb == "GET"; }
  std::string ClassName() const override { return "TInvoiceTendersRESTBO"; }

  // "select tend.<column>, ... from invc_tender tend " with "where " and the conditions of the
  // filters: "Invoice SID" compares tend.invc_sid with its number, "SO SID" (which cannot be read)
  // and the other mapped attributes compare their column with a quoted value. Names and filters
  // that cannot be used are left out silently; errors pass to the caller.
  std::string ConstructReadSQL(std::vector<std::string>& AttributesUsed) override;
};

// The tender attribute table: the upper-cased tender name list followed by "SO SID." (45 names),
// 37 entries, 35 of them mapped.
const TBOAttributeTable& InvoiceTenderAttributeTable();

// Registers TInvoiceTendersRESTBO under type 19 in the process-wide business-object factory (once).
void RegisterInvoiceTendersRESTBO();

}  // namespace norvo
