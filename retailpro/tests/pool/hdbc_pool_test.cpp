// The connection pool on the demo database through both drivers.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "catalog/schema_pool.h"
#include "foundation/list_error.h"
#include "pool/connection_list.h"
#include "pool/hdbc_pool.h"
#include "support/catalog_test_support.h"
#include "testsupport/log_capture.h"

namespace norvo {
namespace {

using D = TSQLDatabaseDriver;
using testing::TempDir;

// A password text unlikely to appear by chance, so that finding it in a log or an error message
// can only mean it was copied there.
const char* const kPassword = "Pw4Pool-9z";

// A demo database listed as "Retail" (with a password, and the owner the road names the tables
// with) and "Broken" (a file that does not exist), for the road given.
class PoolFixture {
 public:
  // The SQLite road names the tables' owner "MAIN" and ODBC names none. That owner goes into the
  // Retail row's SchemaName, and the pool tests expect OwnerName and DBOwner to equal it.
  explicit PoolFixture(const std::string& road) : owner_(road == "SQLite" ? "MAIN" : "") {
    file_ = testing::CatalogDemoDatabase(dir_);
    list_ = std::make_shared<TdmConnectionList>();
    const std::string account = std::string("UID=custom;PWD=") + kPassword + ";SchemaName=" + owner_ + ";";
    list_->Append("Retail", testing::RoadConnectionString(road, file_) + account, "ddOracle");
    // The file lies in the temporary directory but is never created, so opening "Broken" fails.
    list_->Append("Broken", "Provider=SQLite;Data Source=" + dir_.file("missing.db") + ";Password=" + kPassword + ";",
                  "ddOracle");
    SetdmConnectionList(list_);
  }
  ~PoolFixture() { SetdmConnectionList(nullptr); }
  std::string owner_;
  TempDir dir_;
  std::string file_;
  std::shared_ptr<TdmConnectionList> list_;
};

// The connection answers a query.
void ExpectUsable(TQXHDBC& hdbc) {
  TNorvoDataset q(&hdbc);
  q.SetSQL("select count(*) as n from store");
  q.Open();
  EXPECT_GT(q.Fields(0).AsInteger(), 0);
}

class HDBCPoolTest : public ::testing::TestWithParam<std::string> {
 protected:
  // Members are built in order, so the list is installed before pool_ exists. They are destroyed
  // in reverse, so the pool goes before the list is removed.
  PoolFixture fixture_{GetParam()};
  THDBCPool pool_;
};

TEST_P(HDBCPoolTest, SharesAConnectionOfANameUntilItsLastLeaseIsGivenBack) {
  THDBCLease first = pool_.OpenHDBC(D::ddNone, "Retail", "Inventory feed");
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->Connected());
  // The pool adds " (pooled)" to the caller's text, gives the connection the owner class
  // "TComponent" and uses the connection's owner as its owner name.
  EXPECT_EQ(first->OpenedBy(), "Inventory feed (pooled)");
  EXPECT_EQ(first->OwnerClass, "TComponent");
  EXPECT_EQ(first->OwnerName, fixture_.owner_);
  EXPECT_EQ(first->DBInfo->DatabaseDriver(), D::ddOracle);
  EXPECT_EQ(first->DBInfo->DBOwner(), fixture_.owner_);
  EXPECT_EQ(first->DBInfo->ConnectionName(), "Retail");
  // "retail" finds the line opened as "Retail", so the pool compares names without case, unlike
  // LookupConnection.
  THDBCLease second = pool_.OpenHDBC(D::ddNone, "retail", "Customer feed");
  EXPECT_EQ(second.get(), first.get());
  EXPECT_EQ(pool_.Count(), 1);
  EXPECT_EQ(pool_.Strings(0), "Retail");
  // referencecount counts the leases of one line: two here for one connection.
  EXPECT_EQ(pool_.GetHDBC(0).referencecount, 2);
  ExpectUsable(*first);

  // A weak pointer shows when the pool's connection object is freed, without itself keeping it
  // alive.
  std::weak_ptr<TQXHDBC> watch = pool_.GetHDBC(0).HDBC;
  pool_.CloseHDBC(first);
  EXPECT_FALSE(first);
  // After the first give-back the lease is empty, so a second CloseHDBC or Release changes no
  // count.
  pool_.CloseHDBC(first);  // a lease gives back once
  first.Release();
  EXPECT_EQ(pool_.Count(), 1);
  EXPECT_EQ(pool_.GetHDBC(0).referencecount, 1);
  ExpectUsable(*second);
  pool_.CloseHDBC(second);
  // Giving back the last lease removes the line and frees the connection.
  EXPECT_EQ(pool_.Count(), 0);
  EXPECT_TRUE(watch.expired());
}

TEST_P(HDBCPoolTest, ForceCreateAddsASecondLineOfTheSameName) {
  THDBCLease first = pool_.OpenHDBC(D::ddNone, "Retail", "a");
  // The fourth argument, true, makes a new connection and a second line even though a line of that
  // name exists.
  THDBCLease forced = pool_.OpenHDBC(D::ddNone, "Retail", "b", true);
  EXPECT_NE(forced.get(), first.get());
  EXPECT_EQ(pool_.Count(), 2);
  THDBCLease third = pool_.OpenHDBC(D::ddNone, "Retail", "c");
  EXPECT_EQ(third.get(), first.get());  // lookups by name find the first line
  EXPECT_EQ(pool_.IndexOfHDBC(forced.get()), 1);
  ASSERT_TRUE(pool_.FindHDBCRecord(forced.get()));
  EXPECT_EQ(pool_.FindHDBCRecord(forced.get())->referencecount, 1);
  // Releasing the forced line's only lease removes that line, so afterwards FindHDBCRecord gives
  // nullopt and the first line moves back to index 0.
  forced.Release();
  EXPECT_EQ(pool_.Count(), 1);
  EXPECT_EQ(pool_.IndexOfHDBC(first.get()), 0);
  EXPECT_EQ(pool_.FindHDBCRecord(forced.get()), std::nullopt);
  EXPECT_EQ(pool_.IndexOfHDBC(nullptr), -1);
}

TEST_P(HDBCPoolTest, ARelatedConnectionIsAnEntryOfItsOwnAndIsNotOpened) {
  THDBCLease pooled = pool_.OpenHDBC(D::ddNone, "Retail", "feed");
  const std::string related = testing::RoadConnectionString(GetParam(), fixture_.file_);
  // Related lines are keyed by "RELATED:" plus the connection string, so the same string gives the
  // same unconnected object. Its driver is ddNone although ddOracle is passed, and its owner class
  // is "NIL".
  THDBCLease r1 = pool_.OpenRelatedHDBC(D::ddOracle, related, "ignored");
  THDBCLease r2 = pool_.OpenRelatedHDBC(D::ddOracle, related, "ignored");
  EXPECT_EQ(r1.get(), r2.get());
  EXPECT_NE(r1.get(), pooled.get());
  EXPECT_FALSE(r1->Connected());
  EXPECT_EQ(r1->ConnectionString(), related);
  EXPECT_EQ(r1->OwnerClass, "NIL");
  EXPECT_EQ(r1->DBInfo->DatabaseDriver(), D::ddNone);  // the name is not in the connection list
  EXPECT_EQ(pool_.Count(), 2);
  EXPECT_EQ(pool_.Strings(1), "RELATED:" + related);
  ExpectUsable(*r1);  // opens on first use
  // The first close only lowers the count; the line stays until its second lease is closed.
  pool_.CloseRelatedHDBC(r1);
  EXPECT_EQ(pool_.Count(), 2);
  pool_.CloseRelatedHDBC(r2);
  EXPECT_EQ(pool_.Count(), 1);
}

TEST_P(HDBCPoolTest, ClearAndDeleteNeverFreeAConnectionInUse) {
  THDBCLease inUse = pool_.OpenHDBC(D::ddNone, "Retail", "feed");
  THDBCLease other = pool_.OpenHDBC(D::ddNone, "Retail", "feed", true);
  std::weak_ptr<TQXHDBC> watch = pool_.GetHDBC(0).HDBC;
  // Delete and Clear remove lines, but the leases still hold their connections and keep them
  // usable. Delete(1) on a one-line pool throws EListError.
  pool_.Delete(1);
  EXPECT_EQ(pool_.Count(), 1);
  ExpectUsable(*other);
  EXPECT_THROW(pool_.Delete(1), EListError);
  pool_.Clear();
  EXPECT_EQ(pool_.Count(), 0);
  ExpectUsable(*inUse);
  // a new open makes a new connection; giving the old lease back touches nothing in the pool
  THDBCLease fresh = pool_.OpenHDBC(D::ddNone, "Retail", "feed");
  EXPECT_NE(fresh.get(), inUse.get());
  inUse.Release();
  // The cleared connection is freed when its last lease goes, and the release does not touch the
  // count of the new line of the same name.
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(pool_.Count(), 1);
  EXPECT_EQ(pool_.GetHDBC(0).referencecount, 1);
}

TEST_P(HDBCPoolTest, ALeaseMayOutliveThePool) {
  THDBCLease lease;
  {
    THDBCPool pool;
    // The lease keeps its connection after the pool that made it has been destroyed.
    lease = pool.OpenHDBC(D::ddNone, "Retail", "feed");
  }
  ASSERT_TRUE(lease);
  ExpectUsable(*lease);
  lease.Release();
  EXPECT_FALSE(lease);
}

TEST_P(HDBCPoolTest, AConnectionThatFailsToOpenLeavesThePoolAsItWas) {
  const int registered = ConnectionRegistry().Count();
  // A file that cannot open and a name that is not listed both throw EDatabaseError, and neither
  // leaves a line or a registered connection behind.
  for (const char* name : {"Broken", "NotListed"}) {
    SCOPED_TRACE(name);
    EXPECT_THROW(pool_.OpenHDBC(D::ddOracle, name, "feed"), EDatabaseError);
    EXPECT_EQ(pool_.Count(), 0);
    EXPECT_EQ(ConnectionRegistry().Count(), registered);
  }
}

TEST_P(HDBCPoolTest, ASingleUseConnectionBelongsToItsCaller) {
  const int held = ConnectionHolder().Count();
  // Not pooled: ConnectionHolder keeps the connection only while the caller's pointer lives.
  // OpenedBy is cut to 255 characters with no " (pooled)".
  std::shared_ptr<TQXHDBC> hdbc = pool_.OpenSingleUseHDBC(D::ddNone, "Retail", std::string(300, 'o'));
  EXPECT_TRUE(hdbc->Connected());
  EXPECT_EQ(hdbc->OpenedBy(), std::string(255, 'o'));
  EXPECT_EQ(pool_.Count(), 0);
  EXPECT_EQ(ConnectionHolder().Count(), held + 1);
  ExpectUsable(*hdbc);
  hdbc.reset();
  EXPECT_EQ(ConnectionHolder().Count(), held);
}

TEST_P(HDBCPoolTest, ThePasswordIsInNoLogLineAndNoErrorText) {
  testing::LogCapture log("HDBCPoolTest");
  std::string errors;
  try {
    // The texts of both failures, an open and a table fetched by an index far past the demo's
    // tables, are gathered so that none of them may carry the password.
    pool_.OpenHDBC(D::ddNone, "Broken", "feed");
  } catch (const std::exception& e) {
    errors += e.what();
  }
  THDBCLease lease = pool_.OpenHDBC(D::ddNone, "Retail", "feed");
  lease->DBInfo->LoadSchema(*lease);
  EXPECT_NE(lease->DBInfo->Schema->TableByName("CUST_LOYALTY", ""), nullptr);
  try {
    lease->DBInfo->Schema->GetTable(100000);
  } catch (const std::exception& e) {
    errors += e.what();
  }
  EXPECT_FALSE(errors.empty());
  EXPECT_EQ(errors.find(kPassword), std::string::npos) << errors;
  const std::string text = log.Text();
  EXPECT_NE(text.find("CUST_LOYALTY"), std::string::npos);  // the schema logged its work
  EXPECT_EQ(text.find(kPassword), std::string::npos);
  // Removes the pooled schema loaded above.
  SchemaPool().CloseSchema(*lease);
}

// Every HDBCPoolTest runs once through each road.
INSTANTIATE_TEST_SUITE_P(Roads, HDBCPoolTest, ::testing::Values("SQLite", "ODBC"));

TEST(HDBCPoolGlobal, IsOneObjectForTheProcess) {
  EXPECT_EQ(&HDBCPool(), &HDBCPool());
  EXPECT_EQ(&ConnectionHolder(), &ConnectionHolder());
  EXPECT_TRUE(AutoConnect);
}

// Threads take and give back leases of one shared connection, use connections of their own
// (a connection runs one statement at a time) and load the shared schema, while another thread
// clears the pool: every lease stays usable, and once all are given back no connection is left.
TEST(HDBCPoolThreaded, ThreadsShareAndGiveBackConnectionsWhileThePoolIsCleared) {
  PoolFixture fixture("SQLite");
  THDBCPool pool;
  const int registered = ConnectionRegistry().Count();
  std::atomic<int> used{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 15; ++i) {
        THDBCLease shared = pool.OpenHDBC(D::ddNone, "Retail", "thread " + std::to_string(t));
        // Each thread queries only its own forced connection, so no connection runs two statements
        // at once; the shared lease is only checked for being connected.
        THDBCLease own = pool.OpenHDBC(D::ddNone, "Retail", "thread " + std::to_string(t), true);
        EXPECT_TRUE(shared->Connected());
        TNorvoDataset q(own.get());
        q.SetSQL("select count(*) from store");
        q.Open();
        if (q.Fields(0).AsInteger() > 0) ++used;
        q.Close();
        // Rounds 0, 3, 6, 9 and 12 load the pooled schema, which Clear on the other thread may
        // detach from its connection at any moment.
        if (i % 3 == 0) {
          own->DBInfo->LoadSchema(*own);
          try {
            EXPECT_NE(own->DBInfo->Schema->TableByName("CUST_LOYALTY", ""), nullptr);
          } catch (const ESchemaException& e) {
            // the connection the pooled schema was attached to went meanwhile
            EXPECT_NE(e.Message().find("Schema is NIL"), std::string::npos) << e.Message();
          }
        }
        // Odd rounds give the shared lease back by hand. Even rounds give it back when the lease
        // goes out of scope, so lines are opened and removed in both ways during the test.
        if (i % 2) pool.CloseHDBC(shared);
      }
    });
  threads.emplace_back([&] {
    for (int i = 0; i < 10; ++i) {
      // Clears the pool while leases are out and opens are under way; the leases must stay usable.
      pool.Clear();
      std::this_thread::yield();
    }
  });
  for (auto& t : threads) t.join();
  EXPECT_EQ(used, 60);
  pool.Clear();
  // Every connection made by the threads has been freed, so the registry is back where it started.
  EXPECT_EQ(ConnectionRegistry().Count(), registered);
  std::string connectionString, schemaName;
  D driver;
  ASSERT_TRUE(LookupConnection(fixture.list_.get(), "Retail", connectionString, schemaName, driver));
  // The pooled schema is keyed by the connection string and outlives its connections, so it is
  // removed by hand.
  const auto schema = SchemaPool().SchemaByName(connectionString);
  ASSERT_NE(schema, nullptr);
  EXPECT_EQ(schema->HDBC(), nullptr);  // its connections have gone
  SchemaPool().RemoveSchema(schema);
}

}  // namespace
}  // namespace norvo
