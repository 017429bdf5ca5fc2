#pragma once
// What the benchmarks that run a feed share: the inventory feed's attributes and a last-run before
// every row of the demo database.

#include <algorithm>
#include <string>

#include "connector/config_model.h"
#include "foundation/date_time.h"

namespace norvo::bench {

// The inventory feed's attributes, in the order of its columns, as the data layer takes them.
inline constexpr const char* kInventoryAttributes =
    "Item Sid,SbsNo,UPC,ALU,Description1,Description2,Cost,Dept,Vend Company,Modified Date,Active";

// Older than every row the demo database holds, so a feed run from it exports them all.
inline const TDateTime kLastRun = EncodeDateTime(2000, 1, 1, 0, 0, 0, 0);

// Gives AFeed the inventory attributes, numbered from 1.
inline void AddInventoryAttributes(TFeedConfig& AFeed) {
  const std::string names = kInventoryAttributes;
  int order = 1;
  for (std::size_t at = 0; at <= names.size();) {
    const std::size_t comma = std::min(names.find(',', at), names.size());
    AFeed.Attributes.Add(names.substr(at, comma - at), "", order++);
    at = comma + 1;
  }
}

}  // namespace norvo::bench
