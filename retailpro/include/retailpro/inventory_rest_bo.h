#pragma once

// The inventory business object: turns a list of Retail Pro inventory attribute names and a list of
// filters into one SELECT over the inventory tables. Registered under business-object type 27
// ("InventoryItem"); the inventory feed creates it with type 7. It names its own collection and
// row elements, InventoryItems and InventoryItem, whatever type it was created with.

#include <string>
#include <vector>

#include "retailpro/oracle_rest_bo.h"

namespace norvo {

class TInventoryRESTBO : public TOracleRESTBO {
 public:
  explicit TInventoryRESTBO(int ABOType);

  std::string IdentifierAttribute() override { return "Item Sid"; }
  std::string SubsidiaryAttribute() override { return "SbsNo"; }
  std::string PluralName() override { return "InventoryItems"; }
  std::string SingularName() override { return "InventoryItem"; }
  std::string ClassName() const override { return "TInventoryRESTBO"; }

  // The read SQL for the attributes and filters of the business object. Clears AttributesUsed and
  // appends the name of every column written, exactly as requested, so entry i names column i.
  // Unknown, unmapped and unsupported attributes are logged and left out; filters that cannot be
  // applied are left out silently. An error while building is logged and raised to the caller.
  std::string ConstructReadSQL(std::vector<std::string>& AttributesUsed) override;
};

// Registers TInventoryRESTBO under type 27 in the process-wide business-object factory (once).
void RegisterInventoryRESTBO();

}  // namespace norvo
