#pragma once

// The attribute table of the inventory business object.

#include <string>

#include "bo/bo_attribute_table.h"

namespace norvo {

// The inventory attribute table over the upper-cased inventory name list: 343 names, 338 entries,
// 153 of them mapped. A column without a table alias ("qty", "image") is mapped, but the logic to
// read it is not implemented.
const TBOAttributeTable& InventoryAttributeTable();

// The name of entry AIndex as Retail Pro spells it.
const std::string& InventoryEntryName(int AIndex);

// True when entry AIndex is a date attribute (Discontinued Date, First Received Date, Last Received
// Date, Last Sold Date, Last MkDn, Created Date, Modified Date, Sellable Date), whose filter values
// are written through to_date.
bool IsInventoryDateEntry(int AIndex);

}  // namespace norvo
