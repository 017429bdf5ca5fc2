// Transactions, "returning ... into" and cms_common.GetSid() on the demo database through both
// drivers: the embedded SQLite driver, and the ODBC driver on Debian's SQLite ODBC driver with the
// Oracle functions loaded as an extension.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/exception.h"
#include "retailpro/database_driver.h"
#include "retailpro/demo_database.h"
#include "retailpro/norvo_connection.h"
#include "support/db_test_support.h"

namespace norvo {
namespace {

using testing::TempDir;

// The sid comes from cms_common.GetSid(), which the rewrite turns into cms_common_getsid(); the
// returning clause passes the inserted cust_sid back through the output parameter :id.
const std::string kInsertCustomer =
    "insert into customer ( CUST_SID, sbs_no, last_name ) values ( cms_common.GetSid(), 1, :last_name ) "
    "returning cust_sid into :id";

class DriverTransactions : public ::testing::TestWithParam<std::string> {
 protected:
  // A small demo database. connection_ uses the driver named by the test parameter, while check_
  // always opens the same file through the embedded provider and is used to read or to write
  // outside connection_'s transaction.
  void SetUp() override {
    TDemoDatabaseOptions options;
    options.Items = 5;
    options.Customers = 5;
    options.Invoices = 5;
    db_ = testing::MakeDemoDatabase(dir_, options);
    Open(connection_);
    check_.SetConnectionString("Provider=SQLite;Data Source=" + db_ + ";");
    check_.Open();
  }

  // The parameter must equal the DriverName the connection reports ("SQLite" or "ODBC"), so a
  // connection string that picks the other driver fails here. A failing ASSERT ends only this
  // helper.
  void Open(TNorvoConnection& c) {
    if (GetParam() == "ODBC") {
      c.SetConnectionString("DRIVER=" + testing::SQLiteODBCDriver() + ";" + testing::SQLiteODBCAttributes(db_));
    } else {
      c.SetConnectionString("Provider=SQLite;Data Source=" + db_ + ";");
    }
    c.Open();
    ASSERT_EQ(c.DriverName(), GetParam());
  }

  // A value read on the checking connection, which sees only what was committed.
  std::string Committed(const std::string& sql) {
    // Reads through check_, a separate connection, so rows that connection_ has not yet committed
    // stay invisible.
    TNorvoDataset ds(&check_);
    ds.SetSQL(sql);
    ds.Open();
    return ds.Eof() ? "<none>" : ds.Fields(0).AsString();
  }

  // Inserts a customer and answers the sid it was given.
  std::string InsertCustomer(TNorvoConnection& c, const std::string& lastName) {
    // Expects exactly one inserted row; the returned id may come back as text or as an integer
    // depending on the driver, so both are turned into decimal text for comparison.
    TNorvoDataset q(&c);
    q.SetSQL(kInsertCustomer);
    q.ParamByName("last_name").SetString(lastName);
    q.ExecSQL();
    EXPECT_EQ(q.RowsAffected(), 1);
    const TDbValue& id = q.ParamByName("id").RawValue();
    return id.Type == TDbValue::Kind::Text ? id.Text : std::to_string(id.Int);
  }

  TempDir dir_;
  std::string db_;
  TNorvoConnection connection_, check_;
};

// A rollback must undo both the update and the insert, and a commit must keep both statements.
TEST_P(DriverTransactions, CommitKeepsAndRollbackUndoesEveryStatement) {
  EXPECT_FALSE(connection_.InTransaction());
  connection_.StartTransaction();
  EXPECT_TRUE(connection_.InTransaction());
  connection_.Execute("update tax_code set tax_name = 'first' where sbs_no = 1 and tax_code = 1");
  connection_.Execute("insert into tax_code (sbs_no, tax_code, tax_name) values (9, 901, 'new')");
  connection_.Rollback();
  EXPECT_FALSE(connection_.InTransaction());
  EXPECT_NE(Committed("select tax_name from tax_code where sbs_no = 1 and tax_code = 1"), "first");
  EXPECT_EQ(Committed("select tax_name from tax_code where tax_code = 901"), "<none>");

  connection_.StartTransaction();
  connection_.Execute("insert into tax_code (sbs_no, tax_code, tax_name) values (9, 902, 'kept')");
  connection_.Execute("insert into tax_code (sbs_no, tax_code, tax_name) values (9, 903, 'kept too')");
  connection_.Commit();
  EXPECT_EQ(Committed("select count(*) from tax_code where tax_code in (902, 903)"), "2");

  // Outside a transaction each statement commits on its own.
  connection_.Execute("insert into tax_code (sbs_no, tax_code, tax_name) values (9, 904, 'alone')");
  EXPECT_EQ(Committed("select tax_name from tax_code where tax_code = 904"), "alone");
}

// Closing with an open transaction must roll it back and release the database, so that check_ can
// then write at once.
TEST_P(DriverTransactions, AConnectionClosedInsideATransactionRollsItBack) {
  connection_.StartTransaction();
  connection_.Execute("insert into tax_code (sbs_no, tax_code, tax_name) values (9, 905, 'lost')");
  connection_.Close();
  EXPECT_EQ(Committed("select count(*) from tax_code where tax_code = 905"), "0");
  // The database is free again for a writer.
  check_.Execute("insert into tax_code (sbs_no, tax_code, tax_name) values (9, 906, 'free')");
  EXPECT_EQ(Committed("select tax_name from tax_code where tax_code = 906"), "free");
}

// Commit without a transaction and a second StartTransaction raise, and Rollback without one does
// nothing. The last Rollback leaves the connection without an open transaction.
TEST_P(DriverTransactions, TransactionCallsOutOfOrderRaise) {
  EXPECT_THROW(connection_.Commit(), EDatabaseError);
  EXPECT_NO_THROW(connection_.Rollback());  // nothing to undo
  connection_.StartTransaction();
  EXPECT_THROW(connection_.StartTransaction(), EDatabaseError);
  connection_.Rollback();
}

// Sids start just above kDemoSidSequenceStart. The insert and the advance of sid_sequence share
// the caller's transaction, so rolling back gives the same sid out again.
TEST_P(DriverTransactions, GetSidHandsOutNewSidsInTheCallersTransaction) {
  const std::string first = std::to_string(kDemoSidSequenceStart + 1);
  const std::string second = std::to_string(kDemoSidSequenceStart + 2);
  connection_.StartTransaction();
  EXPECT_EQ(InsertCustomer(connection_, "Rolled"), first);
  connection_.Rollback();
  EXPECT_EQ(Committed("select count(*) from customer where last_name = 'Rolled'"), "0");

  // The sequence was rolled back with the insert: the sid is handed out again.
  connection_.StartTransaction();
  EXPECT_EQ(InsertCustomer(connection_, "Kept"), first);
  EXPECT_EQ(InsertCustomer(connection_, "Kept 2"), second);
  connection_.Commit();
  EXPECT_EQ(Committed("select last_name from customer where cust_sid = " + first), "Kept");
  EXPECT_EQ(Committed("select last_name from customer where cust_sid = " + second), "Kept 2");
  // After the commit, sid_sequence.last_sid holds the last sid handed out.
  EXPECT_EQ(Committed("select last_sid from sid_sequence"), second);
  // Above every sid of the demo rows.
  EXPECT_EQ(Committed("select count(*) from customer where cust_sid >= " + first), "2");
  // No demo customer or invoice uses a sid at or above the first handed out, so new sids cannot
  // clash with demo rows.
  EXPECT_EQ(Committed("select count(*) from invoice where invc_sid >= " + first), "0");
}

// Returning is allowed only on an insert of one row; an update and an insert from a select are
// both refused.
TEST_P(DriverTransactions, ReturningWorksOnSingleRowInsertsOnly) {
  // An update with a returning clause, and an insert of several rows, are refused and change nothing.
  TNorvoDataset update(&connection_);
  update.SetSQL("update customer set last_name = 'X' where sbs_no = 1 returning cust_sid into :id");
  EXPECT_THROW(update.ExecSQL(), EDatabaseError);
  TNorvoDataset many(&connection_);
  many.SetSQL("insert into tax_code (sbs_no, tax_code, tax_name) select 8, tax_code, tax_name from tax_code "
              "returning tax_code into :id");
  // The multi-row insert runs inside a transaction that is then rolled back, so the count below
  // shows that nothing from it was kept.
  connection_.StartTransaction();
  EXPECT_THROW(many.ExecSQL(), EDatabaseError);
  connection_.Rollback();
  EXPECT_EQ(Committed("select count(*) from customer where last_name = 'X'"), "0");
  EXPECT_EQ(Committed("select count(*) from tax_code where sbs_no = 8"), "0");
}

TEST_P(DriverTransactions, GetSidWithoutItsTableFails) {
  // check_ commits the drop on its own, so connection_ runs the insert without the sequence table;
  // the error must name cms_common.GetSid, and no customer row may remain.
  check_.Execute("drop table sid_sequence");
  TNorvoDataset q(&connection_);
  q.SetSQL(kInsertCustomer);
  q.ParamByName("last_name").SetString("Nobody");
  try {
    q.ExecSQL();
    FAIL() << "the insert ran without a sid";
  } catch (const EDatabaseError& e) {
    EXPECT_NE(e.Message().find("cms_common.GetSid"), std::string::npos) << e.Message();
  }
  EXPECT_EQ(Committed("select count(*) from customer where last_name = 'Nobody'"), "0");
}

// The parameter text becomes the suffix of each test name.
INSTANTIATE_TEST_SUITE_P(Drivers, DriverTransactions, ::testing::Values("SQLite", "ODBC"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// The expected parts of a statement split at its returning clause; InsertTable is empty when the
// statement is not an insert.
struct ReturningCase {
  const char* Sql;
  bool Found;
  const char* Statement;
  const char* Column;
  const char* Parameter;
  const char* Table;
};

// The clause is found only at the very end, after any trailing blanks, line ends or semicolon.
// Inside a string, inside a comment, or followed by more text, it is not found.
TEST(ReturningClause, IsFoundOnlyAtTheEndOfAStatement) {
  const ReturningCase cases[] = {
      {"insert into customer ( CUST_SID ) values ( 1 ) returning cust_sid into :id", true,
       "insert into customer ( CUST_SID ) values ( 1 )", "cust_sid", "id", "customer"},
      {"INSERT INTO t (a) VALUES (:a)\r\n RETURNING a INTO :out ;", true, "INSERT INTO t (a) VALUES (:a)", "a",
       "out", "t"},
      {"update t set a = 1 returning a into :x", true, "update t set a = 1", "a", "x", ""},
      {"insert into t (a) values (:a)", false, "", "", "", ""},
      {"insert into t (a) values (' returning a into :x')", false, "", "", "", ""},
      {"insert into t (a) values (1) -- returning a into :x", false, "", "", "", ""},
      {"insert into t (a) values (:b) returning a into :x and more", false, "", "", "", ""},
  };
  for (const ReturningCase& c : cases) {
    const auto clause = FindReturningClause(c.Sql);
    ASSERT_EQ(clause.has_value(), c.Found) << c.Sql;
    if (!clause) continue;
    EXPECT_EQ(clause->Statement, c.Statement);
    EXPECT_EQ(clause->Column, c.Column);
    EXPECT_EQ(clause->Parameter, c.Parameter);
    EXPECT_EQ(clause->InsertTable, c.Table);
  }
}

// A declared number parameter refuses a text that is no number instead of binding 0.
TEST(ParameterValues, ATextThatIsNoNumberIsRefused) {
  // An integer parameter trims blanks, so " 42 " gives 42, and it refuses "abc" and "4.5" with
  // EConvertError. A float parameter accepts "2.5" but refuses trailing characters such as "2.5x".
  TNorvoParameter integer("a");
  integer.SetDataType(ftInteger);
  integer.SetValue(Variant::FromText(" 42 "));
  EXPECT_EQ(integer.RawValue().Int, 42);
  EXPECT_THROW(integer.SetValue(Variant::FromText("abc")), EConvertError);
  EXPECT_THROW(integer.SetValue(Variant::FromText("4.5")), EConvertError);
  TNorvoParameter real("b");
  real.SetDataType(ftFloat);
  real.SetValue(Variant::FromText("2.5"));
  EXPECT_EQ(real.RawValue().Real, 2.5);
  EXPECT_THROW(real.SetValue(Variant::FromText("2.5x")), EConvertError);
}

}  // namespace
}  // namespace norvo
