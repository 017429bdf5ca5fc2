#pragma once
// The feed factory: the dataset name of a feed selects the processor class registered for it.

#include <memory>
#include <string>

#include "feeds/feed_processor.h"
#include "foundation/class_factory.h"

namespace norvo {

// A class factory of feed processors keyed by dataset name.
class TFeedFactory : public TClassFactory<TFeedProcessor, TFeedConfig*> {
 public:
  // Creates a processor of one class for a feed (the class reference with its constructor).
  using TFeedProcessorClass = TClass;

  // Appends the pair; no duplicate check (the first registration of a name wins).
  void RegisterProcessor(const std::string& AResourceName, TFeedProcessorClass AProcessor);
  // A new processor for the feed's Tablename (exact, case-sensitive match). Raises
  // "Unrecognized feed class "<name>" -- feed processor is not registered with factory".
  std::unique_ptr<TFeedProcessor> GetProcessor(TFeedConfig* AConfig) const;
  bool IsRegistered(const std::string& AResourceName) const { return GetClass(AResourceName) != nullptr; }
  void Clear() { FClasses.clear(); }

 protected:
  std::string FactoryClassName() const override { return "TFeedFactory"; }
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
