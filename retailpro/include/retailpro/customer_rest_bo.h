#pragma once

// The customer business object (Retail Pro business-object type 5, "Customer"): turns a list of
// customer attribute names, filters and sort keys into one SELECT over the customer table and the
// tables joined to it. Filters are honoured on the columns of the customer table itself only.

#include <string>
#include <vector>

#include "retailpro/oracle_rest_bo.h"

namespace norvo {

class TBOAttributeTable;

class TCustomerRESTBO : public TOracleRESTBO {
 public:
  explicit TCustomerRESTBO(int ABOType);

  std::string IdentifierAttribute() override { return "Cust Sid"; }
  // True for "GET", "POST" and "PUT" (exact case).
  bool MethodSupported(const std::string& AVerb) override;
  std::string ClassName() const override { return "TCustomerRESTBO"; }

  // The read SQL for the attributes, filters and sort keys. Clears AttributesUsed and appends the
  // name of every column written, exactly as requested. Attributes, filters and sort keys that
  // cannot be used are left out silently; an error while building is logged and gives an empty
  // text.
  std::string ConstructReadSQL(std::vector<std::string>& AttributesUsed) override;

  // Subsidiary of the customer last written (the write side sets it).
  int SbsNo() const { return FSbsNo; }

 protected:
  int FSbsNo = 0;
};

// The customer attribute table: the upper-cased customer name list (273 names), 174 entries, 129
// mapped; entries 0 to 49 are the columns of the customer table itself.
const TBOAttributeTable& CustomerAttributeTable();

// Registers TCustomerRESTBO under type 5 in the process-wide business-object factory (once).
void RegisterCustomerRESTBO();

}  // namespace norvo
