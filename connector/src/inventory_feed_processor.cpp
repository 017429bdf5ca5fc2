/*
 * Builds the inventory feed's rows. Without VRGUpload every hook falls through to TFeedProcessor.
 * With it, the collection is wrapped in REQUEST and PRODUCTS and each row in PRODUCT, and
 * ProcessField renames, fills in or drops columns to fit that layout. The REST object made in the
 * constructor supplies the field values and the escaping, and SetBOFilterList hands it the filter
 * that FilterText builds.
 */
#include "connector/inventory_feed_processor.h"

#include "foundation/log_routines.h"
#include "foundation/string_utils.h"
#include "retailpro/inventory_rest_bo.h"

namespace norvo {

TInventoryFeedProcessor::TInventoryFeedProcessor(TFeedConfig* AFeedConfig) : TFeedProcessor(AFeedConfig) {
  FRESTBO = std::make_unique<TInventoryRESTBO>(7);
  FRESTBO->SetBreakOnRow(true);
}

// For store 3 the filter reads "sbsno,eq,3;active,eq,1;modified date,gt," followed by ALastRun as
// mm-dd-yyyy hh:nn:ss, so only active items changed after that time are asked for.
std::string TInventoryFeedProcessor::FilterText(int ASbsNo, TDateTime ALastRun) {
  return "sbsno,eq," + std::to_string(ASbsNo) + ";active,eq,1;modified date,gt," +
         FormatDateTime("mm-dd-yyyy hh:nn:ss", ALastRun);
}

void TInventoryFeedProcessor::SetBOFilterList() {
  // Every store entry of the run filters on the last-run time the feed had when the run began.
  FRESTBO->SetFilterList(FilterText(FSbsNo, RunLastRun()));
}

void TInventoryFeedProcessor::StartCollection(TStringBuilder& ABuilder) {
  if (!FFeedConfig->VRGUpload) return TFeedProcessor::StartCollection(ABuilder);
  ABuilder.Append("<REQUEST>\r\n  <PRODUCTS>\r\n");
}

void TInventoryFeedProcessor::StartRow(TStringBuilder& ABuilder, bool AContinuationNeeded) {
  if (!FFeedConfig->VRGUpload) return TFeedProcessor::StartRow(ABuilder, AContinuationNeeded);
  ABuilder.Append("    <PRODUCT>");
}

void TInventoryFeedProcessor::EndRow(TStringBuilder& ABuilder) {
  if (!FFeedConfig->VRGUpload) return TFeedProcessor::EndRow(ABuilder);
  ABuilder.Append("</PRODUCT>\r\n");
}

void TInventoryFeedProcessor::EndCollection(TStringBuilder& ABuilder) {
  if (!FFeedConfig->VRGUpload) return TFeedProcessor::EndCollection(ABuilder);
  ABuilder.Append("  </PRODUCTS>\r\n</REQUEST>");
}

void TInventoryFeedProcessor::ProcessField(TStringBuilder& ABuilder, int AColNumber, TNorvoDataset& ADataset,
                                           const std::string& ATagName) {
  if (!FFeedConfig->VRGUpload) return TFeedProcessor::ProcessField(ABuilder, AColNumber, ADataset, ATagName);
  const std::string& T = ATagName;
  const std::string A = AttributeAliasForColumn(AColNumber);
  const std::string& E = A;
  const std::string N = UpperCase(T);
  std::string V;
  // RETURNABLE and QTYUOMID get fixed values instead of the dataset's; every other tag is read
  // through the REST object.
  if (T == "RETURNABLE") {
    V = "Y";
  } else if (T == "QTYUOMID") {
    V = "EA";
  } else {
    V = FRESTBO->GetFieldValue(ADataset, AColNumber);
  }
  if (!(FFeedConfig->ExcludeNullNodes && V.empty())) {
    // Runs only after the empty check: the TAXABLE alias maps EXEMPT to N and any other value, an
    // empty one included, to Y.
    if (E == "TAXABLE") V = V == "EXEMPT" ? "N" : "Y";
    const std::string esc = FRESTBO->EscapedValue(V);
    if (N == "ALU") {
      ABuilder.Append("<PRODUCTID>" + esc + "</PRODUCTID>");
    } else if (N == "DIM UNIT") {
      LogMsg(9, "DIM UNIT encountered", " INFO    ", "ProcessField");
      ABuilder.Append("<HEIGHTUOMID>" + esc + "</HEIGHTUOMID><LENGTHUIMID>" + esc + "</LENGTHUIMID><WIDTHUOMID>" + esc +
                      "</WIDTHUOMID>");
    } else if (N == "INVN PRICE") {
      ABuilder.Append("<DEFAULTPRICE>" + esc + "</DEFAULTPRICE><LISTPRICE>" + esc + "</LISTPRICE>");
    } else if (std::string(".ACTIVE.SBSNO.TAX CODE.UPC.").find("." + N + ".") == std::string::npos && !E.empty()) {
      ABuilder.Append("<" + E + ">" + esc + "</" + E + ">");
    }
  }
  // These two extra elements are appended even when the column's own value was dropped as empty.
  if (N == "DESCRIPTION4") ABuilder.Append("<PRODUCTTYPE>FINISHED_GOOD</PRODUCTTYPE>");
  if (N == "UNITQTY") ABuilder.Append("<QTYUOMID>EA</QTYUOMID>");
}

}  // namespace norvo
