#include "feeds/feed_factory.h"

#include "feeds/custom_feed_processor.h"
#include "feeds/customer_feed_processor.h"
#include "feeds/inventory_feed_processor.h"

namespace norvo {

void TFeedFactory::RegisterProcessor(const std::string& AResourceName, TFeedProcessorClass AProcessor) {
  FClasses.emplace_back(AResourceName, std::move(AProcessor));
}

bool TFeedFactory::IsRegistered(const std::string& AResourceName) const {
  for (const auto& entry : FClasses) {
    if (entry.first == AResourceName) return true;
  }
  return false;
}

std::unique_ptr<TFeedProcessor> TFeedFactory::GetProcessor(TFeedConfig* AConfig) const {
  for (const auto& entry : FClasses) {
    if (entry.first == AConfig->Tablename) return entry.second(AConfig);
  }
  throw EFeedFactoryError("Unrecognized feed class \"" + AConfig->Tablename +
                          "\" -- feed processor is not registered with factory");
}

TFeedFactory& FeedFactory() {
  static TFeedFactory factory;
  return factory;
}

namespace {

template <class TProcessor>
void RegisterOnce(TFeedFactory& AFactory, const std::string& AResourceName) {
  if (AFactory.IsRegistered(AResourceName)) return;
  AFactory.RegisterProcessor(AResourceName, [](TFeedConfig* feed) -> std::unique_ptr<TFeedProcessor> {
    return std::make_unique<TProcessor>(feed);
  });
}

}  // namespace

void RegisterFeedProcessors() {
  TFeedFactory& factory = FeedFactory();
  RegisterOnce<TCustomerFeedProcessor>(factory, "Customer");
  RegisterOnce<TInventoryFeedProcessor>(factory, "Inventory");
  RegisterOnce<TInvoiceFeedProcessor>(factory, "Invoice");
  RegisterOnce<TCustomFeedProcessor>(factory, "Custom SQL");
}

}  // namespace norvo
