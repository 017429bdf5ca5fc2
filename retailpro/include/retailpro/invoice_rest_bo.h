#pragma once

// The invoice business object (Retail Pro business-object type 8, "Invoice"): turns a list of
// invoice attribute names and filters into one SELECT over the Invoice table. The employee names
// of the five associates are read through correlated subselects; many mapped attributes can be
// filtered on but not selected.

#include <string>
#include <vector>

#include "retailpro/oracle_rest_bo.h"

namespace norvo {

class TBOAttributeTable;

class TInvoiceRESTBO : public TOracleRESTBO {
 public:
  explicit TInvoiceRESTBO(int ABOType);

  std::string IdentifierAttribute() override { return "Invoice SID"; }
  std::string SubsidiaryAttribute() override { return "Subsidiary Number"; }
  std::string PluralName() override { return "Invoices"; }
  std::string SingularName() override { return "Invoice"; }
  std::string ClassName() const override { return "TInvoiceRESTBO"; }

  // A read of the request side: with a filter "Invoice SID" whose cache file exists, the read runs
  // as a script; otherwise the Oracle read runs.
  void ReadRows(THTTPResponseInfo& AResponseInfo) override;

  // The read SQL for the attributes and filters. Clears AttributesUsed and appends, per column
  // written, the attribute name as requested (for an associate: its column name, associate to
  // associate5). Names and filters that cannot be used are left out silently; nothing is logged
  // and errors pass to the caller.
  std::string ConstructReadSQL(std::vector<std::string>& AttributesUsed) override;
};

// The invoice attribute table: the upper-cased invoice name list (312 names), 310 entries, 229 of
// them mapped.
const TBOAttributeTable& InvoiceAttributeTable();
// The select expression of entry AIndex, empty when the entry is not selectable.
const std::string& InvoiceEntryExpression(int AIndex);

// Registers TInvoiceRESTBO under type 8 in the process-wide business-object factory (once).
void RegisterInvoiceRESTBO();

}  // namespace norvo
