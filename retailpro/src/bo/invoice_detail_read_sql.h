#pragma once

// The read SQL of the invoice item and tender business objects: the columns of one table, and
// conditions on it with a special condition on the invoice the rows belong to.

#include <string>
#include <vector>

#include "retailpro/abstract_rest_bo.h"
#include "bo/bo_attribute_table.h"

namespace norvo {

// How one invoice-detail table is read.
struct TInvoiceDetailTable {
  const TBOAttributeTable& Attributes;
  const char* Alias;           // "tend"
  const char* From;            // " from invc_tender tend "
  int NotSelectableEntry;      // an entry that can be filtered on but not read; -1 when none
};

// "select " + the alias-qualified columns of AAttributes + AFrom, then "where " and the conditions
// of AFilters when there are any. A filter named "Invoice SID" (any case) compares
// <alias>.invc_sid with its value, which must be a number (EInvalidValue otherwise) and is written
// as it stands; other filters compare a mapped column with the value as a quoted literal (quotes
// doubled, "%" appended for LIKE). AttributesUsed receives the names of the columns written.
std::string InvoiceDetailReadSQL(const TInvoiceDetailTable& ATable, const std::vector<std::string>& AAttributes,
                                 const TFilterList& AFilters, std::vector<std::string>& AttributesUsed);

}  // namespace norvo
