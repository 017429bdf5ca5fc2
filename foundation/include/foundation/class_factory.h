#pragma once
// A registry of classes by text identifier, so that code can make an object of a class chosen by
// name. A "class" here is a function that makes an object of it (ClassOf<T>() gives one); TBase
// is the common base of the registered classes and TArgs the arguments of their constructor.
//
//   class TFeedFactory : public TClassFactory<TFeedProcessor, TComponent*, TFeedConfig*> {...};
//   factory.RegisterClass("Customer", TFeedFactory::ClassOf<TCustomerFeedProcessor>());
//   if (auto* cls = factory.GetClass("Customer")) auto processor = (*cls)(owner, feed);
//
// The factory has no lock: it is filled while the program starts and only read afterwards.
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/log_routines.h"

namespace norvo {

template <class TBase, class... TArgs>
class TClassFactory {
 public:
  using TClass = std::function<std::unique_ptr<TBase>(TArgs...)>;

  // One registration: the identifier and the class.
  class TFactoryEntry {
   public:
    TFactoryEntry(std::string AID, TClass AClass) : FID(std::move(AID)), FClass(std::move(AClass)) {}
    std::string FID;
    TClass FClass;
  };

  // The class reference of T: makes a T with the constructor arguments.
  template <class T>
  static TClass ClassOf() {
    return [](TArgs... args) -> std::unique_ptr<TBase> { return std::make_unique<T>(args...); };
  }

  TClassFactory() = default;
  TClassFactory(const TClassFactory&) = delete;
  TClassFactory& operator=(const TClassFactory&) = delete;
  // Frees the entries from the last to the first.
  virtual ~TClassFactory() {
    while (!FClasses.empty()) FClasses.pop_back();
  }

  // Appends an entry. An identifier registered twice has two entries; lookups find the first.
  void RegisterClass(const std::string& AID, TClass AClass) {
    FClasses.push_back(std::make_unique<TFactoryEntry>(AID, std::move(AClass)));
  }

  // The class of the first entry whose identifier equals AID exactly (case counts), or nullptr.
  const TClass* GetClass(const std::string& AID) const {
    try {
      for (const auto& entry : FClasses)
        if (entry->FID == AID) return &entry->FClass;
      return nullptr;
    } catch (const std::exception& e) {
      LogExc(e, FactoryClassName() + ".GetClass");
      throw;
    }
  }

  int Count() const { return static_cast<int>(FClasses.size()); }

 protected:
  // The name the factory's log lines use; a descendant gives its own.
  virtual std::string FactoryClassName() const { return "TClassFactory"; }

  std::vector<std::unique_ptr<TFactoryEntry>> FClasses;
};

}  // namespace norvo
