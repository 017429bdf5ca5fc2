/*
 * Keeps a registry from BO type numbers to creator functions. BOforType searches from the newest
 * registration back, so a later registration for a type overrides an earlier one, and an unknown
 * type gets a plain TAbstractRESTBO.
 */
#include "retailpro/bo_factory.h"

namespace norvo {

void TBOFactory::RegisterBOClass(int ABOType, TBOClass AClass) { FBOClasses.emplace_back(ABOType, AClass); }

std::unique_ptr<TAbstractRESTBO> TBOFactory::BOforType(int ABOType) const {
  for (auto it = FBOClasses.rbegin(); it != FBOClasses.rend(); ++it)
    if (it->BOType == ABOType && it->BOClass != nullptr) return it->BOClass(ABOType);
  return std::make_unique<TAbstractRESTBO>(ABOType);
}

TBOFactory& BOFactory() {
  // A function-local static, created on first call and shared by every caller.
  static TBOFactory factory;
  return factory;
}

}  // namespace norvo
