// The parts of the schema model that stand on their own: index definitions, tables, type names.

#include <gtest/gtest.h>

#include "catalog/schema_table.h"
#include "foundation/list_error.h"

namespace norvo {
namespace {

// A definition is the name, ";", then a comma list whose first item is the flag. Only an exact "U"
// means unique. For example, "PK_INVN;U,ITEM_SID,SBS_NO,STORE_NO" gives PK_INVN, unique, with
// three columns.
TEST(SchemaIndex, ReadsItsDefinition) {
  struct Case {
    const char* Def;
    const char* Name;
    bool Unique;
    std::vector<std::string> Columns;
  };
  const Case cases[] = {
      {"PK_INVN;U,ITEM_SID,SBS_NO,STORE_NO", "PK_INVN", true, {"ITEM_SID", "SBS_NO", "STORE_NO"}},
      {"IX_UPC;N,UPC", "IX_UPC", false, {"UPC"}},
      {"IX;u,A", "IX", false, {"A"}},  // the flag is "U" exactly
      {"", "", false, {}},
      // definitions cut short give what they hold
      {"NAME_ONLY", "NAME_ONLY", false, {}},
      {"IX;", "IX", false, {}},
      {"IX;U", "IX", true, {}},
      {"IX;U,", "IX", true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Def);
    TSchemaIndex index(c.Def);
    EXPECT_EQ(index.IndexName(), c.Name);
    EXPECT_EQ(index.Unique(), c.Unique);
    // A definition never marks a primary key.
    EXPECT_FALSE(index.PrimaryKey());
    ASSERT_EQ(index.ColumnCount(), static_cast<int>(c.Columns.size()));
    for (int i = 0; i < index.ColumnCount(); ++i) EXPECT_EQ(index.GetColumn(i), c.Columns[static_cast<size_t>(i)]);
    // Positions past either end throw EListError.
    EXPECT_THROW(index.GetColumn(index.ColumnCount()), EListError);
    EXPECT_THROW(index.GetColumn(-1), EListError);
  }
}

// Builds a column with only its name set.
std::unique_ptr<TSchemaColumn> Column(const std::string& name) {
  auto c = std::make_unique<TSchemaColumn>();
  c->FColumnName = name;
  return c;
}

TEST(SchemaTable, StandardStructureNeedsTheFiveAuditColumnsInAnyCase) {
  TSchemaTable standard;
  for (const char* n : {"Id", "CreatedBy", "createddatetime", "MODIFIEDBY", "ModifiedDateTime", "NAME"})
    standard.AddColumn(Column(n));
  EXPECT_TRUE(standard.StandardStructure());
  EXPECT_FALSE(standard.SupportsRowVersioning());
  // worked out once: a column added afterwards changes nothing
  standard.AddColumn(Column("RowVer"));
  EXPECT_FALSE(standard.SupportsRowVersioning());

  // partial lacks ModifiedDateTime but has rowver. Adding the missing column after the first query
  // still leaves it non-standard.
  TSchemaTable partial;
  for (const char* n : {"ID", "CREATEDBY", "CREATEDDATETIME", "MODIFIEDBY", "rowver"}) partial.AddColumn(Column(n));
  EXPECT_FALSE(partial.StandardStructure());
  EXPECT_TRUE(partial.SupportsRowVersioning());
  partial.AddColumn(Column("MODIFIEDDATETIME"));
  EXPECT_FALSE(partial.StandardStructure());
}

TEST(SchemaTable, FindsColumnsByNameAndChecksPositions) {
  TSchemaTable table;
  table.AddColumn(Column("Item_SID"));
  table.AddColumn(Column("UPC"));
  table.AddIndex(std::make_unique<TSchemaIndex>("PK;U,ITEM_SID"));
  // ColumnNames lower-cases, while ColumnName keeps the declared case and lookup ignores case.
  EXPECT_EQ(table.ColumnNames(), (std::vector<std::string>{"item_sid", "upc"}));
  ASSERT_NE(table.ColumnByName("ITEM_sid"), nullptr);
  EXPECT_EQ(table.ColumnByName("ITEM_sid")->ColumnName(), "Item_SID");
  EXPECT_EQ(table.ColumnByName("nosuch"), nullptr);
  EXPECT_EQ(table.GetColumn(1)->ColumnName(), "UPC");
  EXPECT_EQ(table.GetIndex(0)->IndexName(), "PK");
  EXPECT_THROW(table.GetColumn(2), EListError);
  EXPECT_THROW(table.GetIndex(1), EListError);
  EXPECT_THROW(table.GetForeignKey(0), EListError);
  EXPECT_EQ(table.ForeignKeyCount(), 0);
}

TEST(SchemaColumn, NamesTheDataTypeAndIsNullableOnlyAtOne) {
  const std::pair<int, const char*> names[] = {{2, "smallint"},   {14, "decimal"},      {72, "guid"},
                                               {131, "numeric"},  {135, "dbtimestamp"}, {200, "varchar"},
                                               {205, "longvarbinary"}, {8192, "array"}, {1, ""},
                                               {15, ""},          {206, ""}};
  for (const auto& [code, name] : names) {
    TSchemaColumn c;
    // The field holds 16 bits; 8192 still fits. Unknown codes such as 1, 15 and 206 give "".
    c.FDatatype = static_cast<std::int16_t>(code);
    EXPECT_EQ(c.DatatypeName(), name) << code;
  }
  TSchemaColumn c;
  // Only exactly 1 counts as nullable.
  for (const auto& [value, nullable] : std::vector<std::pair<int, bool>>{{1, true}, {0, false}, {2, false}, {-1, false}}) {
    c.FNullable = value;
    EXPECT_EQ(c.Nullable(), nullable) << value;
  }
}

}  // namespace
}  // namespace norvo
