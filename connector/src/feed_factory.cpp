/*
 * Keeps a list of feed names, each paired with a function that builds a processor for a feed
 * configuration. RegisterFeedProcessors fills the one process-wide list with the customer,
 * inventory, invoice and custom SQL processors. GetProcessor picks the entry whose name equals the
 * configuration's Tablename.
 */
#include "connector/feed_factory.h"

#include "connector/custom_feed_processor.h"
#include "connector/customer_feed_processor.h"
#include "connector/inventory_feed_processor.h"

namespace norvo {

// No duplicate check here: callers ask IsRegistered first. If a name is added twice, GetProcessor
// uses the entry added first.
void TFeedFactory::RegisterProcessor(const std::string& AResourceName, TFeedProcessorClass AProcessor) {
  FClasses.emplace_back(AResourceName, std::move(AProcessor));
}

bool TFeedFactory::IsRegistered(const std::string& AResourceName) const {
  for (const auto& entry : FClasses) {
    if (entry.first == AResourceName) return true;
  }
  return false;
}

// AConfig must not be null. The name match is exact and case-sensitive, so "customer" finds no
// entry and the lookup throws.
std::unique_ptr<TFeedProcessor> TFeedFactory::GetProcessor(TFeedConfig* AConfig) const {
  for (const auto& entry : FClasses) {
    if (entry.first == AConfig->Tablename) return entry.second(AConfig);
  }
  throw EFeedFactoryError("Unrecognized feed class \"" + AConfig->Tablename +
                          "\" -- feed processor is not registered with factory");
}

TFeedFactory& FeedFactory() {
  // A function-local static, built on the first call and shared by every caller afterwards.
  static TFeedFactory factory;
  return factory;
}

void RegisterFeedProcessors() {
  // Safe to call more than once: each IsRegistered guard keeps a second call from adding duplicate
  // entries.
  TFeedFactory& factory = FeedFactory();
  if (!factory.IsRegistered("Customer")) {
    factory.RegisterProcessor("Customer", [](TFeedConfig* feed) -> std::unique_ptr<TFeedProcessor> {
      return std::make_unique<TCustomerFeedProcessor>(feed);
    });
  }
  if (!factory.IsRegistered("Inventory")) {
    factory.RegisterProcessor("Inventory", [](TFeedConfig* feed) -> std::unique_ptr<TFeedProcessor> {
      return std::make_unique<TInventoryFeedProcessor>(feed);
    });
  }
  if (!factory.IsRegistered("Invoice")) {
    factory.RegisterProcessor("Invoice", [](TFeedConfig* feed) -> std::unique_ptr<TFeedProcessor> {
      return std::make_unique<TInvoiceFeedProcessor>(feed);
    });
  }
  if (!factory.IsRegistered("Custom SQL")) {
    factory.RegisterProcessor("Custom SQL", [](TFeedConfig* feed) -> std::unique_ptr<TFeedProcessor> {
      return std::make_unique<TCustomFeedProcessor>(feed);
    });
  }
}

}  // namespace norvo
