/*
 * Tests TNorvoConnection and TNorvoDataset on the SQLite demo database: field names and types,
 * reading nulls and numbers, cursor movement, errors, timeouts and changed-row counts. The
 * NorvoDatasetOnDemo fixture builds a fresh demo file for each test and opens a connection on it,
 * so a test that changes rows does not affect the others. A dataset takes its connection in the
 * constructor, gets its statement through SetSQL and its parameters through ParamByName, and is
 * then read with Open or run with ExecSQL. The last tests work on connection strings alone:
 * password masking, and turning an OLE DB Oracle string into an ODBC one.
 */
#include "retailpro/norvo_connection.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>

#include "support/db_test_support.h"
#include "foundation/date_time.h"
#include "retailpro/demo_database.h"
#include "testsupport/comma_locale.h"

namespace norvo {
namespace {

using testing::MakeDemoDatabase;
using testing::TempDir;

class NorvoDatasetOnDemo : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = MakeDemoDatabase(dir_);
    // The Provider=SQLite form selects the embedded driver; the ODBC tests use the DRIVER= form
    // instead.
    connection_.SetConnectionString("Provider=SQLite;Data Source=" + path_ + ";");
    connection_.Open();
  }
  TempDir dir_;
  std::string path_;
  // Declared after dir_, so it is destroyed before the temporary folder.
  TNorvoConnection connection_;
};

TEST_F(NorvoDatasetOnDemo, FieldTypesFollowTheDeclaredOracleTypes) {
  TNorvoDataset q(&connection_);
  // Mixes plain columns, to_char, nvl, a scalar subquery and a left join, so that each route to a
  // field type is covered.
  q.SetSQL(
      "select to_char(isbs.item_sid), isbs.sbs_no, isbs.cost, isbs.item_no, isbs.modified_date, isbs.alu, "
      "invn.upc, isbs.active, (select count(*) from store) stores, nvl(isbs.alu, 'x') alu2 "
      "from Inventory invn left join invn_sbs isbs on isbs.item_sid=invn.item_sid where isbs.item_sid = " +
      std::to_string(kSeedItemMarkup));
  q.Open();
  ASSERT_FALSE(q.Eof());
  struct Expect {
    const char* Name;
    TFieldType Type;
  };
  // names come back in upper case, as Oracle gives them
  const Expect expected[] = {{"TO_CHAR(ISBS.ITEM_SID)", ftString}, {"SBS_NO", ftInteger}, {"COST", ftBCD},
                             {"ITEM_NO", ftBCD},                   {"MODIFIED_DATE", ftDateTime},
                             {"ALU", ftString},                    {"UPC", ftBCD},     {"ACTIVE", ftInteger},
                             {"STORES", ftFMTBcd},                 {"ALU2", ftString}};
  // An expression like count(*) reads as ftFMTBcd, while to_char and nvl over text read as
  // ftString.
  ASSERT_EQ(q.FieldCount(), 10);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(q.Fields(i).FieldName(), expected[i].Name);
    EXPECT_EQ(q.Fields(i).DataType(), expected[i].Type) << expected[i].Name;
  }
  EXPECT_EQ(q.Fields(0).AsString(), std::to_string(kSeedItemMarkup));
  // The to_char result is text carried in an OLE string variant, even though it holds an item
  // number.
  EXPECT_EQ(q.Fields(0).Value().VarType(), varOleStr);
  EXPECT_DOUBLE_EQ(q.Fields(2).AsFloat(), 12.3456);
  EXPECT_EQ(q.Fields(2).Value().VarType(), varDecimal);
  // With 12 and 2 as the last arguments, 12.3456 becomes "12.35", right-aligned in 12 characters
  // behind seven blanks.
  EXPECT_EQ(VariantToString(q.Fields(2).Value(), false, 12, 2), "       12.35");
  EXPECT_EQ(q.Fields(1).Value().VarType(), varInteger);
  EXPECT_EQ(q.Fields(1).AsInteger(), 1);
  // The variant renders as ISO text in UTC, while AsString gives month/day/year and time.
  EXPECT_EQ(VariantToString(q.Fields(4).Value()), "2024-02-12T11:00:00Z");
  EXPECT_EQ(q.Fields(4).AsString(), "02/12/2024 11:00:00");
  EXPECT_EQ(q.FieldByName("stores").AsInteger(), 5);
  // The date field reports Size 0 and the ALU text field reports 20.
  EXPECT_EQ(q.Fields(4).Size(), 0);
  EXPECT_EQ(q.Fields(5).Size(), 20);
}

TEST_F(NorvoDatasetOnDemo, QuotedNamesKeepTheirCase) {
  struct Case {
    const char* Column;  // as the statement writes it
    const char* Name;    // as Oracle names it
  };
  const Case cases[] = {
      {"store_no \"Store No\"", "Store No"},
      {"store_name as name", "NAME"},
      {"sbs_no \"SBS\"", "SBS"},
      // A doubled quote inside a quoted name stands for one.
      {"store_no \"a \"\"q\"\" b\"", "a \"q\" b"},
      {"store_no \"\"\"x\"\"\"", "\"x\""},
      // Only a quoted name keeps its case: not a text that a longer quoted name, a literal or a
      // comment holds between quotes.
      {"store_no q", "Q"},
      {"'say \"hi\"' hi", "HI"},
      {"store_no sn /* \"sn\" */", "SN"},
  };
  std::string columns;
  // Joins all cases into one select list, so field i answers cases[i].
  for (const Case& c : cases) columns += std::string(columns.empty() ? "" : ", ") + c.Column;
  TNorvoDataset q(&connection_);
  q.SetSQL("select " + columns + " from store");
  q.Open();
  ASSERT_EQ(q.FieldCount(), static_cast<int>(std::size(cases)));
  for (int i = 0; i < q.FieldCount(); ++i) EXPECT_EQ(q.Fields(i).FieldName(), cases[i].Name) << cases[i].Column;
}

TEST_F(NorvoDatasetOnDemo, NullsReadAsEmptyTextZeroAndNull) {
  TNorvoDataset q(&connection_);
  q.SetSQL("select isbs.cost, isbs.alu, isbs.description1 from invn_sbs isbs where isbs.item_sid = :sid");
  // ParamByName is looked up as "SID" while the statement writes ":sid", so parameter names match
  // without regard to case.
  q.ParamByName("SID").SetInteger(kSeedItemNulls);
  q.Open();
  ASSERT_FALSE(q.Eof());
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(q.Fields(i).IsNull());
    EXPECT_TRUE(q.Fields(i).Value().IsNull());
    EXPECT_EQ(q.Fields(i).AsString(), "");
  }
  // A null numeric field reads as 0.0 through AsFloat instead of throwing.
  EXPECT_EQ(q.Fields(0).AsFloat(), 0.0);
  q.Next();
  EXPECT_TRUE(q.Eof());
}

// A program that takes the user's locale (a decimal comma) reads and writes numbers as before.
TEST_F(NorvoDatasetOnDemo, NumbersDoNotFollowTheCLocale) {
  // The strtod check below proves the comma locale took effect before the dataset is used.
  testing::CommaLocale comma;
  ASSERT_TRUE(comma.active());
  ASSERT_EQ(std::strtod("1.5", nullptr), 1.0);  // the C library now stops at the point
  TNorvoDataset q(&connection_);
  // The blanks around ' 2.5 ' must still parse as 2.5, and 0.00000015 shows that small values
  // print in exponent form.
  q.SetSQL("select ' 2.5 ' as t, 0.25 as f, 0.00000015 as tiny, isbs.cost from invn_sbs isbs where isbs.item_sid = :sid");
  q.ParamByName("sid").SetInteger(kSeedItemMarkup);
  q.Open();
  ASSERT_FALSE(q.Eof());
  EXPECT_EQ(q.FieldByName("T").AsFloat(), 2.5);
  EXPECT_EQ(q.FieldByName("F").AsString(), "0.25");
  EXPECT_EQ(VariantToString(q.FieldByName("F").Value()), "0.25");
  EXPECT_EQ(q.FieldByName("TINY").AsString(), "1.5e-07");
  EXPECT_EQ(q.FieldByName("COST").AsString(), "12.3456");
  EXPECT_EQ(q.FieldByName("COST").AsFloat(), 12.3456);
}

TEST_F(NorvoDatasetOnDemo, ReadsForwardToEofAndKeepsTheLastRow) {
  TNorvoDataset q(&connection_);
  // A forward-only server-side cursor reads each row once, and after Eof the fields still show the
  // last row, store 2.
  q.SetCursorType(ctOpenForwardOnly);
  q.SetCursorLocation(clUseServer);
  q.SetSQL("select store_no, store_name from store where sbs_no = :sbs and active = 1 order by store_no");
  q.ParamByName("sbs").SetInteger(1);
  q.Open();
  std::vector<std::string> names;
  while (!q.Eof()) {
    names.push_back(q.FieldByName("store_name").AsString());
    q.Next();
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Main Street", "Harbor Mall"}));
  EXPECT_EQ(q.FieldByName("STORE_NO").AsInteger(), 2);
  q.Close();
  EXPECT_FALSE(q.Active());
  // an empty result: Eof at once, fields null
  q.ParamByName("sbs").SetInteger(99);
  q.Open();
  EXPECT_TRUE(q.Eof());
  EXPECT_TRUE(q.IsEmpty());
  EXPECT_TRUE(q.FieldByName("store_no").IsNull());
}

TEST_F(NorvoDatasetOnDemo, LikeIsCaseSensitiveAsInOracle) {
  TNorvoDataset q(&connection_);
  // 'main%' misses 'Main Street' because of case alone, and the next SetSQL and Open run without
  // an explicit Close.
  q.SetSQL("select count(*) n from store where store_name like 'main%'");
  q.Open();
  EXPECT_EQ(q.Fields(0).AsInteger(), 0);
  q.SetSQL("select count(*) n from store where store_name like 'Main%'");
  q.Open();
  EXPECT_EQ(q.Fields(0).AsInteger(), 1);
}

TEST_F(NorvoDatasetOnDemo, ErrorsAreDatabaseErrors) {
  TNorvoDataset q(&connection_);
  q.SetSQL("select no_such_column from store");
  // A bad column throws on Open and leaves the dataset inactive; unknown parameter and field names
  // throw at lookup.
  EXPECT_THROW(q.Open(), EDatabaseError);
  EXPECT_FALSE(q.Active());
  q.SetSQL("select * from store where sbs_no = :sbs");
  EXPECT_THROW(q.ParamByName("other"), EDatabaseError);
  q.Open();  // an unset parameter is null: no rows
  EXPECT_TRUE(q.Eof());
  EXPECT_THROW(q.FieldByName("nope"), EDatabaseError);
  TNorvoDataset unattached;
  unattached.SetSQL("select 1");
  // A dataset without a connection cannot open.
  EXPECT_THROW(unattached.Open(), EDatabaseError);
}

TEST_F(NorvoDatasetOnDemo, ClosingTheConnectionClosesItsDatasets) {
  TNorvoDataset q(&connection_);
  q.SetSQL("select * from store");
  q.Open();
  ASSERT_TRUE(q.Active());
  // Closing the connection also deactivates and detaches its datasets, so Connection() returns
  // null afterwards.
  connection_.Close();
  EXPECT_FALSE(q.Active());
  EXPECT_EQ(q.Connection(), nullptr);
  EXPECT_FALSE(connection_.Connected());
}

TEST_F(NorvoDatasetOnDemo, RunawayStatementFailsAtItsTimeout) {
  connection_.SetCommandTimeout(1);
  TNorvoDataset q(&connection_);
  // The recursive query has no end condition, so only the command timeout of 1 stops it, with
  // "timed out" in the message.
  q.SetSQL("with recursive n(i) as (select 1 union all select i + 1 from n) select count(*) from n");
  try {
    q.Open();
    FAIL() << "the statement should have been interrupted";
  } catch (const EDatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("timed out"), std::string::npos) << e.what();
  }
}

TEST_F(NorvoDatasetOnDemo, ExecSQLCountsChangedRows) {
  TNorvoDataset q(&connection_);
  q.SetSQL("update store set store_name = store_name || '!' where sbs_no = :s");
  q.ParamByName("s").SetValue(Variant::FromInteger(1));
  q.ExecSQL();
  // Counts all 3 stores of sbs 1; Execute on the connection returns its own count, 2 for sbs 2.
  EXPECT_EQ(q.RowsAffected(), 3);
  EXPECT_EQ(connection_.Execute("delete from store where sbs_no = 2"), 2);
}

TEST(NorvoConnection, MissingDatabaseFileFailsToOpen) {
  TempDir dir;
  TNorvoConnection c;
  c.SetConnectionString("Provider=SQLite;Data Source=" + dir.file("absent.db") + ";");
  EXPECT_THROW(c.Open(), EDatabaseError);
  EXPECT_FALSE(c.Connected());
  // An unknown provider with a password in the string: the error message must not repeat that
  // password.
  c.SetConnectionString("Provider=Nonsense;Password=k48m2q");
  try {
    c.Open();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(std::string(e.what()).find("k48m2q"), std::string::npos);
  }
}

TEST(NorvoConnection, MasksPasswords) {
  const auto masked = [](const std::string& AConnectionString) {
    TNorvoConnection c;
    c.SetConnectionString(AConnectionString);
    return c.MaskedConnectionString();
  };
  // Whatever its length, the value is replaced by eight asterisks.
  EXPECT_EQ(masked("Provider=OraOLEDB.Oracle;Data Source=(X=1);;User Id=custom;Password=k48m2q;"),
            "Provider=OraOLEDB.Oracle;Data Source=(X=1);;User Id=custom;Password=********;");
  // A braced ODBC value is replaced whole, including the doubled "}}" inside and the closing
  // brace, so "{a;b}}c}" becomes "********".
  EXPECT_EQ(masked("DRIVER={X};UID=u;PWD={a;b}}c};DBQ=y"), "DRIVER={X};UID=u;PWD=********;DBQ=y");
  // The keyword matches without regard to case, and a value at the end needs no ";".
  EXPECT_EQ(masked("pwd=secret"), "pwd=********");
}

TEST(NorvoConnection, OracleKeywordsBecomeODBCKeywords) {
  const std::string ado =
      "Provider=OraOLEDB.Oracle;Data Source=(DESCRIPTION=(ADDRESS_LIST=(ADDRESS= (PROTOCOL=TCP)(HOST=db1)(PORT = "
      "1521)))(CONNECT_DATA=(SERVICE_NAME=RPROODS)));;User Id=custom;Password=k48m2q;";
  // Data Source becomes a braced DBQ, User Id becomes UID and Password becomes PWD; FBS=262144
  // follows, and the extra attributes are appended as given with a closing ";".
  EXPECT_EQ(OracleToODBCConnectionString(ado, "Oracle 21 ODBC driver", "Database=/tmp/x.db"),
            "DRIVER={Oracle 21 ODBC driver};DBQ={(DESCRIPTION=(ADDRESS_LIST=(ADDRESS= (PROTOCOL=TCP)(HOST=db1)(PORT = "
            "1521)))(CONNECT_DATA=(SERVICE_NAME=RPROODS)))};UID=custom;PWD=k48m2q;FBS=262144;Database=/tmp/x.db;");
  // a password with the characters ODBC gives a meaning is braced
  EXPECT_NE(OracleToODBCConnectionString("Password=a b=c", "D", "").find("PWD={a b=c};"), std::string::npos);
  // A closing brace inside the password is doubled within the braces, so "x}y" becomes "{x}}y}".
  EXPECT_NE(OracleToODBCConnectionString("Password=x}y", "D", "").find("PWD={x}}y};"), std::string::npos);
}

}  // namespace
}  // namespace norvo
