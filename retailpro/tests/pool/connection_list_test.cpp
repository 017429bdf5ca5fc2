// The connection list and its lookup.

#include <gtest/gtest.h>

#include "pool/connection_list.h"
#include "retailpro/database_driver.h"

namespace norvo {
namespace {

using D = TSQLDatabaseDriver;

// Each case starts the three outputs at values a lookup would never produce ("stale" and
// ddPostgreSQL), so the expectations show that a miss resets every output to "" and ddNone rather
// than leaving it as it was.
TEST(ConnectionList, LooksUpNameStringSchemaAndDriver) {
  TdmConnectionList list;
  list.Append("Main", "Provider=SQLite;Data Source=a.db; SchemaName=RPS ;", "ddOracle");
  // "DDMYSQL5" is expected to give ddMySQL5 and "ddOracle" ddOracle, so driver texts match
  // whatever their case; text naming no driver gives ddNone.
  list.Append("Spaced", "Provider=SQLite;SchemaName = RPS;", "DDMYSQL5");
  list.Append("NoSchema", "Provider=SQLite;Data Source=b.db", "none of them");
  // A second "Main" row; the case below still expects the first row's string, so lookup stops at
  // the first match and a repeated name never replaces it.
  list.Append("Main", "Provider=SQLite;Data Source=second.db;", "ddMySQL");
  list.Append("Blank", "SchemaName=;", "");
  struct Case {
    const char* Name;
    bool Found;
    const char* ConnectionString;
    const char* Schema;
    D Driver;
  };
  const Case cases[] = {
      // the first row of the name; blanks around an item go
      {"Main", true, "Provider=SQLite;Data Source=a.db; SchemaName=RPS ;", "RPS", D::ddOracle},
      // blanks around "=" make another key
      {"Spaced", true, "Provider=SQLite;SchemaName = RPS;", "", D::ddMySQL5},
      {"NoSchema", true, "Provider=SQLite;Data Source=b.db", "", D::ddNone},
      {"Blank", true, "SchemaName=;", "", D::ddNone},
      // names compare exactly
      {"main", false, "", "", D::ddNone},
      {"Absent", false, "", "", D::ddNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string connectionString = "stale", schema = "stale";
    D driver = D::ddPostgreSQL;
    EXPECT_EQ(LookupConnection(&list, c.Name, connectionString, schema, driver), c.Found);
    EXPECT_EQ(connectionString, c.ConnectionString);
    EXPECT_EQ(schema, c.Schema);
    EXPECT_EQ(driver, c.Driver);
  }
  std::string connectionString = "stale", schema = "stale";
  D driver = D::ddOracle;
  // A null list is not found and still clears both strings and the driver, as the empty
  // concatenation shows.
  EXPECT_FALSE(LookupConnection(nullptr, "Main", connectionString, schema, driver));
  EXPECT_EQ(connectionString + schema, "");
  EXPECT_EQ(driver, D::ddNone);
}

TEST(ConnectionList, RefusesAValueLongerThanItsFieldRatherThanCutIt) {
  TdmConnectionList list;
  // Thirty characters fit the name, 500 the connection string and twenty the driver; one more name
  // character throws instead of being cut.
  EXPECT_NO_THROW(list.Append(std::string(30, 'n'), std::string(500, 'c'), std::string(20, 'd')));
  EXPECT_THROW(list.Append(std::string(31, 'n'), "", ""), EDatabaseError);
  try {
    list.Append("Long", "Password=Secret;" + std::string(500, 'c'), "");
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    // The error names the field but must not repeat the refused value, which here holds a
    // password.
    EXPECT_NE(e.Message().find("ConnectionString"), std::string::npos);
    EXPECT_EQ(e.Message().find("Secret"), std::string::npos);
  }
  // Only the first Append added a row; the two that threw left the list unchanged.
  EXPECT_EQ(list.RowCount(), 1);
  list.Clear();
  EXPECT_EQ(list.RowCount(), 0);
}

TEST(ConnectionList, TheProcessListIsNoneUntilSet) {
  // This holds only while no earlier test in the process leaves a list set, which is why
  // DBInfoTest's TearDown clears it.
  EXPECT_EQ(dmConnectionList(), nullptr);
  auto list = std::make_shared<TdmConnectionList>();
  SetdmConnectionList(list);
  EXPECT_EQ(dmConnectionList(), list);
  SetdmConnectionList(nullptr);
  EXPECT_EQ(dmConnectionList(), nullptr);
}

}  // namespace
}  // namespace norvo
