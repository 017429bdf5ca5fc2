// Driver profiles of connections and the schema they load.

#include <gtest/gtest.h>

#include "catalog/schema_pool.h"
#include "pool/connection_list.h"
#include "pool/pooled_connection.h"
#include "support/catalog_test_support.h"

namespace norvo {
namespace {

using D = TSQLDatabaseDriver;

// The profile's settings in one text, so that a table can say what each driver changes.
std::string Profile(const TDBInfo& i) {
  auto b = [](bool v) { return v ? "1" : "0"; };
  // Labels and 0/1 flags in a fixed order, followed by the numeric settings and the date-time
  // format; for example, ddNone starts "sle0 bde1". A change of order or label here means
  // rewriting every expected string in EachDriverHasItsProfile.
  return std::string("sle") + b(i.SingleLineExecution) + " bde" + b(i.UseBDESyntax) + " pwd" + b(i.UsePassword) +
         " lock" + b(i.SupportsLocking) + " async" + b(i.SupportsAsync) + " tx" + b(i.SupportsTransactions) +
         " limit" + b(i.SupportsRowLimit) + " cache" + b(i.MustCache) + " uni" + b(i.IsUnidirectional) + " blob" +
         b(i.BlobMemos) + " upper" + b(i.UppercaseUsername) + " prepend" + b(i.PrependTableNameToIndexName) +
         " ansi" + b(i.PrefersANSIJoins) + " hex" + b(i.ReturnsClobsAsHex) + " cur" +
         std::to_string(i.BrowsingCursor) + std::to_string(i.EditingCursor) + " conc" +
         std::to_string(i.BrowsingConcurrency) + std::to_string(i.EditingConcurrency) + " lib" +
         std::to_string(i.UseCursorLib) + " count" + std::to_string(static_cast<int>(i.SupportsCount)) + " id" +
         std::to_string(i.IdentifierDatatype) + " rv" + std::to_string(i.RowVerDatatype) + " " + i.DBDateTimeFormat;
}

class DBInfoTest : public ::testing::Test {
 protected:
  // TDBInfo resolves its connection name against the process-wide list, so each test installs an
  // empty one of its own; TearDown sets it back to null for the tests that expect none.
  void SetUp() override {
    list_ = std::make_shared<TdmConnectionList>();
    SetdmConnectionList(list_);
  }
  void TearDown() override { SetdmConnectionList(nullptr); }
  std::shared_ptr<TdmConnectionList> list_;
};

TEST_F(DBInfoTest, EachDriverHasItsProfile) {
  // The tail shared by ddNone and ddPostgreSQL; the other drivers spell out their own cursor,
  // concurrency, count, identifier and row-version numbers and date format.
  const std::string base = " cur11 conc00 lib2 count0 id3 rv3 yyyy-mm-dd hh:nn:ss";
  struct Case {
    D Driver;
    const char* Listed;  // the driver's text in the connection list
    std::string Profile;
  };
  const Case cases[] = {
      {D::ddNone, "", "sle0 bde1 pwd1 lock1 async1 tx1 limit1 cache0 uni0 blob0 upper0 prepend0 ansi0 hex0" + base},
      {D::ddPostgreSQL, "ddPostgreSQL",
       "sle0 bde0 pwd1 lock1 async1 tx1 limit1 cache0 uni0 blob0 upper0 prepend0 ansi0 hex0" + base},
      {D::ddMSSQL7, "ddMSSQL7",
       "sle0 bde0 pwd1 lock1 async1 tx1 limit1 cache0 uni0 blob0 upper0 prepend0 ansi0 hex0"
       " cur11 conc00 lib2 count0 id11 rv12 yyyy-mm-dd hh:nn:ss"},
      {D::ddMySQL, "ddmysql",
       "sle1 bde0 pwd1 lock0 async0 tx1 limit1 cache1 uni1 blob1 upper0 prepend0 ansi1 hex0"
       " cur01 conc11 lib0 count2 id3 rv3 yyyy-mm-dd hh:nn:ss"},
      {D::ddMySQL5, "DDMYSQL5",
       "sle1 bde0 pwd1 lock0 async0 tx1 limit1 cache1 uni1 blob1 upper0 prepend0 ansi1 hex1"
       " cur01 conc11 lib0 count2 id3 rv3 yyyy-mm-dd hh:nn:ss"},
      {D::ddMSAccess, "ddMSAccess",
       "sle1 bde0 pwd1 lock1 async0 tx0 limit1 cache0 uni0 blob0 upper0 prepend0 ansi0 hex0"
       " cur11 conc11 lib2 count1 id3 rv3 yyyy-mm-dd hh:nn:ss"},
      {D::ddOracle, "ddOracle",
       "sle1 bde0 pwd1 lock1 async0 tx1 limit0 cache1 uni1 blob1 upper1 prepend1 ansi1 hex0"
       " cur01 conc33 lib2 count0 id3 rv3 dd-mmm-yyyy hh:nn:ss.00000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Listed);
    // The row is named "Conn" plus the driver text ("Conn" alone for ddNone), so the TDBInfo built
    // with ddNone below takes its driver only from the list.
    const std::string name = std::string("Conn") + c.Listed;
    list_->Append(name, "Provider=SQLite;", c.Listed);
    TDBInfo info(name, D::ddNone, "");
    EXPECT_EQ(info.DatabaseDriver(), c.Driver);
    EXPECT_EQ(Profile(info), c.Profile);
  }
  // An empty name matches no row, so these are the settings of a profile with nothing listed.
  TDBInfo defaults("", D::ddNone, "");
  EXPECT_EQ(defaults.IsolationLevel, 2);
  EXPECT_TRUE(defaults.UseCachedSchema);
  EXPECT_EQ(defaults.Schema, nullptr);
  EXPECT_EQ(defaults.BrevikUsername + defaults.BrevikPassword, "");
}

TEST_F(DBInfoTest, TheConnectionListDecidesDriverAndOwner) {
  list_->Append("Retail", "Provider=SQLite;SchemaName=RPS;", "ddOracle");
  // the driver given is applied first, then the listed one on top of it
  TDBInfo listed("Retail", D::ddMySQL5, "OWNER");
  EXPECT_EQ(listed.DatabaseDriver(), D::ddOracle);
  EXPECT_TRUE(listed.ReturnsClobsAsHex);
  EXPECT_EQ(listed.DBOwner(), "OWNER");
  // The name is not listed, so the driver ends as ddNone with ddNone's UseBDESyntax, while
  // DBDateFormat keeps the "dd-mmm-yyyy" set by the ddOracle given.
  TDBInfo unlisted("Unknown", D::ddOracle, "");
  EXPECT_EQ(unlisted.DatabaseDriver(), D::ddNone);
  EXPECT_TRUE(unlisted.UseBDESyntax);
  EXPECT_EQ(unlisted.DBDateFormat, "dd-mmm-yyyy");  // settings stay on top of each other
  // Setting the name rereads the list: driver and owner now come from the Retail row, since no
  // owner was given to this object.
  unlisted.SetConnectionName("Retail");
  EXPECT_EQ(unlisted.DBOwner(), "RPS");
  EXPECT_EQ(unlisted.DatabaseDriver(), D::ddOracle);
  EXPECT_FALSE(unlisted.UseBDESyntax);
}

TEST_F(DBInfoTest, LoadsTheSchemaOfItsConnection) {
  testing::TempDir dir;
  const std::string file = testing::CatalogDemoDatabase(dir);
  TQXHDBC hdbc;
  hdbc.SetConnectionString(testing::RoadConnectionString("SQLite", file));
  // The connection's own profile carries owner "main", which LoadSchema passes to a TDBInfo that
  // has no owner of its own.
  hdbc.DBInfo = std::make_unique<TDBInfo>("", D::ddNone, "main");

  TDBInfo cached("", D::ddNone, "");
  // UseCachedSchema is on by default, so the schema comes from the shared pool. A second TDBInfo
  // gets the same object, and UnloadSchema leaves a pooled schema set.
  cached.LoadSchema(hdbc);
  ASSERT_NE(cached.Schema, nullptr);
  EXPECT_EQ(cached.DBOwner(), "main");  // taken from the connection's own profile
  EXPECT_EQ(cached.Schema->SchemaName(), "MAIN");
  EXPECT_NE(cached.Schema->TableByName("CUST_LOYALTY", ""), nullptr);
  TDBInfo again("", D::ddNone, "");
  again.LoadSchema(hdbc);
  EXPECT_EQ(again.Schema, cached.Schema);
  cached.UnloadSchema();
  EXPECT_NE(cached.Schema, nullptr);

  // With the cache off, the schema is private to this object, named after "Retail" with its owner
  // upper-cased ("rps" becomes "RPS"). It has no connection attached, and UnloadSchema frees it.
  TDBInfo own("Retail", D::ddNone, "rps");
  own.UseCachedSchema = false;
  own.LoadSchema(hdbc);
  ASSERT_NE(own.Schema, nullptr);
  EXPECT_NE(own.Schema, cached.Schema);
  EXPECT_EQ(own.Schema->HDBCName(), "Retail");
  EXPECT_EQ(own.Schema->SchemaName(), "RPS");
  EXPECT_EQ(own.Schema->HDBC(), nullptr);  // the caller attaches it
  own.UnloadSchema();
  EXPECT_EQ(own.Schema, nullptr);
  // Removes the pooled schema loaded above, so later tests do not find it.
  SchemaPool().CloseSchema(hdbc);
}

TEST(PooledConnection, KnowsItsOwnerAndIsRegisteredWhileItLives) {
  // Every TQXHDBC is in ConnectionRegistry from construction to destruction, so the two made in
  // the block raise the count by two and leaving the block restores it.
  const int before = ConnectionRegistry().Count();
  {
    TQXHDBC orphan;
    EXPECT_EQ(orphan.OwnerClass, "NIL");
    EXPECT_EQ(orphan.OwnerName, "NIL");
    const TConnectionOwner owner{"TdmFeeds", "dmFeeds"};
    TQXHDBC owned(&owner);
    EXPECT_EQ(owned.OwnerClass, "TdmFeeds");
    EXPECT_EQ(owned.OwnerName, "dmFeeds");
    EXPECT_TRUE(ConnectionRegistry().Contains(&orphan));
    EXPECT_EQ(ConnectionRegistry().Count(), before + 2);
    // OpenedBy is cut to 255 characters rather than refused, unlike the connection list's fields.
    owned.SetOpenedBy(std::string(300, 'x'));
    EXPECT_EQ(owned.OpenedBy().size(), 255u);
  }
  EXPECT_EQ(ConnectionRegistry().Count(), before);
}

}  // namespace
}  // namespace norvo
