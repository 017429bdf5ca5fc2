// The catalog listings and rowsets of a connection, on the demo database through both drivers.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "catalog/hdbc.h"
#include "foundation/string_utils.h"
#include "support/catalog_test_support.h"

namespace norvo {
namespace {

using testing::TempDir;

// Linear search; the lists are short.
bool Has(const std::vector<std::string>& list, const std::string& name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// Each test gets its own copy of the demo database and a connection that is not yet open, using
// the road named by the parameter.
class CatalogListing : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    file_ = testing::CatalogDemoDatabase(dir_);
    hdbc_.SetConnectionString(testing::RoadConnectionString(GetParam(), file_));
  }
  // True for the SQLite road and false for ODBC; the expectations that differ between drivers
  // branch on it.
  bool Embedded() const { return GetParam() == "SQLite"; }
  // The schema the road names the database's tables with.
  std::string MainSchema() const { return Embedded() ? "MAIN" : ""; }

  TempDir dir_;
  std::string file_;
  THDBC hdbc_;
};

TEST_P(CatalogListing, ListsTablesViewsAndSystemTablesByType) {
  std::vector<std::string> tables, views;
  hdbc_.GetTableNames(tables);  // opens the connection
  EXPECT_TRUE(hdbc_.Connected());
  // Names come back as declared, in lower case, unlike the schema model, which upper-cases tables.
  EXPECT_TRUE(Has(tables, "cust_address"));
  EXPECT_TRUE(Has(tables, "cust_loyalty"));
  EXPECT_TRUE(Has(tables, "custxaddress"));
  EXPECT_TRUE(Has(tables, "inventory"));
  EXPECT_FALSE(Has(tables, "cust_loyalty_v"));
  EXPECT_FALSE(Has(tables, "sqlite_schema"));

  hdbc_.GetViewNames(views);
  EXPECT_EQ(views, std::vector<std::string>{"cust_loyalty_v"});

  // The "stale" entry shows that the output list is replaced rather than appended to.
  std::vector<std::string> withSystem = {"stale"};
  hdbc_.GetTableNames(withSystem, true);
  EXPECT_FALSE(Has(withSystem, "stale"));
  EXPECT_FALSE(Has(withSystem, "cust_loyalty_v"));
  for (const std::string& t : tables) EXPECT_TRUE(Has(withSystem, t)) << t;
  // SQLite's own schema table is a system table; the SQLite ODBC driver does not list it
  EXPECT_EQ(Has(withSystem, "sqlite_schema"), Embedded());

  // With system tables off, the three-list form gives the same tables and views as the separate
  // calls and an empty system list.
  std::vector<std::string> t3 = {"stale"}, s3 = {"stale"}, v3 = {"stale"};
  hdbc_.GetTableAndViewNames(t3, s3, v3, false, "");
  EXPECT_EQ(t3, tables);
  EXPECT_TRUE(s3.empty());
  EXPECT_EQ(v3, views);
  hdbc_.GetTableAndViewNames(t3, s3, v3, true, "");
  EXPECT_EQ(Embedded(), Has(s3, "sqlite_schema"));
  EXPECT_EQ(t3, tables);
}

// Filtering by the main schema gives the same list as no filter; an unknown schema gives nothing
// for both tables and views.
TEST_P(CatalogListing, ListsOnlyTheSchemaAskedFor) {
  std::vector<std::string> all, inMain, none, views;
  hdbc_.GetTableNames(all);
  hdbc_.GetTableNames(inMain, false, MainSchema());
  EXPECT_EQ(inMain, all);
  hdbc_.GetTableNames(none, false, "RPS");
  EXPECT_TRUE(none.empty());
  hdbc_.GetViewNames(views, "RPS");
  EXPECT_TRUE(views.empty());
  hdbc_.GetViewNames(views, MainSchema());
  EXPECT_EQ(views, std::vector<std::string>{"cust_loyalty_v"});
  if (Embedded()) {
    // schemas compare exactly: SQLite's are named in upper case
    hdbc_.GetTableNames(none, false, "main");
    EXPECT_TRUE(none.empty());
  }
}

// Each entry carries its schema, which is MAIN for SQLite and empty for ODBC; the preloaded system
// entry must be cleared.
TEST_P(CatalogListing, ListsEntriesWithTheirSchema) {
  std::vector<TSchemaEntry> tables, systemTables, views;
  systemTables.emplace_back("stale", "");
  hdbc_.GetTableAndViewNamesWithSchema(tables, systemTables, views, false, "");
  EXPECT_TRUE(systemTables.empty());
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(views[0].ObjectName, "cust_loyalty_v");
  EXPECT_EQ(views[0].SchemaName, MainSchema());
  const auto found = std::find_if(tables.begin(), tables.end(), [](const TSchemaEntry& e) { return e.ObjectName == "cust_loyalty"; });
  ASSERT_NE(found, tables.end());
  EXPECT_EQ(found->SchemaName, MainSchema());
  hdbc_.GetTableAndViewNamesWithSchema(tables, systemTables, views, true, "");
  EXPECT_EQ(Embedded(), !systemTables.empty());
  // An unknown schema empties all three lists, even with system tables on.
  hdbc_.GetTableAndViewNamesWithSchema(tables, systemTables, views, true, "RPS");
  EXPECT_TRUE(tables.empty() && systemTables.empty() && views.empty());
}

TEST_P(CatalogListing, ProcedureNamesAppendToAWideListAndReplaceAPlainOne) {
  // SQLite has no stored procedures: the listing itself adds nothing
  TWideStrings wide = {"kept"};
  // The wide form appends, so "kept" survives an empty listing.
  hdbc_.GetProcedureNames(wide);
  EXPECT_EQ(wide, TWideStrings{"kept"});
  std::vector<std::string> plain = {"replaced"};
  // The plain form clears its list first.
  hdbc_.GetProcedureNames(plain);
  EXPECT_TRUE(plain.empty());
  // the plain forms of the other listings replace too
  std::vector<std::string> views = {"replaced"};
  hdbc_.GetViewNames(views);
  EXPECT_EQ(views, std::vector<std::string>{"cust_loyalty_v"});
}

TEST_P(CatalogListing, ColumnsRowsetDescribesTheDeclaredTypes) {
  // Rows come in ordinal order; IS_NULLABLE is an integer 0 or 1, and an empty expected default
  // means the default is null.
  TSchemaRowset rows = hdbc_.OpenSchema(TCatalogRowset::Columns, "", "cust_loyalty");
  struct Expected {
    const char* Name;
    int DataType, Precision, Scale, Length, Nullable;
    const char* Default;
  };
  const Expected expected[] = {
      {"loyalty_sid", 131, 19, 0, 0, 0, ""}, {"cust_sid", 131, 19, 0, 0, 0, ""},
      {"card_no", 131, 5, 0, 0, 0, "1"},     {"card_name", 200, 0, 0, 60, 1, "n/a"},
      {"points", 131, 16, 4, 0, 1, ""},      {"issued_date", 135, 0, 0, 0, 1, ""}};
  // i lives outside the loop so that the row count can be checked afterwards.
  size_t i = 0;
  for (; !rows.Eof(); rows.Next(), ++i) {
    // Stops before indexing past expected when rows of another table leak in.
    ASSERT_LT(i, std::size(expected)) << "a column of another table: " << rows.AsString("TABLE_NAME");
    const Expected& e = expected[i];
    SCOPED_TRACE(e.Name);
    EXPECT_EQ(rows.AsString("TABLE_NAME"), "cust_loyalty");
    EXPECT_EQ(rows.AsString("COLUMN_NAME"), e.Name);
    EXPECT_EQ(rows.AsInteger("ORDINAL_POSITION"), static_cast<int>(i + 1));
    EXPECT_EQ(rows.AsInteger("DATA_TYPE"), e.DataType);
    EXPECT_EQ(rows.AsInteger("NUMERIC_PRECISION"), e.Precision);
    EXPECT_EQ(rows.AsInteger("NUMERIC_SCALE"), e.Scale);
    EXPECT_EQ(rows.AsInteger("CHARACTER_MAXIMUM_LENGTH"), e.Length);
    EXPECT_EQ(rows.AsInteger("IS_NULLABLE"), e.Nullable);
    EXPECT_EQ(rows.AsString("COLUMN_DEFAULT"), e.Default);
    EXPECT_EQ(rows.IsNull("COLUMN_DEFAULT"), std::string(e.Default).empty());
  }
  EXPECT_EQ(i, std::size(expected));
}

// "cust%" and "cust_addres_" would match cust_address as LIKE patterns, but both give no rows.
// Name case does not matter, custxaddress keeps its own 2 columns, and an empty name matches
// nothing.
TEST_P(CatalogListing, TableNamesAreNeverPatterns) {
  struct Case {
    const char* Table;
    int Columns;
  };
  const Case cases[] = {{"cust_address", 13}, {"CUST_ADDRESS", 13}, {"custxaddress", 2}, {"cust%", 0},
                        {"cust_addres_", 0}, {"nosuch", 0},       {"", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Table);
    // Both rowset kinds must hold only the named table; only the column count is compared.
    for (TCatalogRowset kind : {TCatalogRowset::Columns, TCatalogRowset::Indexes}) {
      TSchemaRowset rows = hdbc_.OpenSchema(kind, "", c.Table);
      int n = 0;
      std::string other;
      for (; !rows.Eof(); rows.Next(), ++n)
        if (LowerCase(rows.AsString("TABLE_NAME")) != LowerCase(c.Table)) other = rows.AsString("TABLE_NAME");
      EXPECT_EQ(other, "");
      if (kind == TCatalogRowset::Columns) {
        EXPECT_EQ(n, c.Columns);
      }
    }
  }
  // an owner given restricts the columns to that owner's table
  EXPECT_TRUE(hdbc_.OpenSchema(TCatalogRowset::Columns, "RPS", "cust_address").IsEmpty());
  // The main schema, which is empty for ODBC, finds the table.
  EXPECT_FALSE(hdbc_.OpenSchema(TCatalogRowset::Columns, MainSchema(), "cust_address").IsEmpty());
}

// The rowset has one row per index column; the columns of each index are joined in rowset order.
TEST_P(CatalogListing, IndexesRowsetGivesEachIndexWithItsColumnsInOrder) {
  TSchemaRowset rows = hdbc_.OpenSchema(TCatalogRowset::Indexes, "", "cust_loyalty");
  std::map<std::string, std::string> columns, flags;
  for (; !rows.Eof(); rows.Next()) {
    const std::string name = rows.AsString("INDEX_NAME");
    columns[name] += (columns[name].empty() ? "" : ",") + rows.AsString("COLUMN_NAME");
    // Flags are the digits of PRIMARY_KEY, UNIQUE and NULLS, so "110" means a unique primary key
    // without nulls.
    flags[name] = std::to_string(rows.AsInteger("PRIMARY_KEY")) + std::to_string(rows.AsInteger("UNIQUE")) +
                  std::to_string(rows.AsInteger("NULLS"));
  }
  // SQLite names the index of a primary key that is no row id itself
  const std::map<std::string, std::string> expectedColumns = {{"cust_loyalty_name", "card_name"},
                                                              {"cust_loyalty_uk", "cust_sid,card_no"},
                                                              {"sqlite_autoindex_cust_loyalty_1", "loyalty_sid"}};
  // cust_loyalty_uk is unique and not null; cust_loyalty_name is neither unique nor a key and
  // allows nulls.
  const std::map<std::string, std::string> expectedFlags = {
      {"cust_loyalty_name", "001"}, {"cust_loyalty_uk", "010"}, {"sqlite_autoindex_cust_loyalty_1", "110"}};
  EXPECT_EQ(columns, expectedColumns);
  EXPECT_EQ(flags, expectedFlags);
}

TEST_P(CatalogListing, AConnectionThatCannotOpenReportsItWithoutItsPassword) {
  THDBC broken;
  // Each road gets a connection string that cannot open, both carrying the same password.
  broken.SetConnectionString(GetParam() == "ODBC" ? "DRIVER=NoSuchDriver;UID=u;PWD=S3cretPw;"
                                                  : "Provider=SQLite;Data Source=" + dir_.file("none.db") +
                                                        ";Password=S3cretPw;");
  std::vector<std::string> tables;
  try {
    broken.GetTableNames(tables);
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    // Only the absence of the password in the message is checked.
    EXPECT_EQ(std::string(e.what()).find("S3cretPw"), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, CatalogListing, ::testing::Values("SQLite", "ODBC"));

}  // namespace
}  // namespace norvo
