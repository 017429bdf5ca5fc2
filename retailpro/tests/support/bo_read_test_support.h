#pragma once
// Helpers of the business-object read tests: the read SQL a business object builds for an
// attribute, filter and sort list, and a demo database shared by a suite, read through the driver
// each test is instantiated with.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/db_test_support.h"
#include "retailpro/demo_database.h"
#include "retailpro/norvo_connection.h"
#include "testsupport/temp_dir.h"

namespace norvo::testing {

// The read SQL of a new business object of class TBO and type ABOType for the given lists, as
// the feed processors ask for it; AUsed receives the attributes the statement reads. The list of
// used attributes starts with a left-over name that the business object must clear.
template <class TBO>
std::string BOReadSQL(int ABOType, const std::string& attributes, const std::string& filters,
                      const std::string& sorts = "", std::vector<std::string>* used = nullptr) {
  TBO bo(ABOType);
  bo.SetFilterList(filters);
  bo.SetAttributeList(attributes);
  bo.SetSortList(sorts);
  std::vector<std::string> attributesUsed{"left over from an earlier read"};
  const std::string sql = bo.ConstructReadSQL(attributesUsed);
  if (used) *used = attributesUsed;
  return sql;
}

// A demo database built once for the suite TSuite with the options of its static DemoOptions(),
// opened for each test through the driver of the test's parameter: "ODBC" for the ODBC road,
// anything else for the embedded driver.
template <class TSuite>
class DemoDatabaseReadTest : public ::testing::TestWithParam<std::string> {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    CreateDemoDatabase(DatabasePath(), TSuite::DemoOptions());
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    if (GetParam() == "ODBC") {
      connection_.SetConnectionString("DRIVER={" + SQLiteODBCDriver() + "};" + SQLiteODBCAttributes(DatabasePath()));
    } else {
      connection_.SetConnectionString("Provider=SQLite;Data Source=" + DatabasePath() + ";");
    }
    connection_.Open();
  }
  static std::string DatabasePath() { return dir_->file("rp9.db"); }

  // Rows of the statement, each column as text.
  std::vector<std::vector<std::string>> Rows(const std::string& sql) {
    TNorvoDataset ds(&connection_);
    ds.SetSQL(sql);
    ds.Open();
    std::vector<std::vector<std::string>> rows;
    for (; !ds.Eof(); ds.Next()) {
      std::vector<std::string> row;
      for (int i = 0; i < ds.FieldCount(); ++i) row.push_back(ds.Fields(i).AsString());
      rows.push_back(row);
    }
    return rows;
  }

  static inline TempDir* dir_ = nullptr;
  TNorvoConnection connection_;
};

}  // namespace norvo::testing
