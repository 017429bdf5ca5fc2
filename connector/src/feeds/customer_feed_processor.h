#pragma once
// The processors of "Customer" and "Invoice" feeds: their business objects, the filters on the store
// entry and the rows modified since the last run, and the "VRG" request XML of each.

#include <string>

#include "feeds/feed_processor.h"

namespace norvo {

class TCustomerFeedProcessor : public TFeedProcessor {
 public:
  explicit TCustomerFeedProcessor(TFeedConfig* AFeedConfig);

  // "sbs no,eq,<sbs>;store no,eq,<store>;active,eq,1;modified date,gt,<mm-dd-yyyy hh:nn:ss>".
  static std::string FilterText(int ASbsNo, int AStoreNo, TDateTime ALastRun);

 protected:
  void SetBOFilterList() override;
  std::string RowStampColumn() const override { return "cust.modified_date"; }
  void StartRow(TStringBuilder& ABuilder, bool AContinuationNeeded) override;
  void ProcessField(TStringBuilder& ABuilder, int AColNumber, TNorvoDataset& ADataset,
                    const std::string& ATagName) override;
  void EndRow(TStringBuilder& ABuilder) override;

  // A contact element of the postal contacts is open in the current row.
  bool FAddrContactStarted = false;
  // A phone contact has been written in the current row.
  bool FPhonesStarted = false;
  // The postal contacts element is open in the current row.
  bool FPostalContactsStarted = false;

 private:
  // Closes what the current row left open of its postal contact.
  void ClosePostalContact(TStringBuilder& ABuilder);
};

class TInvoiceFeedProcessor : public TFeedProcessor {
 public:
  explicit TInvoiceFeedProcessor(TFeedConfig* AFeedConfig);

  // "subsidiary number,eq,<sbs>;store no,eq,<store>;active,eq,1;modified date,gt,<...>": the
  // invoice business object knows the subsidiary as "Subsidiary Number", so invoices of another
  // subsidiary with the same store number stay out.
  static std::string FilterText(int ASbsNo, int AStoreNo, TDateTime ALastRun);

 protected:
  void SetBOFilterList() override;
  std::string RowStampColumn() const override { return "invc.modified_date"; }
  void ProcessField(TStringBuilder& ABuilder, int AColNumber, TNorvoDataset& ADataset,
                    const std::string& ATagName) override;

 private:
  // The alias of the feed attribute that column AColNumber reads, the associates' columns included.
  std::string AliasForColumn(int AColNumber) const;
};

}  // namespace norvo
