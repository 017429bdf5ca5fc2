// The schema model on the demo database through both drivers.

#include <gtest/gtest.h>

#include <algorithm>

#include "catalog/ado_schema.h"
#include "support/catalog_test_support.h"
#include "testsupport/log_capture.h"

namespace norvo {
namespace {

using testing::TempDir;

// Each test copies the demo database into its own temporary directory, connects to it through the
// driver named by the test parameter, and binds schema_ to that connection by raw pointer. hdbc_
// is held in a unique_ptr so that a test can destroy the connection while the schema still points
// at it.
class SchemaModel : public ::testing::TestWithParam<std::string> {
 protected:
  // The database file has to exist first because its path goes into the connection string, and the
  // schema is bound only once that string is set.
  void SetUp() override {
    file_ = testing::CatalogDemoDatabase(dir_);
    hdbc_ = std::make_unique<THDBC>();
    hdbc_->SetConnectionString(testing::RoadConnectionString(GetParam(), file_));
    schema_.SetHDBC(hdbc_.get());
  }
  // Returns the position of name, or -1 when it is absent, so a test can assert both presence and
  // absence of a name.
  int IndexOf(const std::vector<std::string>& names, const std::string& name) {
    const auto it = std::find(names.begin(), names.end(), name);
    return it == names.end() ? -1 : static_cast<int>(it - names.begin());
  }

  // Members are destroyed in reverse order: schema_ goes first, then the connection, and the
  // temporary directory holding the file goes last.
  TempDir dir_;
  std::string file_;
  std::unique_ptr<THDBC> hdbc_;
  TADOSchema schema_;
};

// The first Tablenames call loads the lists. Table names come back upper-cased, so the lower-case
// spelling is absent, while the view keeps its declared lower case; AllowEmpty is on by default.
TEST_P(SchemaModel, LoadsNamesOnFirstUseTablesUpperCasedViewsAsTheyAre) {
  EXPECT_TRUE(schema_.AllowEmpty());
  const std::vector<std::string> tables = schema_.Tablenames();
  EXPECT_GE(IndexOf(tables, "CUST_LOYALTY"), 0);
  EXPECT_GE(IndexOf(tables, "CUSTXADDRESS"), 0);
  EXPECT_EQ(IndexOf(tables, "cust_loyalty"), -1);
  EXPECT_EQ(schema_.TableCount(), static_cast<int>(tables.size()));
  EXPECT_EQ(schema_.Viewnames(), std::vector<std::string>{"cust_loyalty_v"});
  EXPECT_EQ(schema_.ViewCount(), 1);
  EXPECT_EQ(schema_.SysTableCount(), 0);  // system tables are never asked for
  EXPECT_EQ(schema_.ProcCount(), 0);
  // An out-of-range procedure position gives nullptr here, whereas an out-of-range table position
  // throws, as LookupsAndTheirErrors shows.
  EXPECT_EQ(schema_.GetProc(0), nullptr);
}

TEST_P(SchemaModel, ATableOrViewIsFoundByPositionOnAFreshSchema) {
  // the names are read first, so a first access by position needs no earlier name access
  const auto view = schema_.GetView(0);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->TableName(), "cust_loyalty_v");
  // A second schema on the same connection makes GetTable(0) the very first access, with no name
  // call before it.
  TADOSchema fresh;
  fresh.SetHDBC(hdbc_.get());
  const auto table = fresh.GetTable(0);
  ASSERT_NE(table, nullptr);
  // Position 0 refers to the first entry of the name list, so both orders agree.
  EXPECT_EQ(table->TableName(), fresh.Tablenames()[0]);
  EXPECT_GT(table->ColumnCount(), 0);
}

// The lookup ignores case and stores the upper-cased name. Asking again with another spelling and
// another second argument returns the same pointer, so the table is loaded only once.
TEST_P(SchemaModel, LoadsATableWithItsColumnsAndIndexes) {
  const auto table = schema_.TableByName("cust_Loyalty", "");
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->TableName(), "CUST_LOYALTY");
  EXPECT_EQ(schema_.TableByName("CUST_LOYALTY", "anyone"), table);  // loaded once
  EXPECT_EQ(table->ColumnNames(),
            (std::vector<std::string>{"loyalty_sid", "cust_sid", "card_no", "card_name", "points", "issued_date"}));
  // Type codes are checked together with their names: 131 numeric, 200 varchar, 135 dbtimestamp.
  // Precision and Scale are 0 for non-numeric columns, Length is 0 for non-character columns, and
  // "" means no default.
  struct Expected {
    const char* Name;
    int DataType;
    const char* TypeName;
    int Precision, Scale, Length;
    bool Nullable;
    const char* Default;
  };
  // cust_sid is left out of this table, so only its presence in ColumnNames is checked.
  const Expected expected[] = {{"loyalty_sid", 131, "numeric", 19, 0, 0, false, ""},
                               {"card_no", 131, "numeric", 5, 0, 0, false, "1"},
                               {"card_name", 200, "varchar", 0, 0, 60, true, "n/a"},
                               {"points", 131, "numeric", 16, 4, 0, true, ""},
                               {"issued_date", 135, "dbtimestamp", 0, 0, 0, true, ""}};
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.Name);
    const TCustomSchemaColumn* c = table->ColumnByName(e.Name);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->ColumnName(), e.Name);
    EXPECT_EQ(c->Datatype(), e.DataType);
    EXPECT_EQ(c->DatatypeName(), e.TypeName);
    EXPECT_EQ(c->Precision(), e.Precision);
    EXPECT_EQ(c->Scale(), e.Scale);
    EXPECT_EQ(c->CharLength(), e.Length);
    EXPECT_EQ(c->Nullable(), e.Nullable);
    EXPECT_EQ(c->DefaultValue(), e.Default);
  }
  // Three indexes exist: the primary key, cust_loyalty_uk and a third one not inspected here.
  ASSERT_EQ(table->IndexCount(), 3);
  const TCustomSchemaIndex* pk = nullptr;
  const TCustomSchemaIndex* uk = nullptr;
  // Indexes are found by flag and by name rather than by position, so their order is not asserted.
  for (int i = 0; i < table->IndexCount(); ++i) {
    const TCustomSchemaIndex* index = table->GetIndex(i);
    if (index->PrimaryKey()) pk = index;
    if (index->IndexName() == "cust_loyalty_uk") uk = index;
  }
  ASSERT_NE(pk, nullptr);
  EXPECT_TRUE(pk->Unique());
  EXPECT_FALSE(pk->NullsAllowed());
  // The unique key's columns come back in declared order: cust_sid, then card_no.
  ASSERT_EQ(pk->ColumnCount(), 1);
  EXPECT_EQ(pk->GetColumn(0), "loyalty_sid");
  ASSERT_NE(uk, nullptr);
  EXPECT_TRUE(uk->Unique());
  EXPECT_FALSE(uk->PrimaryKey());
  ASSERT_EQ(uk->ColumnCount(), 2);
  EXPECT_EQ(uk->GetColumn(0), "cust_sid");
  EXPECT_EQ(uk->GetColumn(1), "card_no");
  // The table lacks the audit columns that StandardStructure requires.
  EXPECT_FALSE(table->StandardStructure());

  // the table whose name differs only at "_" keeps its own columns
  const auto address = schema_.TableByName("CUST_ADDRESS", "");
  ASSERT_NE(address, nullptr);
  // As a LIKE pattern, "_" would also match the "X" of CUSTXADDRESS. Thirteen columns and no x_sid
  // column show that the other table's columns were not merged in.
  EXPECT_EQ(address->ColumnCount(), 13);
  EXPECT_EQ(address->ColumnByName("x_sid"), nullptr);
}

// An unknown name gives nullptr, while a bad position throws. Table errors arrive wrapped in
// ESchemaColumnsException with a prefixed message; a view's error arrives as a bare
// ESchemaException. System tables were never listed, so position 0 is already out of range.
TEST_P(SchemaModel, LookupsAndTheirErrors) {
  EXPECT_EQ(schema_.TableByName("NOSUCH", ""), nullptr);
  const int tables = schema_.TableCount();
  try {
    schema_.GetTable(tables);
    FAIL() << "no error";
  } catch (const ESchemaColumnsException& e) {
    EXPECT_EQ(e.Message(), "ESchemaException exception while building columns list: Unknown table");
  }
  EXPECT_THROW(schema_.GetSysTable(0), ESchemaColumnsException);
  try {
    schema_.GetView(schema_.ViewCount());
    FAIL() << "no error";
  } catch (const ESchemaColumnsException&) {
    FAIL() << "a view's error is not wrapped";
  } catch (const ESchemaException& e) {
    EXPECT_EQ(e.Message(), "Unknown table");
  }
  // Capture starts here, so the lines searched below come from the two view lookups.
  testing::LogCapture log("SchemaModel");
  const auto view = schema_.ViewByName("CUST_LOYALTY_V", "");
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->ColumnCount(), 2);
  EXPECT_EQ(schema_.ViewByName("nosuch", ""), nullptr);
  const std::string text = log.Text();
  // Each line is searched anywhere in the captured text; order is not checked, but leading spaces
  // are part of the match.
  for (const char* line : {"Looking up \"CUST_LOYALTY_V\"", "Index determined, requesting object", "Found.",
                           "Checking lists", "Getting view from list", "Name was not in list", "Not found.",
                           "     Retrieving columns from ADO", "     Columns retrieved, building list...",
                           "          \"card_name\"", "     Indices retrieved, adding to table definition...",
                           "\"cust_loyalty_v\" in schema \"\" is NIL; loading..."})
    EXPECT_NE(text.find(line), std::string::npos) << line;
}

// The table's name is read first, then the table is dropped, so its position stays valid while its
// load fails.
TEST_P(SchemaModel, ATableThatFailsToLoadIsTriedAgainAtItsNextAccess) {
  schema_.SetAllowEmpty(false);
  const int at = IndexOf(schema_.Tablenames(), "CUSTXADDRESS");
  ASSERT_GE(at, 0);
  testing::ExecOnFile(file_, "drop table custxaddress");
  const std::string expected =
      "ESchemaException exception while building columns list: Can't access table \"CUSTXADDRESS\" information";
  // Both attempts raise the same error, so a failed load is not remembered as loaded or as empty.
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      schema_.GetTable(at);
      FAIL() << "no error";
    } catch (const ESchemaColumnsException& e) {
      EXPECT_EQ(e.Message(), expected);
    }
  }
  // After the table is recreated with one column, the same position loads it.
  testing::ExecOnFile(file_, "create table custxaddress (x_sid NUMBER(19,0))");
  const auto table = schema_.GetTable(at);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->ColumnCount(), 1);
}

TEST_P(SchemaModel, AConnectionDestroyedUnderTheSchemaLeavesItWithoutOne) {
  const auto table = schema_.TableByName("CUST_LOYALTY", "");
  ASSERT_NE(table, nullptr);
  // Destroying the connection clears the schema's pointer instead of leaving it dangling.
  hdbc_.reset();
  EXPECT_EQ(schema_.HDBC(), nullptr);
  // what was loaded stays readable
  EXPECT_EQ(table->ColumnCount(), 6);
  EXPECT_EQ(schema_.TableByName("CUST_LOYALTY", ""), table);
  // what must be read from the catalog is refused
  const int other = IndexOf(schema_.Tablenames(), "CUSTXADDRESS");
  try {
    schema_.GetTable(other);
    FAIL() << "no error";
  } catch (const ESchemaColumnsException& e) {
    EXPECT_EQ(e.Message(), "ESchemaException exception while building columns list: Schema is NIL");
  }
  // Refresh drops the cached names, so even a count needs the catalog and fails with the bare
  // message.
  schema_.Refresh();
  try {
    schema_.TableCount();
    FAIL() << "no error";
  } catch (const ESchemaException& e) {
    EXPECT_EQ(e.Message(), "Schema is NIL");
  }
}

TEST_P(SchemaModel, AppliesItsSchemaName) {
  // The name is trimmed and upper-cased. No RPS schema exists, so it lists no tables.
  TADOSchema other(" rps ");
  EXPECT_EQ(other.SchemaName(), "RPS");
  other.SetHDBC(hdbc_.get());
  EXPECT_EQ(other.TableCount(), 0);
  if (GetParam() == "SQLite") {
    // a table of the same name in another schema, found first in SQLite's search order
    hdbc_->Execute("create temp table cust_loyalty (other VARCHAR2(1))");
    TADOSchema main("main");
    main.SetHDBC(hdbc_.get());
    // The temp table is the one extra entry in the unnamed schema.
    EXPECT_EQ(main.TableCount() + 1, schema_.TableCount());  // the schema without a name lists both
    const auto table = main.TableByName("CUST_LOYALTY", "");
    ASSERT_NE(table, nullptr);
    // Six columns and three indexes are those of main's table, not the single-column temp table.
    EXPECT_EQ(table->ColumnCount(), 6);
    EXPECT_EQ(table->IndexCount(), 3);
    TADOSchema temp("temp");
    temp.SetHDBC(hdbc_.get());
    const auto other = temp.TableByName("CUST_LOYALTY", "");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->ColumnNames(), std::vector<std::string>{"other"});
    EXPECT_EQ(other->IndexCount(), 0);
  }
}

TEST_P(SchemaModel, ASchemaWithoutTablesAsksTheCatalogAgainAtEveryAccess) {
  // A fresh database holding only a view.
  const std::string empty = dir_.file("empty.db");
  testing::ExecOnFile(empty, "create view only_a_view as select 1 as one");
  THDBC hdbc;
  hdbc.SetConnectionString(testing::RoadConnectionString(GetParam(), empty));
  TADOSchema schema;
  schema.SetHDBC(&hdbc);
  EXPECT_EQ(schema.TableCount(), 0);
  EXPECT_EQ(schema.ViewCount(), 1);
  testing::ExecOnFile(empty, "create table late_table (a VARCHAR2(5))");
  // The empty table list was read again, so the new table appears.
  EXPECT_EQ(schema.Tablenames(), std::vector<std::string>{"LATE_TABLE"});
  const auto table = schema.GetTable(0);  // the object lists follow the names read again
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->ColumnCount(), 1);
  // once it has tables it keeps them until a refresh
  testing::ExecOnFile(empty, "create table later_table (a VARCHAR2(5))");
  // The count stays at 1 until Refresh reads the catalog again.
  EXPECT_EQ(schema.TableCount(), 1);
  schema.Refresh();
  EXPECT_EQ(schema.TableCount(), 2);
}

// With no connection set, both name and object access raise "Schema is NIL".
TEST(SchemaModelWithoutConnection, RaisesSchemaIsNil) {
  TADOSchema schema;
  EXPECT_EQ(schema.HDBC(), nullptr);
  try {
    schema.Tablenames();
    FAIL() << "no error";
  } catch (const ESchemaException& e) {
    EXPECT_EQ(e.Message(), "Schema is NIL");
  }
  EXPECT_THROW(schema.GetView(0), ESchemaException);
}

// Every TEST_P runs twice, once with each driver name as GetParam().
INSTANTIATE_TEST_SUITE_P(Roads, SchemaModel, ::testing::Values("SQLite", "ODBC"));

}  // namespace
}  // namespace norvo
