// The schema model and the connection pool on a real MariaDB server (a private instance started by
// the test) through MariaDB's ODBC driver, checked against the server's own catalog.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include "catalog/ado_schema.h"
#include "foundation/string_utils.h"
#include "pool/connection_list.h"
#include "pool/hdbc_pool.h"
#include "support/catalog_test_support.h"
#include "support/server_catalog_support.h"
#include "testsupport/mariadb_test_server.h"

namespace norvo {
namespace {

using testing::MariaDbTestServer;

// The objects of the SQLite catalog tests in MariaDB's dialect, a table whose name differs from
// cust_address only where that has "_", two tables whose names differ only in case (MariaDB on
// Linux keeps them apart), a long text column and a function.
const char* const kMariaDbObjects = R"(
create table cust_loyalty (loyalty_sid decimal(19,0) not null, cust_sid decimal(19,0) not null,
  card_no decimal(5,0) default 1 not null, card_name varchar(60) default 'n/a', points decimal(16,4),
  issued_date datetime, primary key (loyalty_sid));
create unique index cust_loyalty_uk on cust_loyalty (cust_sid, card_no);
create index cust_loyalty_name on cust_loyalty (card_name);
create table custxaddress (x_sid decimal(19,0), note varchar(10));
create view cust_loyalty_v as select loyalty_sid, card_name from cust_loyalty;
create table cust_address (cust_address_sid decimal(19,0) primary key, cust_sid decimal(19,0) not null,
  address1 varchar(40), remarks text);
create index cust_address_cust on cust_address (cust_sid);
create table CUSTOMER (upper_sid int primary key);
create table customer (lower_sid int primary key, name varchar(9) not null);
create function add_points(p decimal(16,4)) returns decimal(16,4) deterministic return p + 1;
insert into cust_loyalty (loyalty_sid, cust_sid, card_no, card_name, points) values (1, 10, 1, 'gold', 2.5);
)";

// A default as the model keeps it: MariaDB's catalog quotes text defaults and spells "no default"
// of a nullable column NULL.
std::string ModelDefault(const std::string& serverDefault) {
  // "NULL" becomes "". A quoted text loses its outer quotes and its doubled quotes are halved, so
  // "'it''s'" gives "it's"; anything else, such as "1", is kept as it is.
  if (serverDefault == "NULL") return "";
  if (serverDefault.size() >= 2 && serverDefault.front() == '\'' && serverDefault.back() == '\'')
    return ReplaceAll(serverDefault.substr(1, serverDefault.size() - 2), "''", "'");
  return serverDefault;
}

class MariaDbSchema : public ::testing::Test {
 protected:
  // One server and one load of the objects serve the whole suite, so a test must not change those
  // objects.
  static void SetUpTestSuite() {
    server_ = new MariaDbTestServer();
    server_->Execute(kMariaDbObjects);
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  // A fresh connection for each test, with the fixture's schema attached to it.
  void SetUp() override {
    hdbc_ = std::make_unique<THDBC>();
    hdbc_->SetConnectionString(server_->OdbcConnectionString());
    schema_.SetHDBC(hdbc_.get());
    schema_.SetAllowEmpty(false);
  }

  // Rows come back as "|"-separated fields in the order of the select, hence f[0] to f[6].
  // "binary" makes the name compare with case, so CUSTOMER and customer stay apart. Char length is
  // kept only for varchar and char, precision and scale only for decimal, and all others stay 0.
  static testing::ServerTable Catalog(const std::string& table) {
    testing::ServerTable t;
    for (const std::string& row : server_->Query(
             "select column_name, is_nullable, coalesce(column_default, 'NULL'), "
             "coalesce(character_maximum_length, 0), data_type, coalesce(numeric_precision, 0), "
             "coalesce(numeric_scale, 0) from information_schema.columns where table_schema = 'rp' and "
             "table_name = binary '" + table + "' order by ordinal_position")) {
      const auto f = SplitString(row, '|');
      testing::ServerColumn c{f[0], f[1] == "YES", ModelDefault(f[2]), 0, 0, 0};
      if (f[4] == "varchar" || f[4] == "char") c.CharLength = std::stoi(f[3]);
      if (f[4] == "decimal") c.Precision = std::stoi(f[5]), c.Scale = std::stoi(f[6]);
      t.Columns.push_back(c);
    }
    for (const std::string& row : server_->Query(
             "select index_name, non_unique, column_name from information_schema.statistics where "
             "table_schema = 'rp' and table_name = binary '" + table + "' order by index_name, seq_in_index"))
    {
      const auto f = SplitString(row, '|');
      // non_unique "0" marks a unique index, and MariaDB names the primary key "PRIMARY". Ordering
      // by seq_in_index adds each index's columns in key order.
      t.AddIndexColumn(f[0], f[1] == "0", f[0] == "PRIMARY", f[2]);
    }
    return t;
  }

  static MariaDbTestServer* server_;
  std::unique_ptr<THDBC> hdbc_;
  TADOSchema schema_;
};

MariaDbTestServer* MariaDbSchema::server_ = nullptr;

// The tables of the connection's database only (not those of performance_schema, which the
// driver lists too).
TEST_F(MariaDbSchema, NamesAreTheDatabasesTablesViewsAndProcedures) {
  // upper() because the model returns table names in upper case. Both lists are sorted since
  // neither order is fixed, while the view and procedure lists below are compared as returned.
  std::vector<std::string> tables = server_->Query(
      "select upper(table_name) from information_schema.tables where table_schema = 'rp' and "
      "table_type = 'BASE TABLE'");
  std::vector<std::string> got = schema_.Tablenames();
  std::sort(tables.begin(), tables.end());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, tables);
  EXPECT_EQ(schema_.Viewnames(), server_->Query("select table_name from information_schema.views where "
                                                "table_schema = 'rp'"));
  EXPECT_EQ(schema_.Procnames(), server_->Query("select routine_name from information_schema.routines where "
                                                "routine_schema = 'rp'"));
}

TEST_F(MariaDbSchema, EveryTableAndViewLoadsAsTheServersCatalogDescribesIt) {
  // The catalog is read with each name as spelt here, while the model looks "CUSTOMER" up in its
  // own way.
  for (const char* name : {"cust_loyalty", "custxaddress", "cust_address", "CUSTOMER"}) {
    SCOPED_TRACE(name);
    const auto table = schema_.TableByName(name, "");
    ASSERT_NE(table, nullptr);
    testing::ExpectSameAsServer(*table, Catalog(name));
  }
  const auto view = schema_.ViewByName("cust_loyalty_v", "");
  ASSERT_NE(view, nullptr);
  testing::ExpectSameAsServer(*view, Catalog("cust_loyalty_v"));
}

TEST_F(MariaDbSchema, TheModelIsTheSameAsOnSQLite) {
  testing::TempDir dir;
  THDBC sqlite;
  sqlite.SetConnectionString(testing::RoadConnectionString("SQLite", testing::CatalogDemoDatabase(dir)));
  TADOSchema onSqlite;
  onSqlite.SetHDBC(&sqlite);
  // The same names against the SQLite demo database, which has no CUSTOMER pair and no long text
  // column.
  for (const char* name : {"CUST_LOYALTY", "CUSTXADDRESS"}) {
    SCOPED_TRACE(name);
    const auto a = onSqlite.TableByName(name, "");
    const auto b = schema_.TableByName(name, "");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    testing::ExpectSameModel(*a, *b);
  }
  // MariaDB describes a view's columns with the nullability and defaults of the table's columns
  const auto a = onSqlite.ViewByName("cust_loyalty_v", "");
  const auto b = schema_.ViewByName("cust_loyalty_v", "");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  testing::ExpectSameModel(*a, *b, false);
}

// "_" matches only itself; of two tables whose names differ in case, the one spelt as asked.
TEST_F(MariaDbSchema, NamesMatchOnlyTheirOwnTable) {
  const auto address = schema_.TableByName("cust_address", "");
  ASSERT_NE(address, nullptr);
  EXPECT_EQ(address->ColumnNames(), (std::vector<std::string>{"cust_address_sid", "cust_sid", "address1", "remarks"}));
  // the model asks in upper case: CUSTOMER's own columns, never a mix with customer's
  const auto upper = schema_.TableByName("customer", "");
  ASSERT_NE(upper, nullptr);
  // Only upper_sid, and a single index on it: none of customer's lower_sid or name.
  EXPECT_EQ(upper->ColumnNames(), std::vector<std::string>{"upper_sid"});
  ASSERT_EQ(upper->IndexCount(), 1);
  EXPECT_EQ(upper->GetIndex(0)->GetColumn(0), "upper_sid");
}

TEST_F(MariaDbSchema, LongTextColumnsKeepTheDriversSize) {
  const auto table = schema_.TableByName("CUST_ADDRESS", "");
  ASSERT_NE(table, nullptr);
  const TCustomSchemaColumn* remarks = table->ColumnByName("remarks");
  ASSERT_NE(remarks, nullptr);
  // The size is asked of the ODBC driver directly, apart from the model, and must be positive and
  // equal to what the model kept.
  const int reported = testing::DriverColumnSize(server_->OdbcConnectionString(), "cust_address", "remarks");
  EXPECT_GT(reported, 0);
  EXPECT_EQ(remarks->CharLength(), reported);
}

// (also run by the ThreadSanitizer build)
class MariaDbPoolThreaded : public MariaDbSchema {};

// The pool lives in an inner scope so it is destroyed before the list is removed.
TEST_F(MariaDbPoolThreaded, LeasesReuseASessionSixThreadsShareItAndAWrongPasswordIsRefused) {
  auto list = std::make_shared<TdmConnectionList>();
  list->Append("Retail", server_->OdbcConnectionString(), "ddOracle");
  list->Append("Wrong", server_->OdbcConnectionString("not-the-password"), "ddOracle");
  SetdmConnectionList(list);
  {
    THDBCPool pool;
    THDBCLease first = pool.OpenHDBC(TSQLDatabaseDriver::ddNone, "Retail", "feed a");
    ASSERT_TRUE(first);
    THDBCLease second = pool.OpenHDBC(TSQLDatabaseDriver::ddNone, "Retail", "feed b");
    EXPECT_EQ(first.get(), second.get());
    // connection_id() identifies the server session, so equal ids show that both leases run on one
    // session.
    const auto session = [](TQXHDBC& hdbc) {
      TNorvoDataset q(&hdbc);
      q.SetSQL("select connection_id() as id");
      q.Open();
      return q.Fields(0).AsInteger();
    };
    EXPECT_EQ(session(*first), session(*second));
    first.Release();
    second.Release();
    // With both leases released the line is gone.
    EXPECT_EQ(pool.Count(), 0);

    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
      threads.emplace_back([&] {
        for (int round = 0; round < 5; ++round) {
          // Each lease is given back at the end of its round; six threads of five rounds each must
          // all see the one row, giving 30.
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
      // The server's refusal must reach the message, and the wrong password must not.
      pool.OpenHDBC(TSQLDatabaseDriver::ddNone, "Wrong", "feed c");
      ADD_FAILURE() << "connected with a wrong password";
    } catch (const Exception& e) {
      EXPECT_NE(e.Message().find("Access denied"), std::string::npos) << e.Message();
      EXPECT_EQ(e.Message().find("not-the-password"), std::string::npos) << e.Message();
    }
    // The failed open left no line.
    EXPECT_EQ(pool.Count(), 0);
  }
  SetdmConnectionList(nullptr);
}

}  // namespace
}  // namespace norvo
