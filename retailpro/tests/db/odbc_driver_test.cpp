// The ODBC driver on a real ODBC driver: Debian's SQLite ODBC driver with the Oracle functions
// loaded as an SQLite extension, running the system's queries exactly as the SQLite driver does.

#include <gtest/gtest.h>

#include "support/db_test_support.h"
#include "retailpro/norvo_connection.h"

namespace norvo {
namespace {

using testing::TempDir;

// Opens two connections on the same demo file, native_ through the embedded SQLite driver and
// odbc_ through the system's SQLite ODBC driver, so that results can be compared row for row.
class ODBCDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = testing::MakeDemoDatabase(dir_);
    native_.SetConnectionString("Provider=SQLite;Data Source=" + db_ + ";");
    native_.Open();
    // The DRIVER= form routes the connection through ODBC, and the assertion below confirms the
    // route was taken.
    odbc_.SetConnectionString("DRIVER=" + testing::SQLiteODBCDriver() + ";" + testing::SQLiteODBCAttributes(db_));
    odbc_.Open();
    ASSERT_EQ(odbc_.DriverName(), "ODBC");
  }

  // Every row as text, columns joined by "|".
  // The first row holds the column names.
  static std::vector<std::string> Rows(TNorvoConnection& c, const std::string& sql,
                                       const std::vector<std::pair<std::string, std::int64_t>>& params = {}) {
    TNorvoDataset q(&c);
    q.SetSQL(sql);
    // Binds every parameter as an integer, which is all the queries here need.
    for (const auto& [name, value] : params) q.ParamByName(name).SetInteger(value);
    q.Open();
    // Starts with one empty string, which collects the header of field names.
    std::vector<std::string> rows(1);
    for (int i = 0; i < q.FieldCount(); ++i) rows[0] += (i ? "|" : "") + q.Fields(i).FieldName();
    for (; !q.Eof(); q.Next()) {
      std::string row;
      // Values go through AsString, so the two drivers must agree on each value's text form, not
      // only on raw values.
      for (int i = 0; i < q.FieldCount(); ++i) row += (i ? "|" : "") + q.Fields(i).AsString();
      rows.push_back(row);
    }
    return rows;
  }

  TempDir dir_;
  std::string db_;
  TNorvoConnection native_, odbc_;
};

TEST_F(ODBCDriver, RunsTheSystemsQueriesAsTheSQLiteDriverDoes) {
  const std::string previewB =
      "select item_sid, upc, local_upc, ohqty, committedqty, (ohqty-committedqty) as availqty from ( select "
      "to_char(inv.item_sid) as item_sid, inv.upc as upc, invsbs.local_upc as local_upc, invqty.qty as ohqty, ( select "
      "Nvl(sum(committed_qty), 0) as total_commited_qty from ( select sum(nvl(it.ord_qty, 0) - nvl(it.sent_qty, 0)) "
      "committed_qty from so_item it, so where it.so_sid = so.so_sid and so.so_type in (0, 1, 2) and nvl(cancel_date, "
      "sysdate) >= trunc(sysdate) and nvl(ord_qty, 0) <> nvl(sent_qty, 0) and BitAnd(1, so.Status) = 0 and "
      "nvl(so.active, 0) = 1 and it.item_sid = inv.item_sid and so.store_no = invqty.store_no and so.sbs_no = :sbs_no1 "
      "union all select sum(nvl(ord_qty, 0) - nvl(sent_qty, 0)) committed_qty from tord_qty tq, tord_item it, tord t "
      "where it.to_sid = t.to_sid and tq.to_sid = it.to_sid and tq.item_pos = it.item_pos and tq.store_no <> "
      "t.store_no and nvl(ord_qty, 0) <> nvl(sent_qty, 0) and nvl(t.held, 0) = 0 and nvl(t.active, 0) = 1 and "
      "it.item_sid = inv.item_sid and t.store_no = invqty.store_no and t.sbs_no = :sbs_no2 ) ) committedqty from "
      "inventory inv join invn_sbs invsbs on invsbs.item_sid=inv.item_sid join invn_sbs_qty invqty on "
      "invqty.item_sid=inv.item_sid and invqty.sbs_no=invsbs.sbs_no where invsbs.sbs_no = :sbs_no3 and "
      "invqty.store_no = :store_no and invsbs.active=1 order by invsbs.vend_code asc, invsbs.local_upc asc )";
  // The preview statement binds four parameters, all 1, to the subsidiary and store of the demo
  // data.
  const std::vector<std::pair<std::string, std::int64_t>> previewParams = {
      {"sbs_no1", 1}, {"sbs_no2", 1}, {"sbs_no3", 1}, {"store_no", 1}};
  struct Query {
    std::string Sql;
    std::vector<std::pair<std::string, std::int64_t>> Params;
    size_t MinRows;
  };
  // The statements use Oracle forms such as rownum, nvl, to_char, to_date, BitAnd, sysdate and
  // upper, which both connections must accept on an SQLite file.
  const Query queries[] = {
      {"select v.component_type, v.version from version v where v.component_id in ( 0, 1 ) order by v.component_id",
       {}, 2},
      {"select sbs_no as sbsno, store_no as storeno from controller where is_local=1", {}, 1},
      {"select local_upc from invn_sbs where rownum=1", {}, 1},
      {"select st.sbs_no as sbs_no, st.store_no as store_no, st.store_code as store_code, st.store_name as "
       "store_name, sbs.sbs_name as sbs_name from store st join subsidiary sbs on sbs.sbs_no=st.sbs_no where "
       "st.active=1 order by st.sbs_no asc, st.store_no asc",
       {}, 4},
      {"select to_char(isbs.item_sid), isbs.alu, isbs.cost, isbs.modified_date, iprc.price, dcs.d_name from Inventory "
       "invn left join invn_sbs isbs on isbs.item_sid=invn.item_sid left join invn_sbs_price iprc on "
       "iprc.item_sid=invn.item_sid and iprc.sbs_no=isbs.sbs_no and iprc.price_lvl=1left join dcs dcs on "
       "dcs.dcs_code=isbs.dcs_code where ( isbs.sbs_no = '1' ) and ( isbs.active = '1' ) and ( isbs.modified_date > "
       "to_date('01-31-2024 08:00:00', 'mm/dd/yyyy HH24:MI:SS') ) order by 1",
       {}, 10},
      {"select to_char(cust.cust_sid), cust.first_name, addr.address1, cnt.country_name from customer cust left join "
       "cust_address addr on addr.cust_sid=cust.cust_sid and addr.addr_no=1 left join country cnt on "
       "cnt.country_id=addr.country_id where ( cust.sbs_no = '1' ) and ( upper( cust.first_name ) LIKE 'A%' ) order "
       "by 1",
       {}, 1},
      {"select to_char(invc.invc_sid), invc.invc_no, (select emp.empl_name from employee emp where "
       "emp.empl_id=invc.clerk_id) associate from Invoice invc where ( invc.store_no = '1' ) and ( invc.modified_date "
       "> to_date('02/01/2024', 'mm/dd/yyyy') ) order by 1",
       {}, 2},
      {"select s.* from ( select t.*, rownum r from ( select store_no, store_name from store order by sbs_no, store_no "
       ") t ) s where ( s.r > 1) AND ( s.r < 4)",
       {}, 2},
      {previewB, previewParams, 3},
      {"select store_no \"Store No\", store_name from store order by sbs_no, store_no", {}, 5},
  };
  for (const Query& q : queries) {
    // The native result is the expectation, and the ODBC result must match it exactly, header
    // included.
    const auto expected = Rows(native_, q.Sql, q.Params);
    // The header row is counted too, hence MinRows + 1; this stops both drivers agreeing on an
    // empty or short result.
    EXPECT_GE(expected.size(), q.MinRows + 1) << q.Sql;
    EXPECT_EQ(Rows(odbc_, q.Sql, q.Params), expected) << q.Sql;
  }
}

TEST_F(ODBCDriver, QuotedNamesKeepTheirCase) {
  // Mixes a quoted name with a blank, a quoted name with doubled quotes, an "as" alias and a bare
  // alias.
  const std::string sql =
      "select store_no \"Store No\", store_name as name, store_no \"a \"\"q\"\" b\", store_no q from store "
      "where store_no = 1 and sbs_no = 1";
  // Quoted names keep their case with "" collapsed to one quote, and bare aliases come back
  // upper-cased.
  const std::string names = "Store No|NAME|a \"q\" b|Q";
  EXPECT_EQ(Rows(odbc_, sql).at(0), names);
  EXPECT_EQ(Rows(native_, sql).at(0), names);
}

TEST_F(ODBCDriver, ReadsNullsDatesLongTextsAndTypes) {
  // A 10000-character note checks that long texts come back whole through ODBC; it is written
  // through odbc_ itself.
  const std::string longText(10000, 'x');
  odbc_.Execute("update invn_sbs set item_note = '" + longText + "' where item_sid = " + std::to_string(kSeedItemMarkup));
  TNorvoDataset q(&odbc_);
  q.SetSQL("select item_note, description1, cost, modified_date, active, alu from invn_sbs where item_sid = :a or "
           "item_sid = :b order by item_sid");
  q.ParamByName("a").SetInteger(kSeedItemNulls);
  // Binds b as a 64-bit variant and a as a plain integer, so both ways of setting a parameter go
  // through ODBC.
  q.ParamByName("b").SetValue(Variant::FromInt64(kSeedItemMarkup));
  q.Open();
  // Ordered by item_sid, the row of kSeedItemNulls comes first and the row of kSeedItemMarkup
  // second.
  ASSERT_FALSE(q.Eof());
  EXPECT_EQ(q.FieldByName("modified_date").DataType(), ftDateTime);
  // NUMBER columns, which the SQLite ODBC driver describes as texts, keep their declared kinds
  EXPECT_EQ(q.FieldByName("cost").DataType(), ftBCD);
  // The precision and scale come through ODBC along with the ftBCD type.
  EXPECT_EQ(q.FieldByName("cost").Precision(), 16);
  EXPECT_EQ(q.FieldByName("cost").Scale(), 4);
  EXPECT_EQ(q.FieldByName("active").DataType(), ftInteger);
  EXPECT_EQ(q.FieldByName("alu").DataType(), ftString);
  EXPECT_TRUE(q.FieldByName("cost").IsNull());
  EXPECT_TRUE(q.FieldByName("alu").IsNull());
  // A null text field reads as an empty string.
  EXPECT_EQ(q.FieldByName("alu").AsString(), "");
  EXPECT_EQ(VariantToString(q.FieldByName("modified_date").Value()), "2024-02-11T10:00:00Z");
  q.Next();
  ASSERT_FALSE(q.Eof());
  EXPECT_EQ(q.FieldByName("item_note").AsString(), longText);
  EXPECT_EQ(q.FieldByName("description1").AsString(), kSeedMarkupText);
  EXPECT_DOUBLE_EQ(q.FieldByName("cost").AsFloat(), 12.3456);
  // The variant of a decimal field renders without trailing zeros.
  EXPECT_EQ(VariantToString(q.FieldByName("cost").Value()), "12.3456");
  EXPECT_EQ(q.FieldByName("active").AsInteger(), 1);
  q.Next();
  EXPECT_TRUE(q.Eof());
}

TEST_F(ODBCDriver, ReportsErrorsAndCountsChanges) {
  TNorvoDataset q(&odbc_);
  q.SetSQL("select nothing from nowhere");
  // An unknown table fails on Open with the same EDatabaseError as the embedded driver.
  EXPECT_THROW(q.Open(), EDatabaseError);
  // LIKE is case-sensitive through the loaded functions as well
  EXPECT_EQ(Rows(odbc_, "select count(*) n from store where store_name like 'main%'"),
            (std::vector<std::string>{"N", "0"}));
  q.SetSQL("update store set active = 1 where sbs_no = :s");
  q.ParamByName("s").SetInteger(1);
  q.ExecSQL();
  // Three rows match and count as changed, although Main Street and Harbor Mall already had active
  // set to 1.
  EXPECT_EQ(q.RowsAffected(), 3);
}

TEST(ODBCConnection, AnUnknownDriverFailsWithoutShowingThePassword) {
  TNorvoConnection c;
  // The driver name does not exist, so Open must fail, and the message must not show the PWD
  // value.
  c.SetConnectionString("DRIVER={No Such Driver};DBQ=x;UID=custom;PWD=k48m2q;");
  c.SetConnectionTimeout(2);
  try {
    c.Open();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(std::string(e.what()).find("k48m2q"), std::string::npos) << e.what();
  }
  // The failed Open leaves the connection closed.
  EXPECT_FALSE(c.Connected());
}

}  // namespace
}  // namespace norvo
