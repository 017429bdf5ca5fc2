// The pool of schemas: one per connection string, detached by connection, safe across threads.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "catalog/schema_pool.h"
#include "foundation/list_error.h"
#include "support/catalog_test_support.h"

namespace norvo {
namespace {

using testing::TempDir;

class SchemaPoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = testing::CatalogDemoDatabase(dir_);
    a_.SetConnectionString(testing::RoadConnectionString("SQLite", file_));
    b_.SetConnectionString(testing::RoadConnectionString("SQLite", file_));
    other_.SetConnectionString(testing::RoadConnectionString("ODBC", file_));
  }
  TempDir dir_;
  std::string file_;
  THDBC a_, b_, other_;
  TSchemaPool pool_;
};

TEST_F(SchemaPoolTest, ConnectionsOfOneConnectionStringShareASchema) {
  const auto schema = pool_.AddSchema(a_, " main ");
  EXPECT_EQ(schema->SchemaName(), "MAIN");
  EXPECT_EQ(schema->HDBCName(), a_.ConnectionString());
  EXPECT_TRUE(schema->IsAttachedTo(&a_));
  EXPECT_EQ(pool_.AddSchema(b_, "other"), schema);
  EXPECT_TRUE(schema->IsAttachedTo(&a_));
  const auto second = pool_.AddSchema(other_, "");
  EXPECT_NE(second, schema);
  EXPECT_EQ(pool_.SchemaCount(), 2);
  EXPECT_EQ(pool_.GetSchema(1), second);
  EXPECT_THROW(pool_.GetSchema(2), EListError);
  EXPECT_EQ(pool_.SchemaByName(other_.ConnectionString()), second);
  EXPECT_EQ(pool_.SchemaByName("Provider=SQLite;"), nullptr);
  EXPECT_GT(schema->TableCount(), 0);
}

TEST_F(SchemaPoolTest, ClosingASchemaFindsItByItsConnection) {
  const auto schema = pool_.AddSchema(a_, "");
  pool_.AddSchema(other_, "");
  pool_.CloseSchema(b_);  // same connection string, but not the schema's connection
  EXPECT_EQ(pool_.SchemaCount(), 2);
  pool_.CloseSchema(a_);
  EXPECT_EQ(pool_.SchemaCount(), 1);
  EXPECT_EQ(pool_.SchemaByName(a_.ConnectionString()), nullptr);
  EXPECT_FALSE(schema->IsAttachedTo(&a_));
  EXPECT_THROW(schema->TableCount(), ESchemaException);  // detached, still a valid object

  const auto kept = pool_.GetSchema(0);
  pool_.RemoveSchema(kept);
  EXPECT_EQ(pool_.SchemaCount(), 0);
  EXPECT_EQ(kept->HDBC(), nullptr);
}

TEST_F(SchemaPoolTest, APooledSchemaWhoseConnectionWentIsAttachedToTheNextOne) {
  std::shared_ptr<TADOSchema> schema;
  {
    THDBC gone;
    gone.SetConnectionString(a_.ConnectionString());
    schema = pool_.AddSchema(gone, "");
    EXPECT_GT(schema->TableCount(), 0);
  }
  EXPECT_EQ(schema->HDBC(), nullptr);
  EXPECT_EQ(pool_.AddSchema(a_, ""), schema);
  EXPECT_TRUE(schema->IsAttachedTo(&a_));
  EXPECT_NE(schema->TableByName("CUST_LOYALTY", ""), nullptr);
}

TEST(SchemaPoolGlobal, IsOneObjectForTheProcess) { EXPECT_EQ(&SchemaPool(), &SchemaPool()); }

// Several threads add and read schemas of one pool while the connection they share goes away:
// each read gives a table or "Schema is NIL", never a connection that is gone.
TEST(SchemaPoolThreaded, ThreadsShareSchemasWhileTheConnectionGoes) {
  TempDir dir;
  const std::string file = testing::CatalogDemoDatabase(dir);
  TSchemaPool pool;
  auto hdbc = std::make_unique<THDBC>();
  hdbc->SetConnectionString(testing::RoadConnectionString("SQLite", file));
  hdbc->Open();
  THDBC* shared = hdbc.get();
  std::atomic<int> tables{0}, refused{0}, ready{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      // the schema is taken before the connection can go; afterwards only the schema is used
      const auto schema = pool.AddSchema(*shared, "");
      ++ready;
      while (!go) std::this_thread::yield();
      for (int i = 0; i < 30; ++i) {
        try {
          if (i % 10 == t) schema->Refresh();
          if (schema->TableByName(i % 2 ? "CUST_LOYALTY" : "CUST_ADDRESS", "")) ++tables;
        } catch (const ESchemaException& e) {
          EXPECT_NE(e.Message().find("Schema is NIL"), std::string::npos) << e.Message();
          ++refused;
        }
      }
    });
  while (ready < 4) std::this_thread::yield();
  go = true;
  // The connection goes once the threads are reading.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (tables < 8 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  const bool reading = tables >= 8;
  hdbc.reset();
  for (auto& t : threads) t.join();
  ASSERT_TRUE(reading) << "the threads read " << tables << " tables within 30 s (" << refused << " refused)";
  EXPECT_EQ(tables + refused, 120);
  EXPECT_EQ(pool.SchemaCount(), 1);
  EXPECT_EQ(pool.GetSchema(0)->HDBC(), nullptr);
}

}  // namespace
}  // namespace norvo
