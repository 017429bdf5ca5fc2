/*
 * Tests the process-wide shared database session, where GetSession hands out one connection and
 * counts its takers, and ReleaseSession lowers the count and frees the connection at zero. Each
 * parameterised test runs twice: once with the SQLite driver settings, and once on the Oracle road
 * through an ODBC driver, with a tnsnames.ora written into a temporary TNS_ADMIN folder. The
 * fixture asserts that no session is left over, and teardown releases every remaining reference
 * and clears DBHost. Further tests cover releases from other threads, a tnsnames.ora without the
 * RPROODS alias, and a DBHost that bypasses tnsnames.ora.
 */
#include "retailpro/connector_sqls.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "support/db_test_support.h"
#include "foundation/registry.h"
#include "retailpro/database_settings.h"
#include "retailpro/oracle_session.h"

namespace norvo {
namespace {

using testing::IsolatedSettings;
using testing::LogCapture;
using testing::ScopedEnv;
using testing::TempDir;

// Writes one value under SettingsKey, where the session code reads its configuration.
void Setting(const char* name, const std::string& value) { RegistryWriteString(SettingsKey, name, value); }

// The shared session and its count as they stand, read under their lock.
TNorvoConnection* Session() {
  // The lock keeps the read consistent with a GetSession or ReleaseSession running on another
  // thread.
  TMutexLock lock(SessionLock);
  return SharedSession;
}
int RefCount() {
  TMutexLock lock(SessionLock);
  return SessionRefCount;
}

// Which road a test takes to the demo database.
enum class Road { SQLite, ODBC };

// Names the two instantiations, so test names end in /SQLite or /ODBC.
std::string RoadName(const ::testing::TestParamInfo<Road>& info) { return info.param == Road::SQLite ? "SQLite" : "ODBC"; }

// The shared session on the demo database, by the embedded driver or by the Oracle road through
// ODBC (the SQLite ODBC driver standing in for Oracle's, tnsnames.ora in TNS_ADMIN).
class SharedSessionTest : public ::testing::TestWithParam<Road> {
 protected:
  void SetUp() override {
    // A session left by an earlier test would be reused by GetSession and would skew every count
    // below.
    ASSERT_EQ(Session(), nullptr);
    ASSERT_EQ(RefCount(), 0);
    Prepare(testing::MakeDemoDatabase(dir_));
  }
  // Releases every reference a failed test left behind, so the next SetUp assertions hold.
  void TearDown() override {
    while (RefCount() > 0) ReleaseSession();
    // DBHost is global, and a value left here would steer later tests away from tnsnames.ora.
    DBHost.clear();
  }
  void Prepare(const std::string& db) {
    if (GetParam() == Road::SQLite) {
      Setting(kSettingDatabaseDriver, "SQLite");
      Setting(kSettingDatabaseFile, db);
    } else {
      // Removing the driver setting sends the session down the Oracle road, with the SQLite ODBC
      // driver and its attributes standing in for the Oracle client driver.
      RegistryDeleteValue(SettingsKey, kSettingDatabaseDriver);
      Setting(kSettingOracleODBCDriver, testing::SQLiteODBCDriver());
      Setting(kSettingODBCAttributes, testing::SQLiteODBCAttributes(db));
      // Writes the RPROODS alias into dir_, the folder that tns_ exports as TNS_ADMIN, so the
      // alias lookup finds a descriptor.
      std::ofstream(dir_.file("tnsnames.ora"))
          << "# test listener\nRPROODS =\n  (DESCRIPTION = (ADDRESS = (PROTOCOL = TCP)(HOST = localhost)(PORT = 1521))\n"
             "    (CONNECT_DATA = (SERVICE_NAME = RPROODS)))\n";
    }
  }
  IsolatedSettings isolated_;
  TempDir dir_;
  // Declared after dir_ so that dir_'s path exists when tns_ reads it; members are destroyed in
  // reverse order, so tns_ is restored before dir_ goes away.
  ScopedEnv tns_{"TNS_ADMIN", dir_.path().c_str()};
};

TEST_P(SharedSessionTest, IsCountedAndFreedByTheLastRelease) {
  // Both calls must return the same object, and the count records two takers; with no timeout
  // settings, the defaults apply.
  TNorvoConnection* first = GetSession();
  TNorvoConnection* second = GetSession();
  EXPECT_EQ(first, second);
  EXPECT_EQ(RefCount(), 2);
  EXPECT_TRUE(first->Connected());
  EXPECT_EQ(first->DriverName(), GetParam() == Road::SQLite ? "SQLite" : "ODBC");
  EXPECT_EQ(first->ConnectionTimeout(), kDefaultConnectTimeout);
  EXPECT_EQ(first->CommandTimeout(), kDefaultCommandTimeout);
  // The first release keeps the session because one reference remains; only the second resets the
  // pointer.
  ReleaseSession();
  EXPECT_EQ(Session(), first);
  EXPECT_EQ(RefCount(), 1);
  ReleaseSession();
  EXPECT_EQ(Session(), nullptr);
  EXPECT_EQ(RefCount(), 0);
}

TEST_P(SharedSessionTest, AnUnmatchedReleaseChangesNothingAndIsLogged) {
  LogCapture log("DatabaseTest");
  // A release at count zero is logged and ignored, so the count never goes below zero and the next
  // GetSession starts afresh at one.
  ReleaseSession();
  EXPECT_EQ(RefCount(), 0);
  EXPECT_EQ(Session(), nullptr);
  // the next GetSession creates and connects a session, the next release frees it
  TNorvoConnection* s = GetSession();
  EXPECT_EQ(RefCount(), 1);
  EXPECT_TRUE(s->Connected());
  ReleaseSession();
  EXPECT_EQ(Session(), nullptr);
  EXPECT_EQ(RefCount(), 0);
  const std::string text = log.Text();
  EXPECT_NE(text.find("ReleaseSession without a matching GetSession"), std::string::npos);
  EXPECT_NE(text.find("Session reference counter is zero, freeing session..."), std::string::npos);
}

TEST_P(SharedSessionTest, FixedQueriesReadTheDemoDatabase) {
  LogCapture log("DatabaseTest");
  TNorvoConnection* s = GetSession();
  std::string schema, build;
  GetRProVersion(s, schema, build);
  EXPECT_EQ(schema, kDemoSchemaComponent);
  EXPECT_EQ(build, kDemoBuildVersion);
  int sbs = 0, store = 0;
  GetSbsAndStoreNo(s, sbs, store);
  EXPECT_EQ(sbs, kDemoLocalSbsNo);
  EXPECT_EQ(store, kDemoLocalStoreNo);
  // LocalUPC is a global that DoesLocalUPCExist sets, so it is cleared first to show the call set
  // it.
  LocalUPC = false;
  EXPECT_TRUE(DoesLocalUPCExist(s));
  EXPECT_TRUE(LocalUPC);
  ReleaseSession();
  const std::string text = log.Text();
  EXPECT_NE(text.find("Schema version = " + std::string(kDemoSchemaComponent)), std::string::npos);
  EXPECT_NE(text.find("Build version  = " + std::string(kDemoBuildVersion)), std::string::npos);
  // The log may show the connection string, but never the default password text.
  EXPECT_EQ(text.find("k48m2q"), std::string::npos);
}

TEST_P(SharedSessionTest, OlderSchemaAndMissingControllerRow) {
  TDemoDatabaseOptions o;
  o.LocalUPC = false;
  o.Items = 5;
  // A second Prepare points the settings at a database built without local UPC; no session exists
  // yet, so GetSession connects to the new file.
  Prepare(testing::MakeDemoDatabase(dir_, o, "old.db"));
  TNorvoConnection* s = GetSession();
  LocalUPC = true;
  EXPECT_FALSE(DoesLocalUPCExist(s));
  EXPECT_FALSE(LocalUPC);
  // With no controller row marked local, GetSbsAndStoreNo throws EConvertError.
  s->Execute("update controller set is_local = 0");
  int sbs = -5, store = -5;
  EXPECT_THROW(GetSbsAndStoreNo(s, sbs, store), EConvertError);
  ReleaseSession();
}

TEST_P(SharedSessionTest, AFailedConnectLeavesNoSessionAndTheNextCallRetries) {
  LogCapture log("DatabaseTest");
  if (GetParam() == Road::SQLite) {
    Setting(kSettingDatabaseFile, dir_.file("absent.db"));
  } else {
    Setting(kSettingOracleODBCDriver, "No Such ODBC Driver");
  }
  // A failed connect must leave neither a session pointer nor a count, or the retry below would
  // reuse a dead session.
  EXPECT_THROW(GetSession(), EDatabaseError);
  EXPECT_EQ(Session(), nullptr);
  EXPECT_EQ(RefCount(), 0);
  // Points the settings back at rp9.db in dir_, and on the ODBC road back at the real driver name.
  Prepare(dir_.file("rp9.db"));
  EXPECT_NE(GetSession(), nullptr);
  EXPECT_EQ(RefCount(), 1);
  ReleaseSession();
  const std::string text = log.Text();
  EXPECT_NE(text.find("GetSession"), std::string::npos);
  EXPECT_EQ(text.find("k48m2q"), std::string::npos);
}

TEST_P(SharedSessionTest, TimeoutsComeFromTheSettings) {
  // The texts "4" and "9" replace kDefaultConnectTimeout and kDefaultCommandTimeout on the new
  // session.
  Setting(kSettingConnectTimeout, "4");
  Setting(kSettingCommandTimeout, "9");
  TNorvoConnection* s = GetSession();
  EXPECT_EQ(s->ConnectionTimeout(), 4);
  EXPECT_EQ(s->CommandTimeout(), 9);
  ReleaseSession();
}

INSTANTIATE_TEST_SUITE_P(Drivers, SharedSessionTest, ::testing::Values(Road::SQLite, Road::ODBC), RoadName);

TEST(SharedSessionThreaded, AReleaseOnAThreadThatTookNothingKeepsTheSession) {
  IsolatedSettings isolated;
  TempDir dir;
  Setting(kSettingDatabaseDriver, "SQLite");
  Setting(kSettingDatabaseFile, testing::MakeDemoDatabase(dir));
  TNorvoConnection* s = GetSession();
  // This thread never called GetSession, and its release leaves the count at 1 and the session
  // usable.
  std::thread other([] { ReleaseSession(); });
  other.join();
  EXPECT_EQ(RefCount(), 1);
  ASSERT_EQ(Session(), s);
  std::string schema, build;
  GetRProVersion(s, schema, build);  // still usable
  EXPECT_EQ(build, kDemoBuildVersion);
  // sessions taken on two threads: freed by the last release, whichever thread gives it
  std::thread taker([] {
    // Nets one reference, which stays counted after the thread ends.
    GetSession();
    ReleaseSession();
    GetSession();
  });
  taker.join();
  EXPECT_EQ(RefCount(), 2);
  // Main gives up its own reference here, so the taker's reference is the only one left.
  ReleaseSession();
  EXPECT_EQ(Session(), s);
  std::thread giver([] { ReleaseSession(); });
  giver.join();
  EXPECT_EQ(RefCount(), 0);
  EXPECT_EQ(Session(), nullptr);
}

TEST(SharedSessionOracleRoad, WithoutAnRPROODSEntryGetSessionRaises) {
  IsolatedSettings isolated;
  TempDir dir;
  std::ofstream(dir.file("tnsnames.ora")) << "OTHER = (DESCRIPTION = (ADDRESS = (HOST = h)))\n";
  ScopedEnv tns("TNS_ADMIN", dir.path().c_str());
  // With only an OTHER alias and no driver settings, GetSession throws and leaves no session and
  // no count.
  EXPECT_THROW(GetSession(), std::exception);
  EXPECT_EQ(Session(), nullptr);
  EXPECT_EQ(RefCount(), 0);
}

TEST(SharedSessionOracleRoad, WithAHostTnsnamesIsNotRead) {
  IsolatedSettings isolated;
  TempDir dir;
  const std::string db = testing::MakeDemoDatabase(dir);
  Setting(kSettingOracleODBCDriver, testing::SQLiteODBCDriver());
  Setting(kSettingODBCAttributes, testing::SQLiteODBCAttributes(db));
  // no tnsnames.ora anywhere, no Oracle key in the registry
  DBHost = "rprodb";
  TNorvoConnection* s = GetSession();
  // Cleared before the asserts, so a failing assertion cannot leave DBHost set for later tests.
  DBHost.clear();
  ASSERT_NE(s, nullptr);
  // With DBHost set, the string is built from the host, port 1521 and the default account instead
  // of a tnsnames.ora descriptor.
  EXPECT_EQ(s->ConnectionString(),
            ConstructOracleADOConnectionString("RPROODS", "custom", "k48m2q", "rprodb", 1521));
  EXPECT_EQ(s->MaskedConnectionString().find("k48m2q"), std::string::npos);
  ReleaseSession();
}

}  // namespace
}  // namespace norvo
