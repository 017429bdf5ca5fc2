// The store query on its worker thread, against the demo database.
#include "queries/configurator_sqls.h"

#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "foundation/registry.h"
#include "retailpro/connector_sqls.h"
#include "retailpro/database_settings.h"
#include "retailpro/demo_database.h"
#include "testsupport/temp_dir.h"

namespace norvo {
namespace {

class StoreQueryThreaded : public ::testing::Test {
 protected:
  // Each test gets its own registry root in a temporary folder, pointing at a SQLite demo database
  // of 20 items; the destructor unsets the variable again.
  StoreQueryThreaded() {
    setenv("NORVO_REGISTRY_ROOT", (dir_.path() + "registry").c_str(), 1);
    RegistryWriteString(SettingsKey, kSettingDatabaseDriver, "SQLite");
    RegistryWriteString(SettingsKey, kSettingDatabaseFile, dir_.file("RetailPro9.db"));
    TDemoDatabaseOptions options;
    options.Items = 20;
    CreateDemoDatabase(dir_.file("RetailPro9.db"), options);
  }
  ~StoreQueryThreaded() override { unsetenv("NORVO_REGISTRY_ROOT"); }
  testing::TempDir dir_;
};

TEST_F(StoreQueryThreaded, ActiveStoresComeBackInSubsidiaryAndStoreOrder) {
  // The session is released after use; the query lives in its own block so that it is destroyed
  // before ReleaseSession.
  TNorvoConnection* session = GetSession();
  std::vector<std::string> keys;
  {
    auto query = OpenQueryOnStores(session);
    for (; !query->Eof(); query->Next())
      keys.push_back(query->FieldByName("sbs_no").AsString() + "." + query->FieldByName("store_no").AsString() +
                     " " + query->FieldByName("sbs_name").AsString());
  }
  ReleaseSession();
  // Four active stores are expected, ordered by subsidiary number and then by store number.
  EXPECT_EQ(keys, (std::vector<std::string>{"1.1 Main Subsidiary", "1.2 Main Subsidiary", "2.1 Second Subsidiary",
                                             "2.2 Second Subsidiary"}));
}

TEST_F(StoreQueryThreaded, AnErrorOfTheWorkerReachesTheCaller) {
  TNorvoConnection* session = GetSession();
  // Dropping the store table makes the query fail on the worker thread; the exception must be
  // rethrown to the caller of OpenQueryOnStores.
  session->Execute("drop table store");
  EXPECT_THROW(OpenQueryOnStores(session), std::exception);
  ReleaseSession();
}

}  // namespace
}  // namespace norvo
