/*
 * Tests how the session layer turns settings into a connection string. It covers Oracle strings
 * built by hand or from a tnsnames.ora descriptor, the lookup of tnsnames.ora through TNS_ADMIN,
 * ORACLE_HOME and the client's registry key, and the choice in SessionConnectionString between the
 * SQLite file, DBHost and the tnsnames alias. NewSession and TryNewSession then open a session and
 * a query on the Oracle road, with the SQLite ODBC driver standing in for the Oracle one. Registry
 * writes happen while an IsolatedSettings is held, and environment variables are set through
 * ScopedEnv. The last test maps the numeric type codes of OracleQuery's variable declaration to
 * field types.
 */
#include "retailpro/oracle_session.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/db_test_support.h"
#include "foundation/registry.h"
#include "retailpro/database_settings.h"

namespace norvo {
namespace {

using testing::IsolatedSettings;
using testing::LogCapture;
using testing::ScopedEnv;
using testing::TempDir;

// A complete descriptor on one line, used both as file content and as the expected lookup result.
const char* const kDescriptor =
    "(DESCRIPTION=(ADDRESS_LIST=(ADDRESS=(PROTOCOL=TCP)(HOST=rpro)(PORT=1521)))(CONNECT_DATA=(SERVICE_NAME=RPROODS)))";

std::string WriteFile(const TempDir& dir, const std::string& name, const std::string& text) {
  const std::string path = dir.file(name);
  // Creates missing parent folders, so nested paths like home/network/admin can be written.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // Binary mode keeps "\r\n" as written, so the parser sees Windows line ends.
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

TEST(ConstructOracleADOConnectionString, KeepsTheExactText) {
  // The text must match exactly, including the blank after "ADDRESS=", the blanks around "=" in
  // PORT and the empty ";;" field, because other tests compare against this function's output.
  EXPECT_EQ(ConstructOracleADOConnectionString("RPROODS", "custom", "pw", "dbhost", 1521),
            "Provider=OraOLEDB.Oracle;Data Source=(DESCRIPTION=(ADDRESS_LIST=(ADDRESS= (PROTOCOL=TCP)(HOST=dbhost)(PORT "
            "= 1521)))(CONNECT_DATA=(SERVICE_NAME=RPROODS)));;User Id=custom;Password=pw;");
  EXPECT_EQ(TNSADOConnectionString("(D=1)", "custom", "pw"),
            "Provider=OraOLEDB.Oracle;Data Source=(D=1);;User Id=custom;Password=pw;");
}

TEST(TNSConnectionString, FindsTheDescriptorOfTheAlias) {
  struct Case {
    const char* Name;
    std::string File;
    const char* Alias;
    std::string Expected;
  };
  const std::string second =
      "(DESCRIPTION =\t(ADDRESS = (PROTOCOL = TCP)(HOST = two)(PORT = 1521))    (CONNECT_DATA = (SERVICE_NAME = RPROODS)))";
  // The lookup ignores case and surrounding blanks in the alias and matches the whole name, so
  // RPROODS2 is passed over. A multi-line entry loses its line breaks but keeps its blanks and
  // tabs, and a group left unclosed runs to the end of the file.
  const Case cases[] = {
      {"comments first, alias second of three",
       "# tnsnames.ora written by the installer\r\n# second comment\r\n"
       "ONE =\n  (DESCRIPTION = (ADDRESS = (PROTOCOL = TCP)(HOST = one)(PORT = 1521)))\n\n"
       "RPROODS =\n(DESCRIPTION =\t(ADDRESS = (PROTOCOL = TCP)(HOST = two)(PORT = 1521))\n"
       "    (CONNECT_DATA = (SERVICE_NAME = RPROODS)))\n"
       "THREE = (DESCRIPTION = (ADDRESS = (HOST = three)))\n",
       "RPROODS", second},
      {"only entry, no line break at the end", std::string("RPROODS = ") + kDescriptor, "RPROODS", kDescriptor},
      {"written without blanks", std::string("RPROODS=") + kDescriptor + "\n", "RPROODS", kDescriptor},
      {"alias in lower case with blanks", std::string("RPROODS = ") + kDescriptor, "  rproods ", kDescriptor},
      {"entry in lower case", std::string("rproods = ") + kDescriptor, "RPROODS", kDescriptor},
      {"lines joined, leading blanks kept",
       "RPROODS =\n  (DESCRIPTION =\n    (ADDRESS = (HOST = h))\n    (CONNECT_DATA = (SID = s))\n  )\n", "RPROODS",
       "(DESCRIPTION =    (ADDRESS = (HOST = h))    (CONNECT_DATA = (SID = s))  )"},
      {"alias absent", "OTHER = (DESCRIPTION = (ADDRESS = (HOST = h)))\n", "RPROODS", ""},
      {"text without an equals sign", "just some text\nwithout entries\n", "RPROODS", ""},
      {"alias without a group", "RPROODS = nothing here\n", "RPROODS", ""},
      {"a longer name that begins with the alias", "RPROODS2 = (D=2)\nRPROODS = (D=1)\n", "RPROODS", "(D=1)"},
      {"unclosed group runs to the end", "RPROODS = (DESCRIPTION = (ADDRESS = (HOST = h))", "RPROODS",
       "(DESCRIPTION = (ADDRESS = (HOST = h))"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string path = WriteFile(dir, "tnsnames.ora", c.File);
    // Starts as "stale", so the cases that expect "" prove a miss clears the output instead of
    // leaving it as it was.
    std::string descriptor = "stale";
    TNSConnectionString(c.Alias, path, "", "", descriptor);
    EXPECT_EQ(descriptor, c.Expected) << c.Name;
  }
}

TEST(TNSConnectionString, RaisesForAnEmptyAliasAndAMissingFile) {
  TempDir dir;
  std::string descriptor;
  try {
    // An alias of blanks alone counts as empty.
    TNSConnectionString("  ", dir.file("tnsnames.ora"), "", "", descriptor);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Invalid alias passed to TNSConnectionString");
  }
  try {
    TNSConnectionString("RPROODS", dir.file("absent.ora"), "", "", descriptor);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "\"" + dir.file("absent.ora") + "\" not found in call to TNSConnectionString using configured path");
  }
  try {
    // With no path, the file is looked for at base/version/NETWORK/ADMIN/tnsnames.ora, and the
    // message names both parts.
    TNSConnectionString("RPROODS", "", dir.path() + "base", "home", descriptor);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "\"" + dir.path() + "base/home/NETWORK/ADMIN/tnsnames.ora\" not found in call to "
                                                "TNSConnectionString using OracleBase=\"" +
                               dir.path() + "base\" and Version=\"home\"");
  }
}

TEST(TNSNamesPath, LooksWhereAnOracleClientLooks) {
  IsolatedSettings isolated;
  TempDir dir;
  const std::string admin = WriteFile(dir, "admin/tnsnames.ora", "X=(A)");
  const std::string home = WriteFile(dir, "home/network/admin/tnsnames.ora", "X=(A)");
  const std::string registryHome = WriteFile(dir, "base/OraClient/NETWORK/ADMIN/tnsnames.ora", "X=(A)");
  // The home name is the text after KEY_, so this key gives OraClient under dir/base, matching
  // registryHome.
  RegistryWriteString("SOFTWARE\\ORACLE\\KEY_OraClient", "ORACLE_BASE", dir.path() + "base");
  std::string path;
  {
    ScopedEnv a("TNS_ADMIN", (dir.path() + "admin").c_str());
    ScopedEnv h("ORACLE_HOME", (dir.path() + "home").c_str());
    TNSNamesPath("", "", path);
    // The TNS_ADMIN folder wins when it holds the file, even with ORACLE_HOME also set.
    EXPECT_EQ(path, admin);
  }
  {
    ScopedEnv a("TNS_ADMIN", (dir.path() + "nothing-here").c_str());
    ScopedEnv h("ORACLE_HOME", (dir.path() + "home").c_str());
    TNSNamesPath("", "", path);
    // A TNS_ADMIN folder without the file is passed over, and ORACLE_HOME/network/admin is used
    // instead.
    EXPECT_EQ(path, home);
  }
  // Once both scopes end, the path comes from the registry key's ORACLE_BASE and home name.
  TNSNamesPath("", "", path);
  EXPECT_EQ(path, registryHome);
  // a base given by the caller is used as it is
  TNSNamesPath("/opt/oracle", "client", path);
  // A given base and version are joined to NETWORK/ADMIN/tnsnames.ora without checking that the
  // file exists.
  EXPECT_EQ(path, "/opt/oracle/client/NETWORK/ADMIN/tnsnames.ora");
}

TEST(GetOracleBase, ReadsTheClientsRegistryKey) {
  IsolatedSettings isolated;
  std::string home, base;
  try {
    GetOracleBase(home, base);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Registry key \"ORACLE\" could not be found in GetOracleBase");
  }
  // a 32-bit client on a 64-bit system; two homes: the last listed wins
  RegistryWriteString("SOFTWARE\\WOW6432Node\\ORACLE", "VERSION", "1");
  try {
    GetOracleBase(home, base);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Oracle key could not be determined in call to GetOracleBase");
  }
  RegistryWriteString("SOFTWARE\\WOW6432Node\\ORACLE\\KEY_A", "ORACLE_BASE", "/opt/a");
  RegistryWriteString("SOFTWARE\\WOW6432Node\\ORACLE\\KEY_B", "ORACLE_BASE", "/opt/b");
  // Only subkeys starting with KEY_ count, so OTHER is ignored even though it has an ORACLE_BASE.
  RegistryWriteString("SOFTWARE\\WOW6432Node\\ORACLE\\OTHER", "ORACLE_BASE", "/opt/other");
  GetOracleBase(home, base);
  EXPECT_EQ(home, "B");
  EXPECT_EQ(base, "/opt/b");
  // without ORACLE_BASE the base is the home folder's parent
  RegistryDeleteValue("SOFTWARE\\WOW6432Node\\ORACLE\\KEY_B", "ORACLE_BASE");
  RegistryWriteString("SOFTWARE\\WOW6432Node\\ORACLE\\KEY_B", "ORACLE_HOME", "/u01/app/oracle/B/");
  GetOracleBase(home, base);
  // The trailing slash of the home path is dropped before taking the parent, so
  // "/u01/app/oracle/B/" gives "/u01/app/oracle".
  EXPECT_EQ(base, "/u01/app/oracle");
  RegistryDeleteValue("SOFTWARE\\WOW6432Node\\ORACLE\\KEY_B", "ORACLE_HOME");
  RegistryWriteString("SOFTWARE\\WOW6432Node\\ORACLE\\KEY_B", "OTHER", "x");
  try {
    GetOracleBase(home, base);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Neither ORACLE_HOME nor ORACLE_BASE were found in the registry in GetOracleBase");
  }
  try {
    // An explicit key that cannot be opened gives its own message, naming the key.
    GetOracleBase(home, base, "SOFTWARE\\ORACLE\\KEY_NONE");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Oracle key \"SOFTWARE\\ORACLE\\KEY_NONE\" could not be opened in call to GetOracleBase");
  }
}

TEST(SessionConnectionString, FollowsTheSettingsAndTheHost) {
  IsolatedSettings isolated;
  TempDir dir;
  WriteFile(dir, "tnsnames.ora", std::string("RPROODS = ") + kDescriptor + "\n");
  LogCapture log("DatabaseTest");
  {
    ScopedEnv tns("TNS_ADMIN", dir.path().c_str());
    // With no host and no account settings, the RPROODS descriptor from tnsnames.ora is used with
    // the default user custom.
    EXPECT_EQ(SessionConnectionString("", "Test"), TNSADOConnectionString(kDescriptor, "custom", "k48m2q"));
    // the account is a setting whose default is the account the product always used
    RegistryWriteString(SettingsKey, kSettingDatabaseUser, "reporter");
    RegistryWriteString(SettingsKey, kSettingDatabasePassword, "s3cret");
    EXPECT_EQ(SessionConnectionString("", "Test"), TNSADOConnectionString(kDescriptor, "reporter", "s3cret"));
  }
  // with a host, tnsnames.ora is not read (TNS_ADMIN points nowhere now)
  {
    ScopedEnv tns("TNS_ADMIN", (dir.path() + "nowhere").c_str());
    // A host builds the descriptor from RPROODS, the host and port 1521, so the TNS_ADMIN folder
    // that lacks the file does not matter.
    EXPECT_EQ(SessionConnectionString("db7", "Test"),
              ConstructOracleADOConnectionString("RPROODS", "reporter", "s3cret", "db7", 1521));
    // no alias: raised before anything connects
    EXPECT_THROW(SessionConnectionString("", "Test"), std::exception);
  }
  RegistryWriteString(SettingsKey, kSettingDatabaseDriver, "SQLite");
  RegistryWriteString(SettingsKey, kSettingDatabaseFile, "/data/rp9.db");
  // The SQLite driver setting takes precedence over a host and yields a plain SQLite string.
  EXPECT_EQ(SessionConnectionString("db7", "Test"), "Provider=SQLite;Data Source=/data/rp9.db;");
  const std::string text = log.Text();
  // Each Oracle road logs which way it took and names the other one as the alternative.
  EXPECT_NE(text.find("Assembling connection string using TNS setting for RPROODS (alternative: specify DBHost in "
                      "configuration)"),
            std::string::npos);
  EXPECT_NE(text.find("Using ConstructOracleADOConnectionString to assemble connection string (alternative: clear "
                      "DBHost in configuration and allow this app to use connection information from TNSNames.ora)"),
            std::string::npos);
  // Neither the set password nor the default one reaches the log.
  EXPECT_EQ(text.find("s3cret"), std::string::npos);
  EXPECT_EQ(text.find("k48m2q"), std::string::npos);
}

TEST(NewSession, ConnectsThroughTheSettingsAndLogsNoPassword) {
  IsolatedSettings isolated;
  TempDir dir;
  const std::string db = testing::MakeDemoDatabase(dir);
  // the Oracle road, with the SQLite ODBC driver standing in for Oracle's
  RegistryWriteString(SettingsKey, kSettingOracleODBCDriver, testing::SQLiteODBCDriver());
  RegistryWriteString(SettingsKey, kSettingODBCAttributes, testing::SQLiteODBCAttributes(db));
  // the connect descriptor from tnsnames.ora, the only road of NewSession
  std::ofstream(dir.file("tnsnames.ora"))
      << "RPROODS = (DESCRIPTION = (ADDRESS = (PROTOCOL = TCP)(HOST=db7)(PORT = 1521))"
         "(CONNECT_DATA = (SERVICE_NAME = RPROODS)))\n";
  ScopedEnv tns("TNS_ADMIN", dir.path().c_str());
  LogCapture log("DatabaseTest");
  // The three text arguments are passed as "ignored", and the session still takes the tnsnames.ora
  // descriptor, as the (HOST=db7) check shows.
  auto session = NewSession("ignored", "ignored", "ignored", true);
  ASSERT_TRUE(session);
  EXPECT_TRUE(session->Connected());
  EXPECT_EQ(session->DriverName(), "ODBC");
  EXPECT_NE(session->ConnectionString().find("(HOST=db7)"), std::string::npos);
  auto query = TryNewSession(session.get(), "select store_no from store where sbs_no = :sbs order by store_no");
  ASSERT_TRUE(query);
  // Code 3 declares sbs as ftInteger, so the text "2" is bound as an integer, and the query
  // returns store 1 of sbs 2.
  query->DeclareAndSet("sbs", 3, Variant::FromText("2"));
  EXPECT_EQ(query->ParamByName("sbs").DataType(), ftInteger);
  query->Execute();
  EXPECT_EQ(query->FieldAsInteger("store_no"), 1);
  // SetVariable on an undeclared name throws instead of adding the variable.
  EXPECT_THROW(query->SetVariable("missing", Variant::FromInteger(1)), EDatabaseError);

  // a session that cannot connect: raised, logged, without the password
  RegistryWriteString(SettingsKey, kSettingOracleODBCDriver, "No Such ODBC Driver");
  EXPECT_THROW(NewSession("", "", "", true), EDatabaseError);
  const std::string text = log.Text();
  EXPECT_NE(text.find("NewSession"), std::string::npos);
  EXPECT_EQ(text.find("k48m2q"), std::string::npos);
}

TEST(OracleQuery, DeclareVariableSetsTheTypeOfTheCode) {
  TOracleQuery q;
  q.SetSQL("select :a, :b, :c from dual");
  // Declaring a variable returns it, so its type can be checked in place.
  EXPECT_EQ(q.DeclareVariable("a", 187).DataType(), ftTimeStamp);
  q.DeclareVariable("b", 5);
  EXPECT_EQ(q.DeclareVariable("b", 7).DataType(), ftString);  // an unknown code leaves the type
  EXPECT_EQ(q.DeclareVariable("c", 252).DataType(), ftBoolean);
  // d does not occur in the statement, so declaring it throws.
  EXPECT_THROW(q.DeclareVariable("d", 3), EDatabaseError);
  const std::pair<int, TFieldType> codes[] = {{3, ftInteger}, {8, ftInteger}, {24, ftInteger},  {4, ftFloat},
                                              {96, ftString}, {12, ftDate},   {108, ftADT},     {110, ftReference},
                                              {-112, ftBlob}, {116, ftCursor}, {0, ftUnknown}};
  // Several codes map to the same type, and 0 maps to ftUnknown.
  for (const auto& [code, type] : codes) EXPECT_EQ(OracleTypeCode(code), type) << code;
}

}  // namespace
}  // namespace norvo
