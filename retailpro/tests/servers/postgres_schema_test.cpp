// The schema model and the connection pool on a real PostgreSQL server (a private cluster started
// by the test) through the psqlODBC driver, checked against the server's own catalog.

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <thread>

#include "catalog/ado_schema.h"
#include "foundation/string_utils.h"
#include "pool/connection_list.h"
#include "pool/hdbc_pool.h"
#include "support/catalog_test_support.h"
#include "support/server_catalog_support.h"
#include "testsupport/postgres_test_server.h"

namespace norvo {
namespace {

using testing::PostgresTestServer;

// The objects of the SQLite catalog tests in PostgreSQL's dialect, a table whose name differs from
// cust_address only where that has "_", a second schema holding a table of the same name, a long
// text column, a function and a mixed-case quoted table.
const char* const kPostgresObjects = R"(
create table cust_loyalty (loyalty_sid numeric(19,0) not null, cust_sid numeric(19,0) not null,
  card_no numeric(5,0) default 1 not null, card_name varchar(60) default 'n/a', points numeric(16,4),
  issued_date timestamp, primary key (loyalty_sid));
create unique index cust_loyalty_uk on cust_loyalty (cust_sid, card_no);
create index cust_loyalty_name on cust_loyalty (card_name);
create table custxaddress (x_sid numeric(19,0), note varchar(10));
create view cust_loyalty_v as select loyalty_sid, card_name from cust_loyalty;
create table cust_address (cust_address_sid numeric(19,0) primary key, cust_sid numeric(19,0) not null,
  address1 varchar(40), remarks text, modified_date timestamp not null default current_timestamp);
create index cust_address_cust on cust_address (cust_sid);
create schema other;
create table other.cust_loyalty (other_sid integer primary key, label varchar(5) not null);
create function add_points(p numeric) returns numeric language sql as 'select p + 1';
insert into cust_loyalty (loyalty_sid, cust_sid, card_no, card_name, points) values (1, 10, 1, 'gold', 2.5);
)";

class PostgresSchema : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new PostgresTestServer();
    server_->Execute(kPostgresObjects);
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    hdbc_ = std::make_unique<THDBC>();
    hdbc_->SetConnectionString(server_->OdbcConnectionString());
  }

  // The server's own description of a table's columns and indexes.
  static testing::ServerTable Catalog(const std::string& schema, const std::string& table) {
    testing::ServerTable t;
    for (const std::string& row : server_->Query(
             "select column_name, ordinal_position, is_nullable, coalesce(column_default, ''), "
             "coalesce(character_maximum_length, 0), data_type, coalesce(numeric_precision, 0), "
             "coalesce(numeric_scale, 0) from information_schema.columns where table_schema = '" + schema +
             "' and table_name = '" + table + "' order by ordinal_position")) {
      const auto f = SplitString(row, '|');
      testing::ServerColumn c{f[0], f[2] == "YES", f[3], std::stoi(f[4]), 0, 0};
      if (f[5] == "numeric") c.Precision = std::stoi(f[6]), c.Scale = std::stoi(f[7]);
      t.Columns.push_back(c);
    }
    for (const std::string& row : server_->Query(
             "select i.relname, ix.indisunique, ix.indisprimary, a.attname from pg_index ix "
             "join pg_class t on t.oid = ix.indrelid join pg_class i on i.oid = ix.indexrelid "
             "join pg_namespace n on n.oid = t.relnamespace "
             "cross join lateral unnest(ix.indkey) with ordinality as k(attnum, ord) "
             "join pg_attribute a on a.attrelid = t.oid and a.attnum = k.attnum "
             "where n.nspname = '" + schema + "' and t.relname = '" + table + "' order by i.relname, k.ord")) {
      const auto f = SplitString(row, '|');
      t.AddIndexColumn(f[0], f[1] == "t", f[2] == "t", f[3]);
    }
    return t;
  }

  static PostgresTestServer* server_;
  std::unique_ptr<THDBC> hdbc_;
};

PostgresTestServer* PostgresSchema::server_ = nullptr;

TEST_F(PostgresSchema, NamesAreTheServersTablesViewsAndProcedures) {
  TADOSchema schema("public");
  schema.SetHDBC(hdbc_.get());
  std::vector<std::string> tables;
  for (const auto& t : server_->Query("select upper(table_name) from information_schema.tables where "
                                      "table_schema = 'public' and table_type = 'BASE TABLE' order by 1"))
    tables.push_back(t);
  std::vector<std::string> got = schema.Tablenames();
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, tables);
  EXPECT_EQ(schema.Viewnames(), server_->Query("select table_name from information_schema.views where "
                                               "table_schema = 'public'"));
  const auto procedures = schema.Procnames();
  EXPECT_NE(std::find(procedures.begin(), procedures.end(), "add_points"), procedures.end());
}

TEST_F(PostgresSchema, EveryTableAndViewLoadsAsTheServersCatalogDescribesIt) {
  TADOSchema schema("public");
  schema.SetHDBC(hdbc_.get());
  schema.SetAllowEmpty(false);
  for (const std::string& name : schema.Tablenames()) {
    SCOPED_TRACE(name);
    const auto table = schema.TableByName(name, "");
    ASSERT_NE(table, nullptr);
    testing::ExpectSameAsServer(*table, Catalog("public", LowerCase(name)));
  }
  for (const std::string& name : schema.Viewnames()) {
    SCOPED_TRACE(name);
    const auto view = schema.ViewByName(name, "");
    ASSERT_NE(view, nullptr);
    testing::ExpectSameAsServer(*view, Catalog("public", name));
  }
}

// The same objects give the same model as on SQLite (the types the drivers report aside: text may
// come as wide characters, and the defaults are each server's own expressions).
TEST_F(PostgresSchema, TheModelIsTheSameAsOnSQLite) {
  testing::TempDir dir;
  THDBC sqlite;
  sqlite.SetConnectionString(testing::RoadConnectionString("SQLite", testing::CatalogDemoDatabase(dir)));
  TADOSchema onSqlite;
  onSqlite.SetHDBC(&sqlite);
  TADOSchema onServer("public");
  onServer.SetHDBC(hdbc_.get());
  for (const char* name : {"CUST_LOYALTY", "CUSTXADDRESS"}) {
    SCOPED_TRACE(name);
    const auto a = onSqlite.TableByName(name, "");
    const auto b = onServer.TableByName(name, "");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    testing::ExpectSameModel(*a, *b);
  }
  const auto a = onSqlite.ViewByName("cust_loyalty_v", "");
  const auto b = onServer.ViewByName("cust_loyalty_v", "");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  testing::ExpectSameModel(*a, *b);
}

// "_" in a name matches only itself; a table of the same name in another schema stays apart.
TEST_F(PostgresSchema, NamesMatchOnlyTheirOwnTable) {
  TADOSchema schema("public");
  schema.SetHDBC(hdbc_.get());
  const auto address = schema.TableByName("cust_address", "");
  ASSERT_NE(address, nullptr);
  EXPECT_EQ(address->ColumnNames(), (std::vector<std::string>{"cust_address_sid", "cust_sid", "address1", "remarks",
                                                              "modified_date"}));
  TADOSchema other("other");
  other.SetHDBC(hdbc_.get());
  EXPECT_EQ(other.Tablenames(), std::vector<std::string>{"CUST_LOYALTY"});
  const auto otherTable = other.TableByName("CUST_LOYALTY", "");
  ASSERT_NE(otherTable, nullptr);
  testing::ExpectSameAsServer(*otherTable, Catalog("other", "cust_loyalty"));
  // without a schema the table is one schema's, never a mix of both
  TADOSchema any;
  any.SetHDBC(hdbc_.get());
  const auto mixed = any.TableByName("CUST_LOYALTY", "");
  ASSERT_NE(mixed, nullptr);
  const auto names = mixed->ColumnNames();
  EXPECT_TRUE(names == Catalog("public", "cust_loyalty").ColumnNames() ||
              names == Catalog("other", "cust_loyalty").ColumnNames())
      << testing::Join(names, ",");
}

// A long text column keeps the size the driver reports for it.
TEST_F(PostgresSchema, LongTextColumnsKeepTheDriversSize) {
  TADOSchema schema("public");
  schema.SetHDBC(hdbc_.get());
  const auto table = schema.TableByName("CUST_ADDRESS", "");
  ASSERT_NE(table, nullptr);
  const TCustomSchemaColumn* remarks = table->ColumnByName("remarks");
  ASSERT_NE(remarks, nullptr);
  const int reported = testing::DriverColumnSize(server_->OdbcConnectionString(), "cust_address", "remarks");
  EXPECT_GT(reported, 0);
  EXPECT_EQ(remarks->CharLength(), reported);
}

// The pool on the server: leases share a session, six threads lease at once, a wrong password
// fails with the server's answer and without the password.
// (also run by the ThreadSanitizer build)
class PostgresPoolThreaded : public PostgresSchema {};

TEST_F(PostgresPoolThreaded, LeasesReuseASessionSixThreadsShareItAndAWrongPasswordIsRefused) {
  auto list = std::make_shared<TdmConnectionList>();
  list->Append("Retail", server_->OdbcConnectionString() + "SchemaName=public;", "ddOracle");
  list->Append("Wrong", server_->OdbcConnectionString("not-the-password") + "SchemaName=public;", "ddOracle");
  SetdmConnectionList(list);
  {
    THDBCPool pool;
    THDBCLease first = pool.OpenHDBC(TSQLDatabaseDriver::ddNone, "Retail", "feed a");
    ASSERT_TRUE(first);
    THDBCLease second = pool.OpenHDBC(TSQLDatabaseDriver::ddNone, "Retail", "feed b");
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(pool.GetHDBC(0).referencecount, 2);
    const auto pid = [](TQXHDBC& hdbc) {
      TNorvoDataset q(&hdbc);
      q.SetSQL("select pg_backend_pid() as pid");
      q.Open();
      return q.Fields(0).AsInteger();
    };
    const auto session = pid(*first);
    EXPECT_EQ(pid(*second), session);  // one server session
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
      EXPECT_NE(e.Message().find("password authentication failed"), std::string::npos) << e.Message();
      EXPECT_EQ(e.Message().find("not-the-password"), std::string::npos) << e.Message();
    }
    EXPECT_EQ(pool.Count(), 0);
  }
  SetdmConnectionList(nullptr);
}

}  // namespace
}  // namespace norvo
