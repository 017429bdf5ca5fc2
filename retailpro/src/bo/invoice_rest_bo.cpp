/*
 * Reads invoices from the Invoice table, alias invc, with no joins. kEntries holds, for each entry
 * of the invoice name list, the column a filter compares and the expression the select list reads.
 * InvoiceAttributeTable builds the name lookup from kEntries, and ConstructReadSQL indexes
 * kEntries with the entry the lookup returns, so both must keep the same order. ReadRows first
 * looks for a cached result of a requested invoice and queries the database only when there is
 * none. RegisterInvoiceRESTBO registers the class under factory type 8.
 */
#include "retailpro/invoice_rest_bo.h"

#include <filesystem>
#include <iterator>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/paths_and_flags.h"
#include "foundation/string_utils.h"
#include "retailpro/abstract_rest_bo.h"
#include "bo/bo_attribute_table.h"
#include "retailpro/bo_factory.h"
#include "bo/filter_operators.h"
#include "bo/read_sql_parts.h"
#include "model/rpro_constants.h"

namespace norvo {

namespace {

// One entry per name of the invoice list that has one, in list order (310 entries; Buttons, named
// twice, has none). Column: the column of the Invoice table a filter compares (empty: no field
// mapped). Expression: what the select list reads (empty: mapped but not selectable).
struct TInvoiceEntry {
  // Upper-cased, this name also decides whether the entry is treated as a date, through
  // IsDateEntry.
  const char* Name;
  // Written after "invc." in a filter condition. Several entries share one column, such as
  // post_date for Posted Date and Ref Post Date.
  const char* Column;
  // Copied as it stands into the select list. Associate entries hold a subselect whose result name
  // equals their Column.
  const char* Expression;
};

// An entry with a column but no expression, like Genuine Receipt, can be filtered on but not read.
// An entry with neither is ignored by both loops of ConstructReadSQL.
const TInvoiceEntry kEntries[] = {
    {"Invoice SID", "invc_sid", "to_char(invc.invc_sid)"},
    {"Genuine Receipt", "genuine_rcpt", ""},
    {"Transaction Time", "", ""},
    {"Transaction Time DB", "elapsed_time", "invc.elapsed_time"},
    {"Comment1No", "comment1no", ""},
    {"Comment2No", "comment2no", ""},
    {"Held", "held", "invc.held"},
    {"Cancelled", "iscancelled", ""},
    {"Reversed", "isreversed", ""},
    {"Reversal", "isreversal", ""},
    {"Subsidiary Number", "sbs_no", "invc.sbs_no"},
    {"Store No", "store_no", "invc.store_no"},
    {"Invoice Station", "station", "invc.station"},
    {"Invoice Workstion", "workstation", "invc.workstation"},
    {"Orig Store No", "orig_store_no", "invc.orig_store_no"},
    {"Orig Station", "orig_station", "invc.orig_station"},
    {"Visible Invc#", "", ""},
    {"Invoice Number", "invc_no", "invc.invc_no"},
    {"Invoice Type", "invc_type", "invc.invc_type"},
    {"High Security Type", "hisec_type", "invc.hisec_type"},
    {"Invc Total", "invc_tot", ""},
    {"Invoice Total", "", ""},
    {"Amount Due", "", ""},
    {"Tender Type", "tender_type", ""},
    {"Tender Count", "tender_count", ""},
    {"Status", "status", "invc.status"},
    {"Process Status", "proc_status", "invc.proc_status"},
    {"Cashier Id", "cashier_id", "invc.cashier_id"},
    {"Cashier", "empl_name", ""},
    {"SO Number", "so_no", "invc.so_no"},
    {"SO Sid", "so_sid", "invc.so_sid"},
    {"Cust PO Num", "cust_po_no", "invc.cust_po_no"},
    {"Discount Percent", "disc_perc", "invc.disc_perc"},
    {"Discount Amount", "disc_amt", "invc.disc_amt"},
    {"Tax Area ID", "tax_area_id", "invc.tax_area_id"},
    {"Tax Rebate Percent", "tax_reb_perc", "invc.tax_reb_perc"},
    {"Tax Rebate Amount", "tax_reb_amt", "invc.tax_reb_amt"},
    {"Created Date", "created_date", "invc.created_date"},
    {"Modified Date", "modified_date", "invc.modified_date"},
    {"Posted Date", "post_date", "invc.post_date"},
    {"BT Customer Lookup", "bt_custome_lookup", ""},
    {"Bill To Cust SID", "cust_sid", "to_char(invc.cust_sid)"},
    {"BTC Full Name", "", ""},
    {"BTC Phone1", "btc_phone1", ""},
    {"Ship To Cust SID", "shipto_cust_sid", "to_char(invc.shipto_cust_sid)"},
    {"ST Customer Lookup", "st_customer_lookup", "invc.st_customer_lookup"},
    {"STC Full Name", "", ""},
    {"STC Phone1", "stc_phone1", ""},
    {"Item Count", "item_count", ""},
    {"Tracking Number", "tracking_no", "invc.tracking_no"},
    {"Subtotal w/o tax", "tot_invc_prc", ""},
    {"Tax %", "tax_perc", ""},
    {"Subtotal Tax1$", "tot_invc_tax_amt", ""},
    {"Fee Amt", "fee_amt", ""},
    {"Fee Name", "fee_name", ""},
    {"Shipping % Visible", "shipping_perc", ""},
    {"Shp Amt NT", "shpamtnt", ""},
    {"Shp Amt WT", "shpamtwt", ""},
    {"Comment1", "comments", ""},
    {"Comment2", "comment2", ""},
    {"Items", "", ""},
    {"Tenders", "", ""},
    {"Printable Tenders", "", ""},
    {"Bill To Cust Addr No", "addr_no", "invc.addr_no"},
    {"Ship To Cust Addr No", "shipto_addr_no", "invc.shipto_addr_no"},
    {"UseVAT", "use_vat", "invc.use_vat"},
    {"VAT Opts", "vat_options", "invc.vat_options"},
    {"Reference SID", "ref_invc_sid", "invc.ref_invc_sid"},
    {"Audited", "audited", "invc.audited"},
    {"Corp Post Date", "cms_post_date", "invc.cms_post_date"},
    {"Ws Seq No", "ws_seq_no", "invc.ws_seq_no"},
    {"Custom Field", "cust_fld", "invc.cust_fld"},
    {"Ref Post Date", "post_date", "invc.post_date"},
    {"Tax Area Name", "tax_area_name", ""},
    {"Override Tax %", "over_tax_perc", "invc.over_tax_perc"},
    {"SO Type", "so_type", ""},
    {"Store Code", "store_code", ""},
    {"Orig Store Code", "store_code", ""},
    {"Store Station", "store_statn", ""},
    {"Store Station Cashier", "", ""},
    {"Store Station Wks Date", "store_statn_wks_date", ""},
    {"Quantity Modifier", "qty_modifier", ""},
    {"GL", "issent_gl", ""},
    {"AR1", "issent_ar1", ""},
    {"AR2", "issent_ar2", ""},
    {"PR", "issent_pr", ""},
    {"Recorded", "isrecorded", ""},
    {"Bridge Exported", "isbridge_exported", ""},
    {"Store Credit Updated", "issc_updated", ""},
    {"Consolidated", "isconsolidated", ""},
    {"Orig Store Station", "orig_store_statn", ""},
    {"Bill To Cust", "", ""},
    {"Ship To Cust", "", ""},
    {"Fee Type", "fee_type", ""},
    {"Supplemental", "", ""},
    {"Supplement Count", "suppl_count", ""},
    {"Use ICM", "use_icm", ""},
    {"Tot Qty", "tot_qty", ""},
    {"Tot Cost", "tot_cost", ""},
    {"Tot Orig Prc", "tot_orig_price", ""},
    {"Tot Orig T$", "tot_orig_tax_amt", ""},
    {"Tot Orig P$", "tot_orig_prc", ""},
    {"Tot Orig P$T$", "tot_orig_pwt", ""},
    {"Tot Rcpt Prc Db", "tot_invc_price", ""},
    {"Subtotal w/tax", "tot_invc_pwt", ""},
    {"Subtotal Tax2$", "tot_inv_tax_amt2", ""},
    {"Subtotal T1T2$", "tot_inv_tax_tot", ""},
    {"Total SPIF", "tot_spif", ""},
    {"Total Comm Amt", "tot_comm_amt", ""},
    {"Tot Comm Ext Spif", "tot_comm_ext_spif", ""},
    {"Comm %", "ext_comm_per", ""},
    {"Total Disc $", "tot_disc_amtnt", ""},
    {"Total Disc WT$", "tot_disc_amtwt", ""},
    {"Ext Disc %", "ext_disc_per", ""},
    {"Ins Invc Sid", "ins_invc_sid", ""},
    {"Tot Mrg $", "tot_mrg_amtnt", ""},
    {"Tot Mrg WT$", "tot_mrg_amtwt", ""},
    {"Tot Prc Db Wgd", "tot_invc_price_wgd", ""},
    {"Tot P$ Wgd", "tot_invc_prc_wgd", ""},
    {"Tot P$T$ Wgd", "tot_invc_pwt_wgd", ""},
    {"Tot Mrg$ Wgd", "tot_mrg_amtwgdnt", ""},
    {"Tot Mrg WT$ Wgd", "tot_mrg_amtwgdwt", ""},
    {"Ext Mrg Perc NT", "ext_mrg_pernt", ""},
    {"Ext Mrg Per WT", "ext_mrg_perwt", ""},
    {"Subtotal Tax$ Wgd", "tot_tax_amtwgd", ""},
    {"Ext Tax Per", "ext_tax_per", ""},
    {"Business / Consumer", "busconsum", ""},
    {"Tender Amount", "tender_amt", ""},
    {"Fee Amt WT", "feeamtwt", ""},
    {"Fee Tax Amt", "feetaxamt", ""},
    {"Shipping Tax Amt", "shptaxamt", ""},
    {"Tax Total", "tax_tot", ""},
    {"Invc Total Rnd", "invc_totrnd", ""},
    {"Mn No", "mn_no", ""},
    {"Fc1 Total", "fc1_totrnd", ""},
    {"Charge Due Date", "chrg_due_date", ""},
    {"Shipping % DB", "ship_perc", "invc.ship_perc"},
    {"Line Count", "line_count", ""},
    {"BTC Title", "btc_title", ""},
    {"BTC First Name", "btc_first_name", ""},
    {"BTC Last Name", "btc_last_name", ""},
    {"STC Title", "stc_title", ""},
    {"STC First Name", "stc_first_name", ""},
    {"STC Last Name", "stc_last_name", ""},
    {"Bill To Address", "addr_name", ""},
    {"Ship To Address", "addr_name", ""},
    {"Subtotal", "subtotal", ""},
    {"UDF 1 Val Id", "udf_val_id", ""},
    {"UDF 2 Val Id", "udf_val_id", ""},
    {"UDF 3 Val Id", "udf_val_id", ""},
    {"UDF 1 Id", "udf_id", ""},
    {"UDF 2 Id", "udf_id", ""},
    {"UDF 3 Id", "udf_id", ""},
    {"UDF 1 Value", "udf_value", ""},
    {"UDF 2 Value", "udf_value", ""},
    {"UDF 3 Value", "udf_value", ""},
    {"Ref Doc No", "invc_no", "invc.invc_no"},
    {"Can Apply Promo", "canapplypromo", ""},
    {"Can Reverse Promo", "canreversepromo", ""},
    {"Cash Vcl", "", ""},
    {"Rounding Offset for Display", "rounding_offset", "invc.rounding_offset"},
    {"Over Tendered", "", ""},
    {"Fee Tax %", "feetaxperc", ""},
    {"Override Word", "override_word", ""},
    {"Override Tax 2 %", "over_tax_perc2", "invc.over_tax_perc2"},
    {"Tax 2 %", "tax_perc2", ""},
    {"Calc Tax Area2 ID", "calc_tax_area2_id", ""},
    {"Tax Area2", "tax_area_name", ""},
    {"BTC Cust #", "btc_cust_id", ""},
    {"STC Cust #", "stc_cust_id", ""},
    {"Accept Checks", "bt_do_checks", ""},
    {"Back Order Message", "backordermsg", ""},
    {"SO Backordered Items", "", ""},
    {"Fee Tax Included", "fee_tax_incl", ""},
    {"Fee Amt DB", "fee_amt_db", ""},
    {"Multiplier Vcl", "", ""},
    {"Use Tax On Shipping Perc", "use_tax_on_shipping_perc", ""},
    {"Shipping Tax %", "shp_tax_prc", ""},
    {"Shipping Tax Included", "ship_tax_incl", ""},
    {"Shipping Amt DB", "shipping_amt_dt", ""},
    {"BTC Company", "btc_company", ""},
    {"STC Company", "stc_company", ""},
    {"BTC Info1", "btc_info1", ""},
    {"BTC Info2", "btc_info2", ""},
    {"STC Info1", "stc_info1", ""},
    {"STC Info2", "stc_info2", ""},
    {"BTC Phone2", "btc_phone2", ""},
    {"STC Phone2", "stc_phone2", ""},
    {"Controller", "controller", "invc.controller"},
    {"Orig Controller", "orig_controller", "invc.orig_controller"},
    {"Created By ID", "createdby_id", "invc.createdby_id"},
    {"Modified By ID", "modifiedby_id", "invc.modifiedby_id"},
    {"Tax Code Statistics", "", ""},
    {"Modified By", "empl_name", ""},
    {"SO Instructions", "", ""},
    {"Drawer #", "drawer_no", "invc.drawer_no"},
    {"Till Name", "till_name", "invc.till_name"},
    {"Associate Id 1", "clerk_id", "invc.clerk_id"},
    {"Associate Id 2", "clerk_id2", "invc.clerk_id2"},
    {"Associate Id 3", "clerk_id3", "invc.clerk_id3"},
    {"Associate Id 4", "clerk_id4", "invc.clerk_id4"},
    {"Associate Id 5", "clerk_id5", "invc.clerk_id5"},
    {"Clerk1 Act %", "activity_perc", "invc.activity_perc"},
    {"Clerk2 Act %", "activity_perc2", "invc.activity_perc2"},
    {"Clerk3 Act %", "activity_perc3", "invc.activity_perc3"},
    {"Clerk4 Act %", "activity_perc4", "invc.activity_perc4"},
    {"Clerk5 Act %", "activity_perc5", "invc.activity_perc5"},
    {"Associate", "associate", "(select emp.empl_name from employee emp where emp.empl_id=invc.clerk_id) associate"},
    {"Associate 2", "associate2", "(select emp.empl_name from employee emp where emp.empl_id=invc.clerk_id2) associate2"},
    {"Associate 3", "associate3", "(select emp.empl_name from employee emp where emp.empl_id=invc.clerk_id3) associate3"},
    {"Associate 4", "associate4", "(select emp.empl_name from employee emp where emp.empl_id=invc.clerk_id4) associate4"},
    {"Associate 5", "associate5", "(select emp.empl_name from employee emp where emp.empl_id=invc.clerk_id5) associate5"},
    {"It's a deposit for SO Sid", "", ""},
    {"Last Item Info", "", ""},
    {"Last Item UPC", "", ""},
    {"Last Item ALU", "", ""},
    {"Last Item Price", "", ""},
    {"Last Item Disc Perc", "", ""},
    {"Last Item Orig Price", "", ""},
    {"Last Item Desc 1", "", ""},
    {"Last Item Desc 2", "", ""},
    {"Last Item Size", "", ""},
    {"Last Item Attr", "", ""},
    {"Last Item DCS", "", ""},
    {"Last Item Vend Code", "", ""},
    {"Last Item Image", "last_item_image", ""},
    {"Disbur Reason ID", "disb_reason_id", ""},
    {"Disbur Reason Name", "disbur_reason_name", ""},
    {"SO", "", ""},
    {"Cust Image", "image", ""},
    {"Returned Qty", "returned_qty", ""},
    {"Detax", "detax", "invc.detax"},
    {"Item Note", "", ""},
    {"Item Image1", "item_image1", ""},
    {"Item Image2", "item_image2", ""},
    {"Item Image3", "item_image3", ""},
    {"Item Image4", "item_image4", ""},
    {"Item Image5", "item_image5", ""},
    {"Item Image6", "item_image6", ""},
    {"Item Image7", "item_image7", ""},
    {"Item Image8", "item_image8", ""},
    {"Item Image9", "item_image9", ""},
    {"Item Image10", "item_image10", ""},
    {"Style Image", "style_image", ""},
    {"Credit Invoice", "", ""},
    {"Cust(Company priority)", "", ""},
    {"Cust(Name priority)", "", ""},
    {"Receipt text", "", ""},
    {"Total+Round", "", ""},
    {"Real Tax Area 2 ID", "tax_area2_id", "invc.tax_area2_id"},
    {"AL POST DATE", "al_post_date", "invc.al_post_date"},
    {"AL EXTRACT DATE", "al_extract_date", "invc.al_extract_date"},
    {"Proposed Rounding Offset", "", ""},
    {"Proposed Total+Round", "", ""},
    {"Tenders Taken", "", ""},
    {"Tenders Taken Virtual", "", ""},
    {"Tenders Taken DB", "tender_taken", ""},
    {"Tenders Given", "tender_given", ""},
    {"Tenders Given Virtual", "", ""},
    {"Tenders Given DB", "", ""},
    {"Local Modified Date", "local_modified_date", ""},
    {"Modified Date Time Zone", "modified_date_time_zone", ""},
    {"Modified Date + Time Zone", "", ""},
    {"Spread Disc%", "disc_perc_spread", "invc.disc_perc_spread"},
    {"Tax Plugin Flag", "", ""},
    {"Fiscal Doc ID", "fiscal_doc_id", "invc.fiscal_doc_id"},
    {"Printable Given Tenders", "", ""},
    {"Printable Taken Tenders", "", ""},
    {"Created By", "empl_name", ""},
    {"Extra", "", ""},
    {"FC1 decimals", "fc1_decs", ""},
    {"FC1 rounding", "fc1_rnd", ""},
    {"Subloc_Id", "sobloc_id", "invc.sobloc_id"},
    {"Subloc Code", "subloc_code", "invc.subloc_code"},
    {"Coupons", "", ""},
    {"Doc Reason ID", "doc_reason_id", "invc.doc_reason_id"},
    {"Reason Code", "doc_reason_code", ""},
    {"Disc Reason ID", "disc_reason_id", "invc.disc_reason_id"},
    {"Disc Reason", "local_disc_reason_name", ""},
    {"Lty Total Based Redeem Pgm Sid", "", ""},
    {"Lty Total Based Redeem PgmName", "", ""},
    {"Lty Available", "", ""},
    {"Lty Earned", "", ""},
    {"Lty Earned Positive Visible", "", ""},
    {"Lty Earned Positive", "", ""},
    {"Lty Earned Negative", "", ""},
    {"Lty Earned Negative Visible", "", ""},
    {"Lty Remaining", "", ""},
    {"Lty Savings", "", ""},
    {"Lty Redeemed Amt", "", ""},
    {"Lty Perc Reward Disc Amt", "", ""},
    {"Lty Used", "", ""},
    {"Lty Used Positive Visible", "", ""},
    {"Lty Used Positive", "", ""},
    {"Lty Used Negative", "", ""},
    {"Lty Used Negative Visible", "", ""},
    {"Lty Gift Amt", "", ""},
    {"Lty Total Based Disc Amt", "", ""},
    {"Transaction Discount", "trans_disc_amt", "invc.trans_disc_amt"},
    {"Lty Lvl Sid", "", ""},
    {"Manual Transaction Disc", "", ""},
    {"Lty Perc Reward Pgm Sid", "", ""},
    {"Lty Perc Reward Disc Perc", "", ""},
    {"Lty Perc Reward Pgm Name", "", ""},
    {"Central Comm Status", "", ""},
    {"Lty Total Based Earn Pgm Sid", "", ""},
    {"Lty Total Based Earn Pgm Name", "", ""},
    {"Lty Earned Visible", "", ""},
    {"Lty Used Visible", "", ""},
    {"Loyalty New Balance", "", ""},
};
// Upper bound InvoiceEntryExpression uses to reject indexes outside kEntries.
constexpr int kEntryCount = static_cast<int>(std::size(kEntries));

// Tested with InNameList against a dot-delimited upper-case list. Besides the date columns the
// list holds Transaction Time DB, and SQLFilterValue treats the filter values of all of these as
// dates.
bool IsDateEntry(const std::string& upperName) {
  return InNameList(
      ".TRANSACTION TIME DB.CREATED DATE.MODIFIED DATE.POSTED DATE.CORP POST DATE.REF POST DATE."
      "AL POST DATE.AL EXTRACT DATE.",
      upperName);
}

}  // namespace

const TBOAttributeTable& InvoiceAttributeTable() {
  // A function-local static: the table is built on the first call only, once even with concurrent
  // first calls, and every caller shares it.
  static const TBOAttributeTable table = MakeAttributeTable(alInvoice, kEntries);
  return table;
}

// Returns the select expression of entry AIndex as a reference that stays valid for the program's
// lifetime.
const std::string& InvoiceEntryExpression(int AIndex) {
  // Built once from kEntries in the same order, so index i here is entry i of the table.
  static const std::vector<std::string> expressions = [] {
    std::vector<std::string> v;
    for (const TInvoiceEntry& e : kEntries) v.emplace_back(e.Expression);
    return v;
  }();
  static const std::string empty;
  // An index outside the range, negative ones included, gets a reference to a static empty string
  // instead of failing.
  if (AIndex < 0 || AIndex >= kEntryCount) return empty;
  return expressions[static_cast<std::size_t>(AIndex)];
}

TInvoiceRESTBO::TInvoiceRESTBO(int ABOType) : TOracleRESTBO(ABOType) {}

// Chooses the read path on each call: the business object's script when a cached file exists for
// the filtered invoice, otherwise TOracleRESTBO's database read. Nothing is written to the cache
// here.
void TInvoiceRESTBO::ReadRows(THTTPResponseInfo& AResponseInfo) {
  // Without an "Invoice SID" filter the database is always read.
  const TFilterDescription* filter = FindFilter("Invoice SID");
  if (filter != nullptr) {
    std::error_code ec;
    // The error_code overload does not throw. When existence cannot be determined it returns
    // false, and the database is read instead.
    if (std::filesystem::exists(CacheDir + CacheFilename("invoice", FilterValueText(*filter)), ec)) {
      // A cached result is read by the business object's script.
      TAbstractRESTBO::ReadRows(AResponseInfo);
      return;
    }
  }
  TOracleRESTBO::ReadRows(AResponseInfo);
}

// Example: requesting "Invoice SID" and "Associate 2" selects to_char(invc.invc_sid) and the
// associate2 subselect, and AttributesUsed becomes "Invoice SID", "associate2".
std::string TInvoiceRESTBO::ConstructReadSQL(std::vector<std::string>& AttributesUsed) {
  const TBOAttributeTable& table = InvoiceAttributeTable();
  AttributesUsed.clear();
  std::string columns;
  // Attributes are written in request order. Names not found or not selectable are skipped without
  // a log message, unlike in the inventory object.
  for (const std::string& name : FAttributes) {
    const TBOAttributeLookup hit = table.Lookup(name);
    if (!hit.Found()) continue;
    const TInvoiceEntry& entry = kEntries[hit.Entry];
    // Both must be non-empty, although only the expression is written to the select list.
    if (*entry.Column == '\0' || *entry.Expression == '\0') continue;
    if (!columns.empty()) columns += ", ";
    columns += entry.Expression;
    // An associate's column is named by its subselect's result name.
    const bool associate = std::string_view(entry.Expression).substr(0, 1) == "(";
    // Any other attribute keeps the caller's spelling of the name, not the entry's.
    AttributesUsed.push_back(associate ? std::string(entry.Column) : name);
  }

  std::string conditions;
  // A filter needs only a column. For example, "Genuine Receipt" gives a condition on
  // invc.genuine_rcpt although that attribute can never be selected.
  for (const TFilterDescription& filter : FFilters) {
    const TBOAttributeLookup hit = table.Lookup(filter.AttributeName);
    if (!hit.Found()) continue;
    const TInvoiceEntry& entry = kEntries[hit.Entry];
    if (*entry.Column == '\0') continue;
    const char* opText = SQLOperatorText(filter.Op);
    // An operator without SQL text drops the filter; the other conditions are joined by
    // AppendFilterCondition.
    if (opText == nullptr) continue;
    AppendFilterCondition(conditions, std::string("invc.") + entry.Column, opText,
                          SQLFilterValue(filter.Op, FilterValueText(filter), IsDateEntry(UpperCase(entry.Name))));
  }

  // As in the inventory object, the trailing column is appended last and is not recorded in
  // AttributesUsed.
  if (!FTrailingColumn.empty()) columns += (columns.empty() ? "" : ", ") + FTrailingColumn;
  // Every column and condition refers to invc, so no join text is needed.
  std::string sql = "select " + columns + " from Invoice invc ";
  if (!conditions.empty()) sql += "where " + conditions;
  return sql;
}

void RegisterInvoiceRESTBO() {
  static std::once_flag once;
  // call_once registers the class once, however often and from however many threads this is
  // called.
  std::call_once(once, [] { BOFactory().RegisterBOClass(8, BOClassOf<TInvoiceRESTBO>()); });
}

}  // namespace norvo
