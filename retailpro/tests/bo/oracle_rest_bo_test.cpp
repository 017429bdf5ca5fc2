/*
 * Tests the Oracle REST business object base against fixed SQL and an SQLite demo database. The
 * paging tests compare the row-number wrapper around a read statement exactly, using a subclass
 * whose read SQL never changes. The session tests go through CreateRow, UpdateRow, ReadRows and
 * ExportRows, and check both the THTTPResponseInfo answer and the stored rows. Tax code subclasses
 * supply their own statements and bindings. The fixture writes the database driver and file into a
 * registry in a temporary folder before any business object opens its sessions.
 */
#include "retailpro/oracle_rest_bo.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/abstract_error.h"
#include "foundation/registry.h"
#include "retailpro/demo_database.h"
#include "retailpro/inventory_rest_bo.h"
#include "retailpro/database_settings.h"
#include "retailpro/norvo_connection.h"
#include "retailpro/oracle_session.h"
#include "support/db_test_support.h"
#include "testsupport/temp_dir.h"

namespace norvo {
namespace {

class FixedSQLBO : public TOracleRESTBO {
 public:
  FixedSQLBO() : TOracleRESTBO(27) {}
  std::string ConstructReadSQL(std::vector<std::string>& AttributesUsed) override {
    // The list is set before the failure check, and the paging test expects exactly this list back
    // from ConstructPagedReadSQL.
    AttributesUsed = {"A"};
    if (Fail) throw std::runtime_error("no such attribute table");
    return "select a from t";
  }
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
  // Start and limit become bounds on the row number r. Start 21 with limit 10 keeps r > 20 and r <
  // 21 + 10 = 31, which is rows 21 to 30. Start 1 drops the lower bound, limit 0 drops the upper
  // bound, and with both gone the read statement is returned unwrapped.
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
    // Start 0 is stored as 1, which is why start 0 with limit 3 gives r < 4.
    EXPECT_GE(bo.Start(), 1);
  }
}

TEST(OracleRESTBOPaging, BuildErrorsReachTheCaller) {
  FixedSQLBO bo;
  bo.Fail = true;
  std::vector<std::string> used;
  EXPECT_THROW(bo.ConstructPagedReadSQL(used, "area"), std::runtime_error);
  // A business object without a read SQL of its own.
  TOracleRESTBO plain(27);
  // The base class has no read statement of its own and raises EAbstractError when asked for one.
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

  auto read = [&](const std::string& start, const std::string& limit) {
    TInventoryRESTBO bo(27);
    bo.SetFilterList("SbsNo,eq,1");
    bo.SetAttributeList("Item Sid,ALU");
    bo.SetStart(start);
    bo.SetLimit(limit);
    std::vector<std::string> used;
    TNorvoDataset ds(&connection);
    // The wrapper selects s.*, so its row number r arrives as one more column after the read's own
    // columns.
    ds.SetSQL(bo.ConstructPagedReadSQL(used, "test"));
    ds.Open();
    std::vector<std::string> sids;
    int columns = ds.FieldCount();
    for (; !ds.Eof(); ds.Next()) sids.push_back(ds.Fields(0).AsString());
    return std::make_pair(sids, columns);
  };
  // Start 0 and limit 0 add no paging, so this is the reference order of all rows.
  const auto all = read("0", "0");
  ASSERT_GE(all.first.size(), 10u);
  EXPECT_EQ(all.second, 2);
  const auto page = read("3", "4");
  EXPECT_EQ(page.second, 3);  // the row number R is added
  // Start 3 with limit 4 gives rows 3 to 6, which are indexes 2 to 5 of the unpaged read.
  EXPECT_EQ(page.first, std::vector<std::string>(all.first.begin() + 2, all.first.begin() + 6));
  // With n rows, start n - 1 and no limit keeps the last two rows.
  const auto tail = read(std::to_string(all.first.size() - 1), "0");
  EXPECT_EQ(tail.first, std::vector<std::string>(all.first.end() - 2, all.first.end()));
}

// The REST side on the business object's own sessions, against the embedded database chosen in
// the settings of a registry in a temporary folder.
class OracleRESTBOSessions : public ::testing::Test {
 protected:
  void SetUp() override {
    TDemoDatabaseOptions options;
    options.Items = 12;
    CreateDemoDatabase(dir_.file("rp9.db"), options);
    // The business objects open their own sessions from these settings, so the settings must exist
    // before any test body runs.
    RegistryWriteString(SettingsKey, kSettingDatabaseDriver, "SQLite");
    RegistryWriteString(SettingsKey, kSettingDatabaseFile, dir_.file("rp9.db"));
    check_.SetConnectionString("Provider=SQLite;Data Source=" + dir_.file("rp9.db") + ";");
    check_.Open();
  }
  void TearDown() override { check_.Close(); }
  std::string TaxName(int code) {
    TNorvoDataset ds(&check_);
    ds.SetSQL("select tax_name from tax_code where sbs_no = 9 and tax_code = " + std::to_string(code));
    ds.Open();
    return ds.Eof() ? "<none>" : ds.Fields(0).AsString();
  }

  norvo::testing::TempDir dir_;
  // dir_ is declared first, so it is constructed before this member reads a path from it.
  norvo::testing::ScopedEnv registryRoot_{"NORVO_REGISTRY_ROOT", dir_.file("registry").c_str()};
  TNorvoConnection check_;
};

// A business object over the tax codes of subsidiary 9: level 0 writes the tax code given as
// "Tax Code" with its "Tax Name"; level 1 (asked for by "Second Name") writes a second code.
class TaxCodeBO : public TOracleRESTBO {
 public:
  TaxCodeBO() : TOracleRESTBO(35) {}
  std::string IdentifierAttribute() override { return "Tax Code"; }
  void Set(const std::vector<std::string>& names, const std::vector<std::string>& values) {
    FAttributes = names;
    FValues = values;
  }
  std::string Value(const std::string& name) const {
    // This is a linear search over parallel name and value lists. An absent name gives an empty
    // text, which the statements below treat as not given.
    for (std::size_t i = 0; i < FAttributes.size(); ++i)
      if (FAttributes[i] == name) return FValues[i];
    return "";
  }
  void ConstructCreateSQL(int ALevel, std::vector<std::string>& AColumns, std::string& ASQL,
                          TChildLevelFlags& AChildren) override {
    if (ALevel == 0) {
      ASQL = "insert into tax_code (sbs_no, tax_name, tax_code) values (9, :tax_name, :tax_code)";
      AColumns = {"Tax Name", "Tax Code"};
      // Setting the first child flag makes CreateRow build level 1, so the second insert runs only
      // when a Second Name is given.
      AChildren[0] = !Value("Second Name").empty();
    } else {
      // The second code collides with the first when asked to, which fails the whole create.
      ASQL = "insert into tax_code (sbs_no, tax_name, tax_code) values (9, :tax_name, :tax_code)";
      AColumns = {"Second Name", "Second Code"};
    }
  }
  void AssignParameters(int, TOracleQuery& AQuery, const std::vector<std::string>&,
                        std::vector<std::string>& AColumns) override {
    AQuery.SetVariable("tax_name", Variant::FromText(Value(AColumns[0])));
    // std::stoi throws on an empty or non-numeric text, so every level that is created needs its
    // code attribute.
    AQuery.SetVariable("tax_code", Variant::FromInteger(std::stoi(Value(AColumns[1]))));
  }
  void ConstructUpdateSQL(int, std::vector<std::string>& AColumns, std::string& ASQL, TChildLevelFlags&,
                          TFilterList& AFilters) override {
    // ASQL stays empty here, so UpdateRow runs nothing and leaves ResponseNo at 0.
    if (Value("Tax Name").empty()) return;  // nothing of the parent referenced
    ASQL = "update tax_code set tax_name = :tax_name where sbs_no = 9 and tax_code = :code";
    AColumns = {"Tax Name"};
    // The filter carries the code to match, and AssignFilters reads it back as AFilters[0] to bind
    // :code.
    AFilters.emplace_back("Tax Code", 1, Value("Tax Code"));
  }
  void AssignFilters(int, TOracleQuery& AQuery, TFilterList& AFilters) override {
    AQuery.SetVariable("code", Variant::FromInteger(std::stoi(AFilters[0].Value.AsText())));
  }
  void AssignParametersForUpdate(TOracleQuery& AQuery) { AQuery.SetVariable("tax_name", Variant::FromText(Value("Tax Name"))); }
};

// The update binds its single column itself.
class TaxCodeUpdateBO : public TaxCodeBO {
 public:
  void AssignParameters(int, TOracleQuery& AQuery, const std::vector<std::string>&,
                        std::vector<std::string>&) override {
    // The inherited version reads AColumns[1], but the update lists only Tax Name, so this binds
    // :tax_name alone.
    AssignParametersForUpdate(AQuery);
  }
};

TEST_F(OracleRESTBOSessions, CreateAnswersTheNewIdentifierAndCommits) {
  TaxCodeBO bo;
  bo.Set({"Tax Name", "Tax Code"}, {"Nine & Co", "901"});
  THTTPResponseInfo response;
  bo.CreateRow(response);
  EXPECT_EQ(response.ResponseNo, 201);
  // The value of IdentifierAttribute, Tax Code, becomes the new record's identifier and the only
  // attribute in the answer.
  EXPECT_EQ(bo.ParentRecordID(), "901");
  EXPECT_EQ(response.ContentText, "<UDF><ATT id='Tax Code'>901</ATT></UDF>");
  EXPECT_EQ(response.ContentLength, static_cast<long long>(response.ContentText.size()));
  EXPECT_EQ(TaxName(901), "Nine & Co");

  // With a child level.
  TaxCodeBO withChild;
  withChild.Set({"Tax Name", "Tax Code", "Second Name", "Second Code"}, {"A", "902", "B", "903"});
  THTTPResponseInfo second;
  withChild.CreateRow(second);
  EXPECT_EQ(second.ResponseNo, 201);
  EXPECT_EQ(TaxName(902), "A");
  EXPECT_EQ(TaxName(903), "B");
}

TEST_F(OracleRESTBOSessions, FailedCreateRollsBackAndRaises) {
  // With this index, the level 1 insert of code 904 collides with the level 0 insert made just
  // before it.
  check_.Execute("create unique index tax_code_unique on tax_code (sbs_no, tax_code)");
  TaxCodeBO bo;
  bo.Set({"Tax Name", "Tax Code", "Second Name", "Second Code"}, {"A", "904", "B", "904"});
  THTTPResponseInfo response;
  EXPECT_THROW(bo.CreateRow(response), std::exception);
  EXPECT_EQ(TaxName(904), "<none>");  // the first level was rolled back
}

TEST_F(OracleRESTBOSessions, UpdateAnswersFoundOrNotFound) {
  check_.Execute("insert into tax_code (sbs_no, tax_code, tax_name) values (9, 905, 'old')");
  TaxCodeUpdateBO bo;
  bo.Set({"Tax Name", "Tax Code"}, {"new", "905"});
  THTTPResponseInfo response;
  bo.UpdateRow(response);
  EXPECT_EQ(response.ResponseNo, 200);
  EXPECT_EQ(TaxName(905), "new");

  TaxCodeUpdateBO missing;
  missing.Set({"Tax Name", "Tax Code"}, {"new", "999"});
  THTTPResponseInfo notFound;
  missing.UpdateRow(notFound);
  EXPECT_EQ(notFound.ResponseNo, 404);
  EXPECT_EQ(notFound.ContentText, "Record(s) not found");
  // This is the length of "Record(s) not found".
  EXPECT_EQ(notFound.ContentLength, 19);

  // Nothing of the parent referenced: no statement, no answer.
  TaxCodeUpdateBO nothing;
  nothing.Set({"Tax Code"}, {"905"});
  THTTPResponseInfo untouched;
  nothing.UpdateRow(untouched);
  EXPECT_EQ(untouched.ResponseNo, 0);
}

TEST_F(OracleRESTBOSessions, CreateWithoutCreateSQLRaises) {
  TInventoryRESTBO bo(27);
  THTTPResponseInfo response;
  EXPECT_THROW(bo.CreateRow(response), EAbstractError);
  EXPECT_THROW(bo.UpdateRow(response), EAbstractError);
}

TEST_F(OracleRESTBOSessions, ReadAnswersThePage) {
  TInventoryRESTBO bo(27);
  // Only items above kDemoItemSidBase pass, so start 2 with limit 2 answers base + 2 and base + 3.
  bo.SetFilterList("SbsNo,eq,1;Item Sid,gt," + std::to_string(kDemoItemSidBase));
  bo.SetAttributeList("Item Sid");
  bo.SetStart("2");
  bo.SetLimit("2");
  THTTPResponseInfo response;
  bo.ReadRows(response);
  EXPECT_EQ(response.ResponseNo, 200);
  const auto row = [](long long i) {
    return "<InventoryItem><ATT id='Item Sid'>" + std::to_string(kDemoItemSidBase + i) + "</ATT></InventoryItem>";
  };
  EXPECT_EQ(response.ContentText, "<InventoryItems>" + row(2) + row(3) + "</InventoryItems>");

  // A read that fails is logged and leaves the answer as it was.
  TInventoryRESTBO broken(27);
  broken.SetAttributeList("No Such Attribute");
  THTTPResponseInfo failed;
  broken.ReadRows(failed);
  // The unknown attribute makes building the read fail. ReadRows does not raise, and the response
  // keeps its defaults.
  EXPECT_EQ(failed.ResponseNo, 0);
  EXPECT_TRUE(failed.ContentText.empty());
}

TEST_F(OracleRESTBOSessions, ExportRowsStreamsThePagedRead) {
  TInventoryRESTBO bo(27);
  bo.SetBreakOnRow(true);
  bo.SetFilterList("SbsNo,eq,1;Item Sid,gt," + std::to_string(kDemoItemSidBase));
  bo.SetAttributeList("Item Sid");
  bo.SetLimit("3");
  std::vector<std::string> handed;
  bo.ExportRows([&](TStringBuilder& b) { handed.push_back(b.ToString()); });
  ASSERT_EQ(handed.size(), 1u);
  // 16 is the length of <InventoryItems>.
  EXPECT_EQ(handed[0].substr(0, 16), "<InventoryItems>");
  std::size_t rows = 0;
  // Searching with the closing bracket skips the plural collection tag, so only rows are counted.
  for (std::size_t p = handed[0].find("<InventoryItem>"); p != std::string::npos;
       p = handed[0].find("<InventoryItem>", p + 1))
    ++rows;
  EXPECT_EQ(rows, 3u);
}

}  // namespace
}  // namespace norvo
