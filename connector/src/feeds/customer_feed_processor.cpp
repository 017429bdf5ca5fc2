/*
 * Provides the customer and invoice processors. Each reads through its own REST business object,
 * filtered by subsidiary, store, active flag and modification after the run's last-run time. For a
 * VRG request, each writes its own XML element per column, named by the column's attribute alias
 * in upper case; otherwise the base ProcessField is used. The customer processor keeps three
 * per-row flags, reset in StartRow and closed in EndRow, so postal and phone contacts nest
 * correctly. The invoice processor finds aliases for subselect columns by name.
 */
#include "feeds/customer_feed_processor.h"

#include <string_view>

#include "foundation/log_routines.h"
#include "foundation/logging.h"
#include "foundation/string_utils.h"
#include "retailpro/customer_rest_bo.h"
#include "retailpro/invoice_rest_bo.h"

namespace norvo {

namespace {

// Month first, then day, year and 24-hour time. The filter asks for rows modified strictly after
// this moment.
std::string ModifiedSince(TDateTime ALastRun) { return FormatDateTime("mm-dd-yyyy hh:nn:ss", ALastRun); }

// A name without its blanks, upper-cased.
std::string Squeezed(const std::string& AName) {
  // For example, "Associate 2" becomes "ASSOCIATE2".
  std::string out;
  for (char c : UpperCase(AName))
    if (c != ' ') out += c;
  return out;
}

bool IsOneOf(std::string_view AList, const std::string& AName) {
  // AList must start and end with '.', so only whole names match. "CITY" matches
  // ".ADDRESS2.CITY.STATE." but "CIT" does not.
  return AList.find("." + AName + ".") != std::string_view::npos;
}

}  // namespace

// ---- customers ----

TCustomerFeedProcessor::TCustomerFeedProcessor(TFeedConfig* AFeedConfig) : TFeedProcessor(AFeedConfig) {
  FRESTBO = std::make_unique<TCustomerRESTBO>(5);
  FRESTBO->SetBreakOnRow(true);
  FVRGCollectionTag = "CUSTOMERS";
  FVRGRowTag = "CUSTOMER";
}

std::string TCustomerFeedProcessor::FilterText(int ASbsNo, int AStoreNo, TDateTime ALastRun) {
  // Four conditions joined by ';', each written as field,operator,value.
  return "sbs no,eq," + std::to_string(ASbsNo) + ";store no,eq," + std::to_string(AStoreNo) +
         ";active,eq,1;modified date,gt," + ModifiedSince(ALastRun);
}

void TCustomerFeedProcessor::SetBOFilterList() { FRESTBO->SetFilterList(FilterText(FSbsNo, FStoreNo, RunLastRun())); }

void TCustomerFeedProcessor::StartRow(TStringBuilder& ABuilder, bool AContinuationNeeded) {
  // Cleared before each row, so a contact left open in one row never changes the next.
  FAddrContactStarted = false;
  FPhonesStarted = false;
  FPostalContactsStarted = false;
  TFeedProcessor::StartRow(ABuilder, AContinuationNeeded);
}

void TCustomerFeedProcessor::ClosePostalContact(TStringBuilder& ABuilder) {
  // Closes inner then outer. Both flags are cleared, so a second call writes nothing.
  if (FAddrContactStarted) ABuilder.Append("</CONTACT>");
  if (FPostalContactsStarted) ABuilder.Append("</POSTAL_CONTACTS>");
  FAddrContactStarted = false;
  FPostalContactsStarted = false;
}

void TCustomerFeedProcessor::EndRow(TStringBuilder& ABuilder) {
  // A postal contact opened in this row is closed here when no ZIPCODE column closed it.
  if (VRGRequest()) ClosePostalContact(ABuilder);
  TFeedProcessor::EndRow(ABuilder);
}

void TCustomerFeedProcessor::ProcessField(TStringBuilder& ABuilder, int AColNumber, TNorvoDataset& ADataset,
                                          const std::string& ATagName) {
  if (!VRGRequest()) return TFeedProcessor::ProcessField(ABuilder, AColNumber, ADataset, ATagName);
  const std::string& T = ATagName;
  // E (the alias) chooses the branch and the element name. T (the tag name) only screens out
  // ACTIVE and SBSNO.
  const std::string E = UpperCase(AttributeAliasForColumn(AColNumber));
  std::string V = VRGFieldValue(T, AColNumber, ADataset);
  if (FFeedConfig->ExcludeNullNodes && V.empty()) return;
  // "EXEMPT" becomes "N"; any other value, including an empty one that was not excluded, becomes
  // "Y".
  if (E == "TAXABLE") V = V == "EXEMPT" ? "N" : "Y";
  const std::string esc = FRESTBO->EscapedValue(V);

  if (E == "ASSIGNED_STORE") {
    LogMsg(9, "ASSIGNED_STORE encountered", LogTagInfo, "ProcessField");
    ABuilder.Append("<ASSIGNED_STORE>" + esc + "</ASSIGNED_STORE><LOYALTY_STORE>" + esc + "</LOYALTY_STORE>");
  } else if (E == "CUSTOMER_ID") {
    LogMsg(9, "CUSTOMER_ID encountered", LogTagInfo, "ProcessField");
    // The date is today's date when the row is written, not a value from the dataset.
    ABuilder.Append("<CUSTOMER_ID>" + esc + "</CUSTOMER_ID><PVT_SLS_DATE>" + FormatDateTime("yyyy-mm-dd", Now()) +
                    "</PVT_SLS_DATE>");
  } else if (E == "LOYALTY_ID") {
    LogMsg(9, "LOYALTY_ID encountered", LogTagInfo, "ProcessField");
    ABuilder.Append("<LOYALTY_ID>" + esc + "</LOYALTY_ID><CUSTOMER_CROSS_REFERENCES><CROSS_REFERENCE>" +
                    "<SYSTEM_REFERENCE>LOYALTY_ID</SYSTEM_REFERENCE><SYSTEM_REFERENCE_ID>" + esc +
                    "</SYSTEM_REFERENCE_ID></CROSS_REFERENCE></CUSTOMER_CROSS_REFERENCES>");
  } else if (E == "ADDRESS1") {
    LogMsg(9, "ADDRESS1 encountered", LogTagInfo, "ProcessField");
    // A second address column of a row closes the postal contact of the first.
    ClosePostalContact(ABuilder);
    ABuilder.Append("<POSTAL_CONTACTS>");
    FPostalContactsStarted = true;
    // An empty first address still opens POSTAL_CONTACTS but no CONTACT. The row's ADDRESS2, CITY,
    // STATE and ZIPCODE are then not written.
    if (!V.empty()) {
      FAddrContactStarted = true;
      ABuilder.Append("<CONTACT>" + esc);
    }
  } else if (IsOneOf(".ADDRESS2.CITY.STATE.", E)) {
    if (FAddrContactStarted) ABuilder.Append("<" + E + ">" + esc + "</" + E + ">");
  } else if (E == "ZIPCODE") {
    if (FAddrContactStarted) {
      ABuilder.Append("<" + E + ">" + esc + "</" + E + ">");
      // ZIPCODE ends the contact, so address parts in later columns of the same row are dropped.
      ClosePostalContact(ABuilder);
    }
  } else if (E == "EMAIL") {
    // Only an empty element is written; the column's value is not.
    ABuilder.Append("<EMAIL_CONTACTS></EMAIL_CONTACTS>");
  } else if (E == "PHONE1" || E == "PHONE2") {
    // Only the first phone column that gets this far in a row is written. If the first was
    // excluded as empty, the second is used.
    if (!FPhonesStarted) {
      FPhonesStarted = true;
      ABuilder.Append("<CONTACT><PHONE>" + esc +
                      "</PHONE><CONTACT_MECH_ID/><CUSTOMER_MECH_PREFERENCES/><SOLICITATION>N</SOLICITATION>"
                      "</CONTACT>");
    }
  } else if (!IsOneOf(".ACTIVE.SBSNO.", UpperCase(T)) && !E.empty()) {
    ABuilder.Append("<" + E + ">" + esc + "</" + E + ">");
  }
}

// ---- invoices ----

TInvoiceFeedProcessor::TInvoiceFeedProcessor(TFeedConfig* AFeedConfig) : TFeedProcessor(AFeedConfig) {
  FRESTBO = std::make_unique<TInvoiceRESTBO>(8);
  FRESTBO->SetBreakOnRow(true);
  FVRGCollectionTag = "INVOICES";
  FVRGRowTag = "INVOICE";
}

std::string TInvoiceFeedProcessor::FilterText(int ASbsNo, int AStoreNo, TDateTime ALastRun) {
  return "subsidiary number,eq," + std::to_string(ASbsNo) + ";store no,eq," + std::to_string(AStoreNo) +
         ";active,eq,1;modified date,gt," + ModifiedSince(ALastRun);
}

std::string TInvoiceFeedProcessor::AliasForColumn(int AColNumber) const {
  std::string alias = AttributeAliasForColumn(AColNumber);
  // A configured alias, or a column number outside the used attributes, is returned unchanged.
  if (!alias.empty() || AColNumber < 0 || static_cast<std::size_t>(AColNumber) >= FAttributesUsed.size()) return alias;
  // The associates' columns are named by their subselects (associate2 for "Associate 2"): pair them
  // with the attribute of that name written with blanks, the n-th column with the n-th attribute.
  const std::string name = Squeezed(FAttributesUsed[static_cast<std::size_t>(AColNumber)]);
  int occurrence = 0;
  // Counts earlier columns with the same squeezed name. For example, the second "associate2"
  // column gets occurrence 1 and so pairs with the second configured "Associate 2"-like attribute.
  for (int i = 0; i < AColNumber; ++i)
    if (Squeezed(FAttributesUsed[static_cast<std::size_t>(i)]) == name) ++occurrence;
  const TAttributeConfigList& attributes = FFeedConfig->Attributes;
  for (int i = 0; i < attributes.Count(); ++i)
    if (Squeezed(attributes[i].AttributeName) == name && occurrence-- == 0) return attributes[i].AttributeAlias;
  return std::string();
}

void TInvoiceFeedProcessor::SetBOFilterList() { FRESTBO->SetFilterList(FilterText(FSbsNo, FStoreNo, RunLastRun())); }

void TInvoiceFeedProcessor::ProcessField(TStringBuilder& ABuilder, int AColNumber, TNorvoDataset& ADataset,
                                         const std::string& ATagName) {
  if (!VRGRequest()) return TFeedProcessor::ProcessField(ABuilder, AColNumber, ADataset, ATagName);
  const std::string E = UpperCase(AliasForColumn(AColNumber));
  // Unlike the customer path, the value is taken with GetFieldValue and is not remapped before
  // escaping.
  const std::string V = FRESTBO->GetFieldValue(ADataset, AColNumber);
  if (FFeedConfig->ExcludeNullNodes && V.empty()) return;
  if (!IsOneOf(".ACTIVE.SBSNO.", UpperCase(ATagName)) && !E.empty())
    ABuilder.Append("<" + E + ">" + FRESTBO->EscapedValue(V) + "</" + E + ">");
}

}  // namespace norvo
