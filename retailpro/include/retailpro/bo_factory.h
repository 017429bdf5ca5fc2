#pragma once

// The registry of business-object classes by BO type number.

#include <memory>
#include <vector>

#include "retailpro/abstract_rest_bo.h"

namespace norvo {

struct TBOClassEntry {
  TBOClassEntry(int ABOType, TBOClass ABOClass) : BOType(ABOType), BOClass(ABOClass) {}
  int BOType;
  TBOClass BOClass;
};

class TBOFactory {
 public:
  TBOFactory() = default;
  TBOFactory(const TBOFactory&) = delete;
  TBOFactory& operator=(const TBOFactory&) = delete;

  // Appends an entry; a type may be registered more than once (the latest wins).
  void RegisterBOClass(int ABOType, TBOClass AClass);
  // A new business object of the class registered last for ABOType; a plain
  // TAbstractRESTBO when nothing is registered for it. The caller owns the result.
  std::unique_ptr<TAbstractRESTBO> BOforType(int ABOType) const;
  const std::vector<TBOClassEntry>& Entries() const { return FBOClasses; }

 private:
  std::vector<TBOClassEntry> FBOClasses;
};

// The process-wide factory. Each business-object module has a registration
// routine that the program's start-up calls, in the order: custom SQL (0),
// customer (5), inventory (27), invoice (8), invoice item (32), tender (19).
TBOFactory& BOFactory();

}  // namespace norvo
