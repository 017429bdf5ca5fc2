#pragma once
// The feed factory: the dataset name of a feed selects the processor class registered for it.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "feeds/feed_processor.h"

namespace norvo {

// Creates a processor of one class for a feed (the class reference with its constructor).
using TFeedProcessorClass = std::function<std::unique_ptr<TFeedProcessor>(TFeedConfig* AFeedConfig)>;

class TFeedFactory {
 public:
  // Appends the pair; no duplicate check (the first registration of a name wins).
  void RegisterProcessor(const std::string& AResourceName, TFeedProcessorClass AProcessor);
  // A new processor for the feed's Tablename (exact, case-sensitive match). Raises
  // "Unrecognized feed class "<name>" -- feed processor is not registered with factory".
  std::unique_ptr<TFeedProcessor> GetProcessor(TFeedConfig* AConfig) const;
  bool IsRegistered(const std::string& AResourceName) const;
  void Clear() { FClasses.clear(); }

 private:
  std::vector<std::pair<std::string, TFeedProcessorClass>> FClasses;
};

class EFeedFactoryError : public Exception {
 public:
  using Exception::Exception;
  std::string ClassName() const override { return "Exception"; }
};

// The one factory of the process.
TFeedFactory& FeedFactory();

// Registers the processors of the datasets the service runs ("Inventory"...). The program's
// start-up calls it once; a second call registers nothing again.
void RegisterFeedProcessors();

}  // namespace norvo
