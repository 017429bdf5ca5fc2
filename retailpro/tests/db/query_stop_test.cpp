// A stop request raised on another thread ends a statement while it runs, on the embedded driver
// and through ODBC, with the cancel error; the connection then serves the next statement.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "foundation/stop_request.h"
#include "retailpro/database_driver.h"
#include "retailpro/norvo_connection.h"
#include "support/db_test_support.h"

namespace norvo {
namespace {

using testing::TempDir;

// Counts far beyond what a test could wait for: only the stop ends it.
constexpr const char* kEndlessQuery =
    "with recursive c(n) as (select 1 union all select n + 1 from c where n < 1000000000000000) "
    "select count(*) as total from c";

struct TStopCase {
  const char* Name;
  bool ThroughODBC;
};

class QueryStopThreaded : public ::testing::TestWithParam<TStopCase> {
 protected:
  void SetUp() override {
    ResetStopRequest();
    db_ = testing::MakeDemoDatabase(dir_);
    if (GetParam().ThroughODBC)
      connection_.SetConnectionString("DRIVER=" + testing::SQLiteODBCDriver() + ";" +
                                      testing::SQLiteODBCAttributes(db_));
    else
      connection_.SetConnectionString("Provider=SQLite;Data Source=" + db_ + ";");
    connection_.Open();
  }
  void TearDown() override { ResetStopRequest(); }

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
  });
  // Most likely the query is running by now; a stop that comes first ends it all the same.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  RequestStop();
  worker.join();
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
