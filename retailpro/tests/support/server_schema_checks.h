#pragma once
// Checks of the schema model and the connection pool that hold on every database server the
// tests run (each server's test passes what its dialect and driver do differently).

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "catalog/ado_schema.h"
#include "pool/connection_list.h"
#include "pool/hdbc_pool.h"
#include "support/catalog_test_support.h"
#include "support/server_catalog_support.h"

namespace norvo::testing {

// The tables and the view of the catalog objects give the same model on the server as on SQLite;
// viewNullsAndDefaults false where the server describes a view's columns with its table's
// nullability and defaults.
inline void ExpectSameModelAsOnSqlite(TADOSchema& onServer, bool viewNullsAndDefaults = true) {
  TempDir dir;
  THDBC sqlite;
  sqlite.SetConnectionString(RoadConnectionString("SQLite", CatalogDemoDatabase(dir)));
  TADOSchema onSqlite;
  onSqlite.SetHDBC(&sqlite);
  for (const char* name : {"CUST_LOYALTY", "CUSTXADDRESS"}) {
    SCOPED_TRACE(name);
    const auto a = onSqlite.TableByName(name, "");
    const auto b = onServer.TableByName(name, "");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ExpectSameModel(*a, *b);
  }
  const auto a = onSqlite.ViewByName("cust_loyalty_v", "");
  const auto b = onServer.ViewByName("cust_loyalty_v", "");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ExpectSameModel(*a, *b, viewNullsAndDefaults);
}

// The long text column cust_address.remarks keeps the size the driver reports for it.
inline void ExpectLongTextKeepsTheDriversSize(TADOSchema& schema, const std::string& connectionString) {
  const auto table = schema.TableByName("CUST_ADDRESS", "");
  ASSERT_NE(table, nullptr);
  const TCustomSchemaColumn* remarks = table->ColumnByName("remarks");
  ASSERT_NE(remarks, nullptr);
  const int reported = DriverColumnSize(connectionString, "cust_address", "remarks");
  EXPECT_GT(reported, 0);
  EXPECT_EQ(remarks->CharLength(), reported);
}

// The password of the login a pool test expects refused.
inline const std::string kWrongPassword = "not-the-password";

// How one server's pool test differs: its logins (the second with kWrongPassword), the query giving the session's id (one
// integer column), and the text of the server's refusal of the wrong password.
struct ServerPoolCase {
  std::string RetailConnection, WrongPasswordConnection;
  std::string SessionIdSql;
  std::string Refusal;
};

// The pool on the server: two leases share one session, six threads lease at once (each query
// sees cust_loyalty's one row), a wrong password fails with the server's answer and without the
// password; no lease stays behind.
inline void ExpectThePoolSharesSessionsAndRefusesAWrongPassword(const ServerPoolCase& server) {
  auto list = std::make_shared<TdmConnectionList>();
  list->Append("Retail", server.RetailConnection, "ddOracle");
  list->Append("Wrong", server.WrongPasswordConnection, "ddOracle");
  SetdmConnectionList(list);
  {
    THDBCPool pool;
    THDBCLease first = pool.OpenHDBC(TSQLDatabaseDriver::ddNone, "Retail", "feed a");
    ASSERT_TRUE(first);
    THDBCLease second = pool.OpenHDBC(TSQLDatabaseDriver::ddNone, "Retail", "feed b");
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(pool.GetHDBC(0).referencecount, 2);
    const auto session = [&](TQXHDBC& hdbc) {
      TNorvoDataset q(&hdbc);
      q.SetSQL(server.SessionIdSql);
      q.Open();
      return q.Fields(0).AsInteger();
    };
    EXPECT_EQ(session(*first), session(*second));  // one server session
    first.Release();
    second.Release();
    EXPECT_EQ(pool.Count(), 0);

    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
      threads.emplace_back([&] {
        for (int round = 0; round < 5; ++round) {
          THDBCLease lease = pool.OpenHDBC(TSQLDatabaseDriver::ddNone, "Retail", "thread");
          TNorvoDataset q(lease.get());
          q.SetSQL("select count(*) as n from cust_loyalty");
          q.Open();
          if (q.Fields(0).AsInteger() == 1) ++done;
        }
      });
    for (auto& t : threads) t.join();
    EXPECT_EQ(done.load(), 30);
    EXPECT_EQ(pool.Count(), 0);

    try {
      pool.OpenHDBC(TSQLDatabaseDriver::ddNone, "Wrong", "feed c");
      ADD_FAILURE() << "connected with a wrong password";
    } catch (const Exception& e) {
      EXPECT_NE(e.Message().find(server.Refusal), std::string::npos) << e.Message();
      EXPECT_EQ(e.Message().find(kWrongPassword), std::string::npos) << e.Message();
    }
    EXPECT_EQ(pool.Count(), 0);
  }
  SetdmConnectionList(nullptr);
}

}  // namespace norvo::testing
