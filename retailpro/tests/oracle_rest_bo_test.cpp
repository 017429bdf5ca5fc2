/*
 * Tests ConstructPagedReadSQL, which wraps a business object's read SQL in a row-number query when
 * start and limit ask for a page. FixedSQLBO returns fixed SQL, or throws, so the wrapped text can
 * be compared exactly for several start and limit pairs. A further test runs the paged inventory
 * read on a demo database and checks that a page equals a slice of the unpaged result.
 */
#include "retailpro/oracle_rest_bo.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/abstract_error.h"
#include "retailpro/demo_database.h"
#include "retailpro/inventory_rest_bo.h"
#include "retailpro/norvo_connection.h"
#include "testsupport/temp_dir.h"

namespace norvo {
namespace {

class FixedSQLBO : public TOracleRESTBO {
 public:
  FixedSQLBO() : TOracleRESTBO(27) {}
  // The attribute list is filled before the throw check, so a successful build reports "A" as
  // used.
  std::string ConstructReadSQL(std::vector<std::string>& AttributesUsed) override {
    AttributesUsed = {"A"};
    if (Fail) throw std::runtime_error("no such attribute table");
    return "select a from t";
  }
  // Start and limit are given as text, as a REST query would pass them.
  void Page(const std::string& start, const std::string& limit) {
    SetStart(start);
    SetLimit(limit);
  }
  bool Fail = false;
};

struct PagingCase {
  const char* Start;
  const char* Limit;
  std::string Condition;  // empty: not wrapped
};

TEST(OracleRESTBOPaging, WrapsTheReadSQL) {
  // Start 21 and limit 10 keep rows 21 to 30, giving "> 20" and "< 31". A limit of 0 means no
  // upper bound, and start 1 with no limit leaves the SQL unwrapped.
  const std::vector<PagingCase> cases = {
      {"0", "0", ""},
      {"1", "0", ""},
      {"1", "10", "( s.r < 11)"},
      {"21", "10", "( s.r > 20) AND ( s.r < 31)"},
      {"5", "1", "( s.r > 4) AND ( s.r < 6)"},
      {"5", "0", "( s.r > 4)"},
      {"0", "3", "( s.r < 4)"},  // start 0 counts as 1
  };
  for (const PagingCase& c : cases) {
    FixedSQLBO bo;
    bo.Page(c.Start, c.Limit);
    std::vector<std::string> used;
    const std::string sql = bo.ConstructPagedReadSQL(used, "TOracleRESTBO.DoOracleReadRows");
    const std::string expected =
        c.Condition.empty() ? "select a from t"
                            : "select s.* from ( select t.*, rownum r from ( select a from t ) t ) s where " + c.Condition;
    EXPECT_EQ(sql, expected) << "start " << c.Start << ", limit " << c.Limit;
    EXPECT_EQ(used, std::vector<std::string>{"A"});
    // Start is raised to at least 1 even when 0 was given.
    EXPECT_GE(bo.Start(), 1);
  }
}

TEST(OracleRESTBOPaging, BuildErrorsReachTheCaller) {
  FixedSQLBO bo;
  bo.Fail = true;
  std::vector<std::string> used;
  // The exception from ConstructReadSQL is not caught by the paging code.
  EXPECT_THROW(bo.ConstructPagedReadSQL(used, "area"), std::runtime_error);
  // A business object without a read SQL of its own.
  TOracleRESTBO plain(27);
  // The base class has no read SQL and throws EAbstractError.
  EXPECT_THROW(plain.ConstructReadSQL(used), EAbstractError);
}

// The paged inventory read on the demo database holds rows start to start + limit - 1 of the
// unpaged read, with the row number as an extra column.
TEST(OracleRESTBOPaging, PagedReadRunsOnTheDemoDatabase) {
  norvo::testing::TempDir dir;
  TDemoDatabaseOptions options;
  options.Items = 30;
  CreateDemoDatabase(dir.file("rp9.db"), options);
  TNorvoConnection connection;
  connection.SetConnectionString("Provider=SQLite;Data Source=" + dir.file("rp9.db") + ";");
  connection.Open();

  // Each read uses a fresh business object filtered to subsidiary 1 with two attributes, so only
  // start and limit differ.
  auto read = [&](const std::string& start, const std::string& limit) {
    TInventoryRESTBO bo(27);
    bo.SetFilterList("SbsNo,eq,1");
    bo.SetAttributeList("Item Sid,ALU");
    bo.SetStart(start);
    bo.SetLimit(limit);
    std::vector<std::string> used;
    TNorvoDataset ds(&connection);
    ds.SetSQL(bo.ConstructPagedReadSQL(used, "test"));
    ds.Open();
    std::vector<std::string> sids;
    int columns = ds.FieldCount();
    for (; !ds.Eof(); ds.Next()) sids.push_back(ds.Fields(0).AsString());
    return std::make_pair(sids, columns);
  };
  const auto all = read("0", "0");
  ASSERT_GE(all.first.size(), 10u);
  EXPECT_EQ(all.second, 2);
  const auto page = read("3", "4");
  EXPECT_EQ(page.second, 3);  // the row number R is added
  // Start 3 and limit 4 keep rows 3 to 6, which are indices 2 to 5 of the unpaged result.
  EXPECT_EQ(page.first, std::vector<std::string>(all.first.begin() + 2, all.first.begin() + 6));
  // Start n-1 with no limit keeps the last two rows.
  const auto tail = read(std::to_string(all.first.size() - 1), "0");
  EXPECT_EQ(tail.first, std::vector<std::string>(all.first.end() - 2, all.first.end()));
}

}  // namespace
}  // namespace norvo
