/*
 * Tests the inventory business object in several layers. The first is its attribute table: the
 * upper-cased, dot-separated name list, each entry's index into that list, and each entry's column
 * expression. The second is the select statement it builds from a comma-separated attribute list
 * and a semicolon-separated filter list. The tests also cover the log lines for attributes left
 * out, the object's names and factory registration, and reads on a seeded demo database through
 * the SQLite and ODBC drivers. Expected statements are compared character for character, so
 * blanks, join order and quoting all matter.
 */
#include "retailpro/inventory_rest_bo.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "retailpro/bo_factory.h"
#include "support/bo_read_test_support.h"
#include "retailpro/demo_database.h"
#include "bo/inventory_attributes.h"
#include "foundation/string_utils.h"
#include "bo/bo_attribute_table.h"
#include "retailpro/norvo_connection.h"
#include "model/rpro_constants.h"
#include "testsupport/log_capture.h"

namespace norvo {
namespace {

// This is the join to the subsidiary rows. Any statement that selects or filters on an isbs column
// carries it exactly once, directly after the from clause. Its trailing blank lets the next join
// or the where clause follow it directly.
const std::string kIsbsJoin = "left join invn_sbs isbs on isbs.item_sid=invn.item_sid ";

// Builds the statement for an object constructed with 7 and an empty fourth argument. When used is
// given, it receives the attribute names that got a select column, spelled as the caller wrote
// them.
std::string ReadSQL(const std::string& attributes, const std::string& filters,
                    std::vector<std::string>* used = nullptr) {
  return norvo::testing::BOReadSQL<TInventoryRESTBO>(7, attributes, filters, "", used);
}

TEST(InventoryAttributeTable, HoldsTheListAndItsEntries) {
  const TBOAttributeTable& table = InventoryAttributeTable();
  // The upper-cased inventory list of the Retail Pro constants: 343 names in 4485 characters.
  EXPECT_EQ(table.SupportedAttributes, UpperAttributeNameList(alInventory));
  EXPECT_EQ(table.SupportedAttributes.size(), 4485u);
  ASSERT_EQ(table.SupportedAttributeIndex.size(), 338u);
  ASSERT_EQ(table.AttributeColumns.size(), 338u);
  int mapped = 0;
  int withoutAlias = 0;
  // mapped counts the entries with any column expression. withoutAlias counts those whose
  // expression has no dot, and so no table alias; the database test below skips these.
  for (const std::string& column : table.AttributeColumns) {
    mapped += column.empty() ? 0 : 1;
    withoutAlias += !column.empty() && column.find('.') == std::string::npos ? 1 : 0;
  }
  EXPECT_EQ(mapped, 153);
  EXPECT_EQ(withoutAlias, 16);
  // Entry k's index is the position of the dot that starts its name.
  EXPECT_EQ(table.SupportedAttributeIndex[0], 1);   // .ITEM SID
  EXPECT_EQ(table.SupportedAttributeIndex[1], 10);  // .SBSNO
  // SupportedAttributeIndex[k] minus one is the dot in front of the name, so the slice of name
  // length plus two must be the name enclosed in dots. For entry 1, index 10 points at the dot at
  // 9, which follows the nine characters of ".ITEM SID".
  for (std::size_t k = 0; k < table.SupportedAttributeIndex.size(); ++k) {
    const std::string& name = InventoryEntryName(static_cast<int>(k));
    EXPECT_EQ(table.SupportedAttributes.substr(table.SupportedAttributeIndex[k] - 1, name.size() + 2),
              "." + UpperCase(name) + ".");
  }
  int dates = 0;
  // IsInventoryDateEntry returns a count-able flag per entry, and exactly eight entries are
  // flagged.
  for (std::size_t k = 0; k < table.AttributeColumns.size(); ++k) dates += IsInventoryDateEntry(static_cast<int>(k));
  EXPECT_EQ(dates, 8);
}

TEST(InventoryAttributeTable, LookupFollowsTheListRules) {
  const TBOAttributeTable& table = InventoryAttributeTable();
  // Lookup ignores case, and the Item Sid column is wrapped in to_char.
  EXPECT_EQ(table.ColumnOf("modified date"), "isbs.modified_date");
  EXPECT_EQ(table.ColumnOf("Item Sid"), "to_char(isbs.item_sid)");
  EXPECT_EQ(table.ColumnOf("Invn Price"), "iprc.price");
  // A dotted name matches across two list names and counts as the first.
  EXPECT_EQ(table.ColumnOf("sbsno.upc"), "isbs.sbs_no");
  // Names of the list without an entry: found at their position, but no entry.
  for (const char* name : {"Quantities", "Prices", "Serial Numbers", "Supplements", "Packages and Kits"}) {
    // Position tells where the name sits in the list, and Found tells whether an entry is there.
    // For these names the list has the name but the table has no entry.
    const TBOAttributeLookup hit = table.Lookup(name);
    EXPECT_GT(hit.Position, 0) << name;
    EXPECT_FALSE(hit.Found()) << name;
    EXPECT_EQ(table.SupportedAttributes.substr(hit.Position, std::string(name).size()), UpperCase(name));
  }
  // Position 0 means not found: a leading blank is not trimmed, and an empty name finds nothing.
  EXPECT_EQ(table.Lookup(" Item Sid").Position, 0);  // no trimming
  EXPECT_EQ(table.Lookup("").Position, 0);
}

// The statement the inventory feed sends, with the attributes Item Sid and ALU for subsidiary 1.
TEST(InventoryReadSQL, FeedStatementIsExact) {
  // Each condition is wrapped in parentheses and joined with "and", and every value is quoted. A
  // date value containing a colon is converted with a format that includes the time. The used list
  // keeps the caller's spelling and order.
  std::vector<std::string> used;
  EXPECT_EQ(ReadSQL("Item Sid,ALU", "sbsno,eq,1;active,eq,1;modified date,gt,01-31-2024 08:00:00", &used),
            "select to_char(isbs.item_sid), isbs.alu from Inventory invn "
            "left join invn_sbs isbs on isbs.item_sid=invn.item_sid "
            "where ( isbs.sbs_no = '1' ) and ( isbs.active = '1' ) and "
            "( isbs.modified_date > to_date('01-31-2024 08:00:00', 'mm/dd/yyyy HH24:MI:SS') ) ");
  EXPECT_EQ(used, (std::vector<std::string>{"Item Sid", "ALU"}));
}

// Label names the generated test and is what a failure prints. Expected is the whole statement,
// and Used is the list of names expected back through the used vector.
struct SQLCase {
  const char* Label;
  const char* Attributes;
  const char* Filters;
  std::string Expected;
  std::vector<std::string> Used;
};

// gtest calls this overload to print a parameter, so a failing case shows its label instead of raw
// bytes.
void PrintTo(const SQLCase& c, std::ostream* os) { *os << c.Label; }

class InventoryReadSQLCases : public ::testing::TestWithParam<SQLCase> {};

// Each case builds its statement from a fresh call and checks both the text and the names reported
// as used.
TEST_P(InventoryReadSQLCases, BuildsTheStatement) {
  const SQLCase& c = GetParam();
  std::vector<std::string> used;
  EXPECT_EQ(ReadSQL(c.Attributes, c.Filters, &used), c.Expected);
  EXPECT_EQ(used, c.Used);
}

// The cases show several rules. Repeated names repeat their column but not their join. A join is
// added only for a condition or column that needs it, in order of first need, after the isbs join.
// The operators in, or and ds, an unknown word and gele write no condition and add no join. An
// Item Sid filter uses invn.item_sid and so needs no join. LIKE appends a percent sign. Empty
// attributes leave two blanks between select and from. A value has its trailing comment and
// backslash removed and its quotes doubled.
INSTANTIATE_TEST_SUITE_P(
    Statements, InventoryReadSQLCases,
    ::testing::Values(
        SQLCase{"NamesIgnoreCaseAndRepeatWithOneJoin", "item sid,ALU,alu", "",
                "select to_char(isbs.item_sid), isbs.alu, isbs.alu from Inventory invn " + kIsbsJoin,
                {"item sid", "ALU", "alu"}},
        SQLCase{"FilterAloneAddsItsJoins", "UPC", "Dept,eq,Shoes",
                "select invn.upc from Inventory invn " + kIsbsJoin +
                    "left join dcs dcs on dcs.dcs_code=isbs.dcs_code where ( dcs.d_name = 'Shoes' ) ",
                {"UPC"}},
        SQLCase{"IsbsJoinComesFirst", "Vend Company,ALU", "",
                "select vnd.vend_name, isbs.alu from Inventory invn " + kIsbsJoin +
                    "left join vendor vnd on vnd.vend_code=isbs.vend_code ",
                {"Vend Company", "ALU"}},
        SQLCase{"JoinsInOrderOfFirstNeed", "Currency,Subsidiary,Currency", "Tax Name,eq,X",
                "select curr.currency_name, sbs.sbs_name, curr.currency_name from Inventory invn " + kIsbsJoin +
                    "left join currency curr on curr.currency_id=isbs.currency_id "
                    "left join subsidiary sbs on sbs.sbs_no=isbs.sbs_no "
                    "left join tax_code tcod on tcod.tax_code=isbs.tax_code and tcod.sbs_no=isbs.sbs_no "
                    "where ( tcod.tax_name = 'X' ) ",
                {"Currency", "Subsidiary", "Currency"}},
        SQLCase{"OperatorsWithoutConditionAddNothing", "UPC", "ALU,in,1,2;ALU,or,1;ALU,ds,1;ALU,xx,1;ALU,gele,1",
                "select invn.upc from Inventory invn ", {"UPC"}},
        SQLCase{"IsNullHasTwoBlanks", "UPC", "Discontinued Date,nl",
                "select invn.upc from Inventory invn " + kIsbsJoin + "where ( isbs.discont_date IS NULL  ) ",
                {"UPC"}},
        SQLCase{"IsNotNullOnItemSidUsesInventory", "UPC", "Item Sid,nn",
                "select invn.upc from Inventory invn where ( invn.item_sid IS NOT NULL  ) ", {"UPC"}},
        SQLCase{"ItemSidIsFilteredOnInventory", "UPC", "item sid,eq,1000000000000000001",
                "select invn.upc from Inventory invn where ( invn.item_sid = '1000000000000000001' ) ", {"UPC"}},
        SQLCase{"LikeAppendsPercent", "ALU", "ALU,lk,12",
                "select isbs.alu from Inventory invn " + kIsbsJoin + "where ( isbs.alu LIKE '12%' ) ", {"ALU"}},
        SQLCase{"DateWithoutColon", "UPC", "Created Date,ge,01/15/2024",
                "select invn.upc from Inventory invn " + kIsbsJoin +
                    "where ( isbs.created_date >= to_date('01/15/2024', 'mm/dd/yyyy') ) ",
                {"UPC"}},
        SQLCase{"EveryComparison", "UPC",
                "Cost,ne,1;Cost,lt,2;Cost,gt,3;Cost,le,4;Cost,ge,5",
                "select invn.upc from Inventory invn " + kIsbsJoin +
                    "where ( isbs.cost != '1' ) and ( isbs.cost < '2' ) and ( isbs.cost > '3' ) and "
                    "( isbs.cost <= '4' ) and ( isbs.cost >= '5' ) ",
                {"UPC"}},
        SQLCase{"UnknownUnmappedAndUnsupportedAreLeftOut",
                "Quantities,Item Sid,Serial Type,Str OH Qty,No Such Name,Item Image1",
                "Serial Type,eq,1;Str OH Qty,eq,1;No Such Name,eq,1;Quantities,eq,1",
                "select to_char(isbs.item_sid) from Inventory invn " + kIsbsJoin, {"Item Sid"}},
        SQLCase{"DottedNameReadsTheFirstName", "sbsno.upc", "",
                "select isbs.sbs_no from Inventory invn " + kIsbsJoin, {"sbsno.upc"}},
        SQLCase{"NoAttributes", "", "", "select  from Inventory invn ", {}},
        // The price-level join ends with a blank like every other join.
        SQLCase{"PriceJoinFollowedByJoin", "Invn Price,Dept", "",
                "select iprc.price, dcs.d_name from Inventory invn " + kIsbsJoin +
                    "left join invn_sbs_price iprc on iprc.item_sid=invn.item_sid and iprc.sbs_no=isbs.sbs_no "
                    "and iprc.price_lvl=1 left join dcs dcs on dcs.dcs_code=isbs.dcs_code ",
                {"Invn Price", "Dept"}},
        SQLCase{"PriceJoinFollowedByWhere", "Invn Price", "SbsNo,eq,2",
                "select iprc.price from Inventory invn " + kIsbsJoin +
                    "left join invn_sbs_price iprc on iprc.item_sid=invn.item_sid and iprc.sbs_no=isbs.sbs_no "
                    "and iprc.price_lvl=1 where ( isbs.sbs_no = '2' ) ",
                {"Invn Price"}},
        // A value can never end its literal: cleaned, and its single quotes doubled.
        SQLCase{"ValueCannotLeaveItsLiteral", "ALU", "ALU,eq,x' or '1'='1--\\",
                "select isbs.alu from Inventory invn " + kIsbsJoin +
                    "where ( isbs.alu = 'x'' or ''1''=''1' ) ",
                {"ALU"}},
        SQLCase{"DateValueCannotLeaveItsLiteral", "UPC", "Modified Date,gt,01/01/2024' or '1'='1",
                "select invn.upc from Inventory invn " + kIsbsJoin +
                    "where ( isbs.modified_date > to_date('01/01/2024'' or ''1''=''1', 'mm/dd/yyyy') ) ",
                {"UPC"}}),
    [](const ::testing::TestParamInfo<SQLCase>& info) { return std::string(info.param.Label); });

// Attributes left out of the statement are named in the log, each with its reason.
TEST(InventoryReadSQLLogThreaded, LeftOutAttributesAreLogged) {
  std::string sql, log;
  {
    // The capture is scoped to this block, and its text is taken before the block closes.
    norvo::testing::LogCapture capture("InventoryReadSQL");
    sql = ReadSQL("Quantities,No Such Name,Serial Type,Str OH Qty,ALU", "");
    log = capture.Text();
  }
  // The logged index is the position of the name's first letter, one past its leading dot, which
  // is the same counting as SupportedAttributeIndex.
  const std::size_t quantities = UpperAttributeNameList(alInventory).find(".QUANTITIES.") + 1;
  // Each of the four kinds of left-out attribute has its own message. These are an unknown name, a
  // listed name without an entry, an entry without a column, and an entry whose handling is not
  // implemented. The statement itself is logged last, and every line starts with "| " and ends
  // with CR LF.
  for (const std::string& line :
       {std::string("| Invalid attribute reference: No Such Name\r\n"),
        "| ERROR: No hit on supported attribute index.  Attribute=\"Quantities\", index=" +
            std::to_string(quantities) + "\r\n",
        std::string("| Attribute not yet supported (no field mapped): \"Serial Type\"\r\n"),
        std::string("| Attribute not yet supported (logic not implemented): \"Str OH Qty\"\r\n"),
        "| result SQL=[" + sql + "]\r\n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(sql, "select isbs.alu from Inventory invn " + kIsbsJoin);
}

TEST(InventoryRESTBO, NamesAndFactoryRegistration) {
  TInventoryRESTBO bo(7);
  EXPECT_EQ(bo.IdentifierAttribute(), "Item Sid");
  EXPECT_EQ(bo.SubsidiaryAttribute(), "SbsNo");
  EXPECT_EQ(bo.PluralName(), "InventoryItems");
  EXPECT_EQ(bo.SingularName(), "InventoryItem");
  EXPECT_EQ(bo.CollectionStartTag(), "<InventoryItems>");
  EXPECT_EQ(bo.RowStartTag(false), "<InventoryItem>");

  RegisterInventoryRESTBO();
  RegisterInventoryRESTBO();  // registers once
  // The factory is asked for type 27. The loop below counts the entries registered for 27 to show
  // that the second registration added none.
  std::unique_ptr<TAbstractRESTBO> created = BOFactory().BOforType(27);
  ASSERT_NE(dynamic_cast<TInventoryRESTBO*>(created.get()), nullptr);
  EXPECT_EQ(created->SingularName(), "InventoryItem");
  int registrations = 0;
  for (const TBOClassEntry& entry : BOFactory().Entries()) registrations += entry.BOType == 27 ? 1 : 0;
  EXPECT_EQ(registrations, 1);
}

// The statements run on the demo database through both drivers.
class InventoryReadOnDatabase : public norvo::testing::DemoDatabaseReadTest<InventoryReadOnDatabase> {
 public:
  // Sets up the demo database options for this suite with thirty items; the other options keep
  // their defaults.
  static TDemoDatabaseOptions DemoOptions() {
    TDemoDatabaseOptions options;
    options.Items = 30;
    return options;
  }
 protected:
  // Opens the read of the given attributes and filters; the item identifiers of its rows when
  // Item Sid is the first column.
  std::vector<std::string> Read(const std::string& attributes, const std::string& filters, int* columns = nullptr) {
    std::vector<std::string> used;
    TNorvoDataset ds(&connection_);
    // The used vector is filled while the statement is built, so it can be compared with the
    // opened dataset's field count.
    ds.SetSQL(ReadSQL(attributes, filters, &used));
    ds.Open();
    if (columns) *columns = ds.FieldCount();
    // Every name reported as used must have produced exactly one column.
    EXPECT_EQ(static_cast<std::size_t>(ds.FieldCount()), used.size());
    std::vector<std::string> sids;
    // The first column of each row is collected, which holds item identifiers only when Item Sid
    // comes first.
    for (; !ds.Eof(); ds.Next()) sids.push_back(ds.Fields(0).AsString());
    return sids;
  }
};

TEST_P(InventoryReadOnDatabase, EveryMappedAttributeReadsItsColumn) {
  // Every attribute with a column expression, in one statement, with every join.
  const TBOAttributeTable& table = InventoryAttributeTable();
  // Item Sid is placed first, and the loop starts at entry 1 so that it is not added twice.
  std::string attributes = "Item Sid";
  int expected = 1;
  for (std::size_t k = 1; k < table.AttributeColumns.size(); ++k) {
    const std::string& column = table.AttributeColumns[k];
    // Only expressions with a table alias are read. That leaves 153 mapped entries minus 16
    // without an alias, which gives 137 columns including Item Sid.
    if (column.find('.') == std::string::npos) continue;
    attributes += ",\"" + InventoryEntryName(static_cast<int>(k)) + "\"";
    ++expected;
  }
  ASSERT_EQ(expected, 137);
  int columns = 0;
  const std::vector<std::string> rows =
      Read(attributes, "sbsno,eq,1;active,eq,1;modified date,gt,01-01-2000 00:00:00", &columns);
  EXPECT_EQ(columns, 137);
  EXPECT_FALSE(rows.empty());
}

TEST_P(InventoryReadOnDatabase, FeedFilterSelectsRowsModifiedAfterTheLastRun) {
  // The Item Sid bounds restrict the read to the seeded items. Of those, only the rows in
  // subsidiary 1, active, and modified after 08:00 on 01-31-2024 remain, in the order shown.
  const std::vector<std::string> rows =
      Read("Item Sid,ALU", "sbsno,eq,1;active,eq,1;modified date,gt,01-31-2024 08:00:00;Item Sid,ge,900000000000000002;"
                           "Item Sid,le,900000000000000005");
  EXPECT_EQ(rows, (std::vector<std::string>{std::to_string(kSeedItemAfterLastRun),
                                            std::to_string(kSeedItemSameDayLater)}));
  // A date without a time, and the other comparisons.
  EXPECT_EQ(Read("Item Sid", "sbsno,eq,1;modified date,ge,01/31/2024;Item Sid,le,900000000000000003;"
                             "Item Sid,ne,900000000000000001"),
            (std::vector<std::string>{std::to_string(kSeedItemBeforeLastRun), std::to_string(kSeedItemAtLastRun)}));
  // nl finds the seeded item whose ALU is null, and the eq condition on its identifier keeps every
  // other item out.
  EXPECT_EQ(Read("Item Sid", "sbsno,eq,1;ALU,nl;Item Sid,eq," + std::to_string(kSeedItemNulls)),
            std::vector<std::string>{std::to_string(kSeedItemNulls)});
  // A quote in a value stays inside its literal.
  EXPECT_TRUE(Read("Item Sid", "sbsno,eq,1;ALU,eq,x' or '1'='1").empty());
}

// Every database test runs once per driver, and the test name takes the driver name as its suffix.
INSTANTIATE_TEST_SUITE_P(Drivers, InventoryReadOnDatabase, ::testing::Values("SQLite", "ODBC"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace norvo
