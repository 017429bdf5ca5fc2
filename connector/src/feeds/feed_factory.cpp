/*
 * Keeps one process-wide factory that maps a feed's Tablename to a processor class and builds that
 * processor for the feed. RegisterFeedProcessors fills it at start-up with four classes.
 * GetProcessor then looks up the feed's Tablename and constructs the processor with the feed's
 * config, raising EFeedFactoryError for a name not registered.
 */
#include "feeds/feed_factory.h"

#include "feeds/custom_feed_processor.h"
#include "feeds/customer_feed_processor.h"
#include "feeds/inventory_feed_processor.h"

namespace norvo {

void TFeedFactory::RegisterProcessor(const std::string& AResourceName, TFeedProcessorClass AProcessor) {
  RegisterClass(AResourceName, std::move(AProcessor));
}

std::unique_ptr<TFeedProcessor> TFeedFactory::GetProcessor(TFeedConfig* AConfig) const {
  if (const TClass* processorClass = GetClass(AConfig->Tablename)) return (*processorClass)(AConfig);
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
  // A name already registered is skipped, so a second call to RegisterFeedProcessors adds no
  // duplicate pair.
  if (AFactory.IsRegistered(AResourceName)) return;
  AFactory.RegisterProcessor(AResourceName, TFeedFactory::ClassOf<TProcessor>());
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
