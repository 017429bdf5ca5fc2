/*
 * Invoice tender read SQL: a table of the tender list plus an extra SO SID entry goes, with the
 * invc_tender table and alias tend, to InvoiceDetailReadSQL, which builds the whole statement. SO
 * SID can be compared in filters as tend.invc_sid but is kept out of the select list. The class is
 * registered under factory type 19.
 */
#include "retailpro/invoice_tenders_rest_bo.h"

#include <mutex>

#include "bo/bo_attribute_table.h"
#include "bo/invoice_detail_read_sql.h"
#include "model/rpro_constants.h"
#include "retailpro/bo_factory.h"

namespace norvo {

namespace {

// The entries of the tender list in its order (the names of the list without an entry are left
// out), then SO SID, which can be filtered on but not read. An empty column maps no field.
const TBOAttributeTable::Entry kEntries[] = {
    {"Taken", "taken"},
    {"Given", "given"},
    {"Amount", "amt"},
    {"Doc_No", "doc_no"},
    {"Auth", "auth"},
    {"Tender_Name", ""},
    {"Exp Month", "crd_exp_month"},
    {"Exp Year", "crd_exp_year"},
    {"Card Type", "crd_type"},
    {"NetDays", "charge_net_days"},
    {"DiscDays", "charge_disc_days"},
    {"DiscPercent", "charge_disc_perc"},
    {"Card Present", "crd_present"},
    {"Gift Balance", "gft_crd_balance"},
    {"PPS ID", "transaction_id"},
    {"Cash Back", "gft_crd_balance"},
    {"AVS Result Code", "avs_code"},
    {"Signature Map", "signature_map"},
    {"EFT Data 0", "eftdata0"},
    {"EFT Data 1", "eftdata1"},
    {"EFT Data 2", "eftdata2"},
    {"EFT Data 3", "eftdata3"},
    {"EFT Data 4", "eftdata4"},
    {"EFT Data 5", "eftdata5"},
    {"EFT Data 6", "eftdata6"},
    {"EFT Data 7", "eftdata7"},
    {"EFT Data 8", "eftdata8"},
    {"EFT Data 9", "eftdata9"},
    {"Cardholder Name", "cardholder_name"},
    {"Base_Given", "base_given"},
    {"Base_Taken", "base_taken"},
    {"Give_Rate", "give_rate"},
    {"Take_Rate", "take_rate"},
    {"FC Type", "currency_name"},
    {"Print Signature Line", ""},
    {"Balance_Remaining", "balance_remaining"},
    {"SO SID", "invc_sid"},
};
// Index of SO SID, the last entry, passed as NotSelectableEntry.
constexpr int kSOSidEntry = 36;
// Adding or removing an entry without moving kSOSidEntry breaks the build instead of quietly
// making another entry unselectable.
static_assert(sizeof kEntries / sizeof kEntries[0] == kSOSidEntry + 1);

}  // namespace

const TBOAttributeTable& InvoiceTenderAttributeTable() {
  // SO SID is appended to the upper-cased tender name list so it can be looked up like the list's
  // own names.
  static const TBOAttributeTable table(UpperAttributeNameList(alInvoiceTender) + "SO SID.",
                                       std::vector<TBOAttributeTable::Entry>(std::begin(kEntries), std::end(kEntries)));
  return table;
}

TInvoiceTendersRESTBO::TInvoiceTendersRESTBO(int ABOType) : TOracleRESTBO(ABOType) {}

std::string TInvoiceTendersRESTBO::ConstructReadSQL(std::vector<std::string>& AttributesUsed) {
  // Filters on "SO SID" and "Invoice SID" both compare tend.invc_sid: the first through the table
  // as a quoted literal, the second by name as a number.
  const TInvoiceDetailTable table{InvoiceTenderAttributeTable(), "tend", " from invc_tender tend ", kSOSidEntry};
  return InvoiceDetailReadSQL(table, FAttributes, FFilters, AttributesUsed);
}

void RegisterInvoiceTendersRESTBO() {
  static std::once_flag once;
  std::call_once(once, [] { BOFactory().RegisterBOClass(19, BOClassOf<TInvoiceTendersRESTBO>()); });
}

}  // namespace norvo
