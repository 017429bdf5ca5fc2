/*
 * Builds inventory feeds. The constructor sets up the inventory REST business object and the
 * "PRODUCTS"/"PRODUCT" tags of the "VRG" request. SetBOFilterList gives that object a filter from
 * FilterText, on the subsidiary, active rows and the run's last-run time. ProcessField writes each
 * column as request XML when a VRG request is made, and otherwise leaves it to TFeedProcessor.
 */
#include "feeds/inventory_feed_processor.h"

#include "foundation/log_routines.h"
#include "foundation/logging.h"
#include "foundation/string_utils.h"
#include "retailpro/inventory_rest_bo.h"

namespace norvo {

TInventoryFeedProcessor::TInventoryFeedProcessor(TFeedConfig* AFeedConfig) : TFeedProcessor(AFeedConfig) {
  FRESTBO = std::make_unique<TInventoryRESTBO>(7);
  FRESTBO->SetBreakOnRow(true);
  FVRGCollectionTag = "PRODUCTS";
  FVRGRowTag = "PRODUCT";
}

std::string TInventoryFeedProcessor::FilterText(int ASbsNo, TDateTime ALastRun) {
  // For subsidiary 3 the text starts "sbsno,eq,3;active,eq,1;modified date,gt," and ends with the
  // last-run time.
  return "sbsno,eq," + std::to_string(ASbsNo) + ";active,eq,1;modified date,gt," +
         FormatDateTime("mm-dd-yyyy hh:nn:ss", ALastRun);
}

void TInventoryFeedProcessor::SetBOFilterList() {
  // Every store entry of the run filters on the last-run time the feed had when the run began.
  FRESTBO->SetFilterList(FilterText(FSbsNo, RunLastRun()));
}

void TInventoryFeedProcessor::ProcessField(TStringBuilder& ABuilder, int AColNumber, TNorvoDataset& ADataset,
                                           const std::string& ATagName) {
  if (!VRGRequest()) return TFeedProcessor::ProcessField(ABuilder, AColNumber, ADataset, ATagName);
  const std::string E = AttributeAliasForColumn(AColNumber);
  const std::string N = UpperCase(ATagName);
  std::string V = VRGFieldValue(ATagName, AColNumber, ADataset);
  // An empty value skipped here still gets the fixed elements below.
  if (!(FFeedConfig->ExcludeNullNodes && V.empty())) {
    // "EXEMPT" becomes "N"; any other value, an empty one included, becomes "Y".
    if (E == "TAXABLE") V = V == "EXEMPT" ? "N" : "Y";
    const std::string esc = FRESTBO->EscapedValue(V);
    if (N == "ALU") {
      ABuilder.Append("<PRODUCTID>" + esc + "</PRODUCTID>");
    } else if (N == "DIM UNIT") {
      LogMsg(9, "DIM UNIT encountered", LogTagInfo, "ProcessField");
      ABuilder.Append("<HEIGHTUOMID>" + esc + "</HEIGHTUOMID><LENGTHUIMID>" + esc + "</LENGTHUIMID><WIDTHUOMID>" + esc +
                      "</WIDTHUOMID>");
    } else if (N == "INVN PRICE") {
      ABuilder.Append("<DEFAULTPRICE>" + esc + "</DEFAULTPRICE><LISTPRICE>" + esc + "</LISTPRICE>");
    } else if (std::string(".ACTIVE.SBSNO.TAX CODE.UPC.").find("." + N + ".") == std::string::npos && !E.empty()) {
      ABuilder.Append("<" + E + ">" + esc + "</" + E + ">");
    }
  }
  if (N == "DESCRIPTION4") ABuilder.Append("<PRODUCTTYPE>FINISHED_GOOD</PRODUCTTYPE>");
  if (N == "UNITQTY") ABuilder.Append("<QTYUOMID>EA</QTYUOMID>");
}

}  // namespace norvo
