// A stop request raised on another thread ends a statement while it runs, on the embedded driver
// and through ODBC, with the cancel error; the connection then serves the next statement.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <string>
#include <thread>

#include "foundation/stop_request.h"
#include "retailpro/database_driver.h"
#include "retailpro/norvo_connection.h"
#include "support/db_test_support.h"

namespace norvo {
namespace {

using testing::TempDir;

// Counts far beyond what a test could wait for: only the stop ends it. Each step of the count
// calls query_running(), which tells the test that the statement is under way.
constexpr const char* kEndlessQuery =
    "with recursive c(n) as (select 1 union all select n + 1 from c where n < 1000000000000000 "
    "and query_running()) select count(*) as total from c";

// Set by query_running() once the statement runs; gWake also when the worker ends without it.
std::atomic<bool> gQueryRunning{false};
std::atomic<bool> gWake{false};

void Wake() {
  gWake.store(true);
  gWake.notify_all();
}

void QueryRunning(sqlite3_context* ctx, int, sqlite3_value**) {
  if (!gQueryRunning.exchange(true)) Wake();
  sqlite3_result_int(ctx, 1);
}

// Every SQLite connection the process opens from now on knows query_running(): the embedded
// driver's and the one the SQLite ODBC driver opens, as both use the same SQLite library.
int AddQueryRunning(sqlite3* db, char**, const sqlite3_api_routines*) {
  return sqlite3_create_function(db, "query_running", 0, SQLITE_UTF8, nullptr, QueryRunning, nullptr, nullptr);
}

void AddQueryRunningEverywhere() {
  sqlite3_auto_extension(reinterpret_cast<void (*)()>(AddQueryRunning));
}

void RemoveQueryRunning() {
  sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(AddQueryRunning));
}

struct TStopCase {
  const char* Name;
  bool ThroughODBC;
};

class QueryStopThreaded : public ::testing::TestWithParam<TStopCase> {
 protected:
  void SetUp() override {
    ResetStopRequest();
    gQueryRunning.store(false);
    gWake.store(false);
    AddQueryRunningEverywhere();
    db_ = testing::MakeDemoDatabase(dir_);
    if (GetParam().ThroughODBC)
      connection_.SetConnectionString("DRIVER=" + testing::SQLiteODBCDriver() + ";" +
                                      testing::SQLiteODBCAttributes(db_));
    else
      connection_.SetConnectionString("Provider=SQLite;Data Source=" + db_ + ";");
    connection_.Open();
  }
  void TearDown() override {
    ResetStopRequest();
    RemoveQueryRunning();
  }

  TempDir dir_;
  std::string db_;
  TNorvoConnection connection_;
};

TEST_P(QueryStopThreaded, AStopFromAnotherThreadEndsTheRunningQueryWithTheCancelError) {
  std::string error = "(the query ended without an error)";
  std::thread worker([&] {
    try {
      TNorvoDataset q(&connection_);
      q.SetSQL(kEndlessQuery);
      q.Open();
    } catch (const EDatabaseError& e) {
      error = e.Message();
    }
    Wake();
  });
  // The stop comes while the statement runs, not before it starts.
  gWake.wait(false);
  const bool running = gQueryRunning.load();
  RequestStop();
  worker.join();
  ASSERT_TRUE(running) << "the query ended before it ran: " << error;
  EXPECT_EQ(error, kQueryCancelledMessage);

  // Once the request is cleared the same connection runs statements again.
  ResetStopRequest();
  TNorvoDataset next(&connection_);
  next.SetSQL("select count(*) as total from store");
  next.Open();
  ASSERT_FALSE(next.Eof());
  EXPECT_GT(next.Fields(0).AsInteger(), 0);
}

TEST_P(QueryStopThreaded, AStopAlreadyRequestedEndsAQueryAtItsStart) {
  RequestStop();
  TNorvoDataset q(&connection_);
  q.SetSQL(kEndlessQuery);
  try {
    q.Open();
    FAIL() << "the query ran although a stop was requested";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), kQueryCancelledMessage);
  }
}

INSTANTIATE_TEST_SUITE_P(Drivers, QueryStopThreaded,
                         ::testing::Values(TStopCase{"SQLite", false}, TStopCase{"ODBC", true}),
                         [](const ::testing::TestParamInfo<TStopCase>& AInfo) { return std::string(AInfo.param.Name); });

}  // namespace
}  // namespace norvo
