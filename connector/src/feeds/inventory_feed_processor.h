#pragma once
// The processor of "Inventory" feeds: the inventory business object, the filter on the store
// entry's subsidiary and the rows modified since the last run, and the "VRG" request XML.

#include "feeds/feed_processor.h"

namespace norvo {

class TInventoryFeedProcessor : public TFeedProcessor {
 public:
  explicit TInventoryFeedProcessor(TFeedConfig* AFeedConfig);

  // "sbsno,eq,<sbs>;active,eq,1;modified date,gt,<mm-dd-yyyy hh:nn:ss>".
  static std::string FilterText(int ASbsNo, TDateTime ALastRun);

 protected:
  void SetBOFilterList() override;
  std::string RowStampColumn() const override { return "isbs.modified_date"; }
  void ProcessField(TStringBuilder& ABuilder, int AColNumber, TNorvoDataset& ADataset,
                    const std::string& ATagName) override;
};

}  // namespace norvo
