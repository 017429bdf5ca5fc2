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

  // ---- the write side: the customer row (level 0) and its address number 1 (level 1) ----
  // The insert of a level. At level 0 the new customer's sid comes from cms_common.GetSid() and is
  // returned into :id; the subsidiary comes from the attributes or else from the "Sbs No" filter.
  // Address attributes ask for level 1, user-defined fields for level 2 (not written: a level that
  // holds one raises ENotYetImplemented). Request errors reach the caller.
  void ConstructCreateSQL(int ALevel, std::vector<std::string>& AColumns, std::string& ASQL,
                          TChildLevelFlags& AChildren) override;
  // The update of a level; it acts only on the customer named by an EQ filter on Cust Sid.
  void ConstructUpdateSQL(int ALevel, std::vector<std::string>& AColumns, std::string& ASQL,
                          TChildLevelFlags& AChildren, TFilterList& AFilters) override;
  // Binds the values of the attributes in AColumns, each read strictly as its kind; a value that
  // does not read raises EInvalidValue "Invalid value specified for attribute "<name>"".
  void AssignParameters(int ALevel, TOracleQuery& AQuery, const std::vector<std::string>& AValues,
                        std::vector<std::string>& AColumns) override;
  // Binds the filter values of an update (filtervalue0, filtervalue1, ...).
  void AssignFilters(int ALevel, TOracleQuery& AQuery, TFilterList& AFilters) override;
  // After the insert of a customer: a supplement row for every user-defined field of its
  // subsidiary that it lacks. Any failure raises EServerError.
  void DoSupplementalInserts(TOracleSession& ASession, THTTPResponseInfo& AResponseInfo) override;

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
