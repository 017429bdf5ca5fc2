/*
 * Invoice item read SQL: delegates to InvoiceDetailReadSQL with the invc_item table, alias item,
 * and a default-constructed attribute table. Only the by-name "Invoice SID" filter bypasses that
 * table.
 */
#include "retailpro/invoice_items_rest_bo.h"

#include <mutex>

#include "foundation/log_routines.h"
#include "foundation/logging.h"
#include "bo/bo_attribute_table.h"
#include "bo/invoice_detail_read_sql.h"
#include "retailpro/bo_factory.h"

namespace norvo {

namespace {

const char* const kArea = "TInvoiceItemsRESTBO.ConstructReadSQL";

// The item attribute table is not built: no name is found in it.
const TBOAttributeTable& InvoiceItemAttributeTable() {
  static const TBOAttributeTable table;
  return table;
}

}  // namespace

TInvoiceItemsRESTBO::TInvoiceItemsRESTBO(int ABOType) : TOracleRESTBO(ABOType) {}

std::string TInvoiceItemsRESTBO::ConstructReadSQL(std::vector<std::string>& AttributesUsed) {
  // FrameworkLogger is checked before each use, so the method also runs without a logger.
  if (FrameworkLogger) FrameworkLogger->logenter(5, kArea);
  std::string sql;
  try {
    const TInvoiceDetailTable table{InvoiceItemAttributeTable(), "item", " from invc_item item ", -1};
    sql = InvoiceDetailReadSQL(table, FAttributes, FFilters, AttributesUsed);
  } catch (const std::exception& e) {
    if (FrameworkLogger) FrameworkLogger->exc(e, kArea);
    sql.clear();
  }
  if (FrameworkLogger) FrameworkLogger->logexit(5, kArea);
  return sql;
}

void RegisterInvoiceItemsRESTBO() {
  static std::once_flag once;
  std::call_once(once, [] { BOFactory().RegisterBOClass(32, BOClassOf<TInvoiceItemsRESTBO>()); });
}

}  // namespace norvo
