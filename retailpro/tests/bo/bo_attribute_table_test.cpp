#include "bo/bo_attribute_table.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "model/rpro_constants.h"

namespace norvo {
namespace {

// A list with a name that occurs twice, names with points next to each other,
// an entry without a column and a name without an entry.
TBOAttributeTable SmallTable() {
  return TBOAttributeTable(".ITEM SID.UPC.BUTTONS.QTY # %.DESC.BUTTONS.NOTE.",
                           {{"Item Sid", "to_char(invn.item_sid)"}, {"UPC", "invn.upc"}, {"Qty # %", "iqty.qty"},
                            {"Desc", ""}});
}

TEST(BOAttributeTableTest, IndexIsThePositionOfTheLeadingPoint) {
  const TBOAttributeTable t = SmallTable();
  EXPECT_EQ(t.SupportedAttributeIndex, (std::vector<int>{1, 10, 22, 30}));
}

TEST(BOAttributeTableTest, Lookup) {
  const TBOAttributeTable t = SmallTable();
  struct Case {
    const char* name;
    int position, entry;
    const char* column;
  } cases[] = {
      {"item sid", 1, 0, "to_char(invn.item_sid)"},
      {"UPC", 10, 1, "invn.upc"},
      {"qty # %", 22, 2, "iqty.qty"},
      {"Desc", 30, 3, ""},            // an entry without a column
      {"Buttons", 14, -1, ""},        // in the list, no entry (first occurrence only)
      {"Note", 43, -1, ""},
      {"Missing", 0, -1, ""},
      {" UPC", 0, -1, ""},            // no trimming
      {"", 0, -1, ""},
      {"Item Sid.UPC", 1, 0, "to_char(invn.item_sid)"},  // a run of entries counts as the first
      {"SID.UPC", 0, -1, ""},
  };
  for (const auto& c : cases) {
    const TBOAttributeLookup hit = t.Lookup(c.name);
    EXPECT_EQ(hit.Position, c.position) << c.name;
    EXPECT_EQ(hit.Entry, c.entry) << c.name;
    EXPECT_EQ(t.ColumnOf(c.name), c.column) << c.name;
    EXPECT_EQ(t.Supports(c.name), std::string(c.column) != "") << c.name;
  }
}

TEST(BOAttributeTableTest, BuiltOverTheRealInventoryList) {
  const TBOAttributeTable t(UpperAttributeNameList(alInventory),
                            {{"Item Sid", "to_char(isbs.item_sid)"}, {"LocalUPC", "isbs.local_upc"}});
  EXPECT_EQ(t.SupportedAttributeIndex[0], 1);
  EXPECT_EQ(t.ColumnOf("localupc"), "isbs.local_upc");
  EXPECT_EQ(t.ColumnOf("Quantities").size(), 0u);
  EXPECT_THROW(TBOAttributeTable(".A.", {{"B", "x"}}), std::invalid_argument);
}

}  // namespace
}  // namespace norvo
