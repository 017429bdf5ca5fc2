// The customer business object's inserts and updates: the statements of both levels, the binding
// of their values, and whole creates and updates on the demo database through both roads.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/log_routines.h"
#include "foundation/logging.h"
#include "foundation/registry.h"
#include "retailpro/customer_rest_bo.h"
#include "retailpro/database_settings.h"
#include "retailpro/demo_database.h"
#include "retailpro/http_exceptions.h"
#include "retailpro/norvo_connection.h"
#include "retailpro/oracle_session.h"
#include "retailpro/rpro_common.h"
#include "support/db_test_support.h"
#include "testsupport/log_capture.h"

namespace norvo {
namespace {

// A customer business object whose request lists the test sets directly.
class CustomerWriter : public TCustomerRESTBO {
 public:
  CustomerWriter() : TCustomerRESTBO(5) {}
  // Set replaces both lists together, so attribute and value stay paired by index, and a second
  // call drops the whole earlier request, as the address test relies on when it switches to
  // Default Addr No.
  void Set(const std::vector<std::pair<std::string, std::string>>& values) {
    FAttributes.clear();
    FValues.clear();
    for (const auto& [name, value] : values) {
      FAttributes.push_back(name);
      FValues.push_back(value);
    }
  }
  // Writing FParentRecordID directly lets a test build the address and UDF levels without running
  // the customer level first.
  void SetParent(const std::string& id) { FParentRecordID = id; }
  // Gives mutable access so a test can make the value list shorter than the column list after the
  // statement is built.
  std::vector<std::string>& RawValues() { return FValues; }

  // Holds the outputs of one statement construction: the SQL, the request attribute names in bind
  // order, flags for which deeper levels the request needs, and the filters kept.
  struct Built {
    std::string SQL;
    std::vector<std::string> Columns;
    bool Children[5];
    TFilterList Filters;
  };
  Built Create(int level) {
    // Columns starts with a stale entry and Children with levels 0 and 1 set, so the exact
    // expectations prove that ConstructCreateSQL clears the list and resets every flag rather than
    // appending or leaving old values.
    Built b{"", {"left over"}, {true, true, false, false, false}, {}};
    ConstructCreateSQL(level, b.Columns, b.SQL, b.Children);
    return b;
  }
  Built Update(int level) {
    // Same stale starting values as Create, so ConstructUpdateSQL is also shown to overwrite
    // rather than accumulate.
    Built b{"", {"left over"}, {true, true, false, false, false}, {}};
    ConstructUpdateSQL(level, b.Columns, b.SQL, b.Children, b.Filters);
    return b;
  }
};

// Only an exception of type E is caught; any other type passes out and fails the test, and a
// returned sentinel text makes a missing throw show up as a plain mismatch.
template <class E>
std::string MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const E& e) {
    return e.Message();
  }
  return "<nothing raised>";
}

// Cust Sid is never bound but drawn from cms_common.GetSid(); Company and Country Id are dropped;
// Address1 stays out of the customer insert and only sets the address flag; "last name" matches in
// any case while Columns keeps the request's spelling.
TEST(CustomerCreateSQL, CustomerLevelIsExact) {
  CustomerWriter bo;
  bo.Set({{"Cust Sid", "1"}, {"First Name", "Ann"}, {"last name", "Smith"}, {"Sbs No", "1"}, {"Active", "1"},
          {"Address1", "1 Main St"}, {"Company", "ignored"}, {"Country Id", "x"}});
  const auto b = bo.Create(0);
  EXPECT_EQ(b.SQL,
            "insert into customer ( CUST_SID, first_name, last_name, sbs_no, active ) values ( cms_common.GetSid(), "
            ":first_name, :last_name, :sbs_no, :active ) returning cust_sid into :id");
  EXPECT_EQ(b.Columns, (std::vector<std::string>{"First Name", "last name", "Sbs No", "Active"}));
  EXPECT_TRUE(b.Children[0]);   // the address
  EXPECT_FALSE(b.Children[1]);  // no user-defined field
}

// Sbs No given only as a filter is appended to both Attributes and Values, so it is bound like any
// request value; with neither attribute nor filter the create is refused.
TEST(CustomerCreateSQL, TheSubsidiaryComesFromItsFilterWhenNotAmongTheAttributes) {
  CustomerWriter bo;
  bo.SetFilterList("Sbs No,eq,2");
  bo.Set({{"Last Name", "Smith"}});
  const auto b = bo.Create(0);
  EXPECT_EQ(b.SQL,
            "insert into customer ( CUST_SID, last_name, sbs_no ) values ( cms_common.GetSid(), :last_name, :sbs_no ) "
            "returning cust_sid into :id");
  EXPECT_EQ(b.Columns, (std::vector<std::string>{"Last Name", "Sbs No"}));
  EXPECT_EQ(bo.Attributes(), (std::vector<std::string>{"Last Name", "Sbs No"}));
  EXPECT_EQ(bo.Values(), (std::vector<std::string>{"Smith", "2"}));

  CustomerWriter without;
  without.Set({{"Last Name", "Smith"}});
  EXPECT_EQ(MessageOf<EInvalidRequest>([&] { without.Create(0); }),
            "Invalid Request: Subsidiary number was not specified");
}

// The parent identifier is pasted into the statement and addr_no is the literal 1, unless the
// request names Default Addr No, which becomes a bound :addr_no instead.
TEST(CustomerCreateSQL, AddressLevelCarriesTheNewSidAndAddressNumberOne) {
  CustomerWriter bo;
  bo.Set({{"Last Name", "Smith"}, {"Sbs No", "1"}, {"Address1", "1 Main St"}, {"ZIP", "0150"}});
  bo.SetParent("4000000000000000001");
  auto b = bo.Create(1);
  EXPECT_EQ(b.SQL,
            "insert into cust_address ( CUST_SID, address1, zip, addr_no ) values ( 4000000000000000001, :address1, "
            ":zip, 1 )");
  EXPECT_EQ(b.Columns, (std::vector<std::string>{"Address1", "ZIP"}));
  // At the address level the address flag is cleared, so the create does not recurse into another
  // address insert.
  EXPECT_FALSE(b.Children[0]);

  bo.Set({{"Default Addr No", "1"}, {"Address1", "1 Main St"}});
  EXPECT_EQ(bo.Create(1).SQL,
            "insert into cust_address ( CUST_SID, addr_no, address1 ) values ( 4000000000000000001, :addr_no, "
            ":address1 )");

  // The identifier goes into the statement as it stands, so it must be a number.
  bo.SetParent("1) --");
  EXPECT_THROW(bo.Create(1), EInvalidValue);
}

// A UDF attribute only raises the UDF flag at level 0; the refusal comes when level 2 is reached.
TEST(CustomerCreateSQL, UserDefinedFieldsAreNotWritten) {
  CustomerWriter bo;
  bo.Set({{"Sbs No", "1"}, {"UDF 3 Value", "x"}});
  const auto b = bo.Create(0);
  EXPECT_TRUE(b.Children[1]);
  EXPECT_FALSE(b.Children[0]);
  bo.SetParent("4000000000000000001");
  EXPECT_EQ(MessageOf<ENotYetImplemented>([&] { bo.Create(2); }), "Functionality not implemented: Customer UDF write");
  // with address attributes as well, already at the address level
  bo.Set({{"Sbs No", "1"}, {"Address1", "a"}, {"Aux 1 Id", "3"}});
  EXPECT_THROW(bo.Create(1), ENotYetImplemented);
}

// Of the four filters, Address1 is dropped and three are kept: Sbs No and Cust Sid become
// filtervalue0 and filtervalue1 in order, and Active nn becomes IS NOT NULL with no bind; Charge
// Limit writes credit_limit and the Cust Sid attribute is not written.
TEST(CustomerUpdateSQL, BothLevelsAreExact) {
  CustomerWriter bo;
  bo.SetFilterList("Sbs No,eq,1;Cust Sid,eq,2000000000000000003;Address1,eq,ignored;Active,nn");
  bo.Set({{"Cust Sid", "9"}, {"Last Name", "Smith"}, {"Charge Limit", "10"}, {"Address1", "2 Side St"},
          {"Company", "ignored"}});
  auto b = bo.Update(0);
  EXPECT_EQ(b.SQL,
            "update customer set last_name=:last_name, credit_limit=:credit_limit where sbs_no = :filtervalue0 and "
            "cust_sid = :filtervalue1 and active IS NOT NULL ");
  EXPECT_EQ(b.Columns, (std::vector<std::string>{"Last Name", "Charge Limit"}));
  EXPECT_EQ(b.Filters.size(), 3u);
  EXPECT_TRUE(b.Children[0]);
  EXPECT_FALSE(b.Children[1]);
  // The record identifier is taken from the Cust Sid eq filter, and the address level then filters
  // on it as filtervalue0 with addr_no fixed at 1.
  EXPECT_EQ(bo.ParentRecordID(), "2000000000000000003");

  b = bo.Update(1);
  EXPECT_EQ(b.SQL, "update cust_address set address1=:address1 where cust_sid = :filtervalue0 and addr_no=1");
  EXPECT_EQ(b.Columns, (std::vector<std::string>{"Address1"}));
  EXPECT_EQ(b.Filters.size(), 1u);
}

TEST(CustomerUpdateSQL, OnlyAnEqualFilterOnTheSidNamesTheRecord) {
  const std::string refused = "Invalid Request: Record identifier not specified for update";
  // Each set lacks a single eq comparison with a value on Cust Sid: no sid filter, ne, gt, nn, an
  // eq joined by a second comparison, and an eq with an empty value.
  for (const char* filters : {"Sbs No,eq,1", "Cust Sid,ne,2000000000000000003", "Cust Sid,gt,1",
                              "Cust Sid,nn", "Cust Sid,eq,2000000000000000003;Cust Sid,lt,5", "Cust Sid,eq,"}) {
    CustomerWriter bo;
    bo.SetFilterList(filters);
    bo.Set({{"Last Name", "Smith"}});
    EXPECT_EQ(MessageOf<EInvalidRequest>([&] { bo.Update(0); }), refused) << filters;
  }
  // A filter on a column the object does not know is refused even when the sid filter is valid.
  CustomerWriter unknown;
  unknown.SetFilterList("Cust Sid,eq,1;No Such Column,eq,1");
  unknown.Set({{"Last Name", "Smith"}});
  EXPECT_EQ(MessageOf<EInvalidRequest>([&] { unknown.Update(0); }),
            "Invalid Request: Invalid column specified in filters");
  // An update with only a UDF attribute still builds level 0 and flags the UDF level, which then
  // refuses.
  CustomerWriter udf;
  udf.SetFilterList("Cust Sid,eq,1");
  udf.Set({{"UDF 4 Val Id", "2"}});
  EXPECT_TRUE(udf.Update(0).Children[1]);
  EXPECT_THROW(udf.Update(2), ENotYetImplemented);
}

struct BindCase {
  const char* Name;
  const char* Value;
  // Null means the value is refused unless Bound is "<empty>", which marks an accepted null bind.
  TDbValue::Kind Kind;  // what is bound; Null when the value is refused
  const char* Bound;
};

TEST(CustomerAssignParameters, ValuesAreReadStrictlyByTheirKind) {
  // Texts are trimmed (" 2 " binds 2); dates of either form bind as "YYYY-MM-DD hh:mm:ss"; Cust Id
  // and Max Discount Perc bind as text but Cust Id must still be numeric; an empty Region Id binds
  // null while an empty Created Date is refused.
  const BindCase cases[] = {
      {"Sbs No", " 2 ", TDbValue::Kind::Integer, "2"},
      {"Sbs No", "abc", TDbValue::Kind::Null, ""},
      {"Sbs No", "-9999", TDbValue::Kind::Null, ""},
      {"Store No", "1.5", TDbValue::Kind::Null, ""},
      {"Active", "1", TDbValue::Kind::Integer, "1"},
      {"Active", "2", TDbValue::Kind::Null, ""},
      {"Allow Email", "yes", TDbValue::Kind::Null, ""},
      {"Charge Limit", "250.5", TDbValue::Kind::Float, "250.5"},
      {"Charge Limit", "abc", TDbValue::Kind::Null, ""},
      {"Charge Limit", "-19191919.5", TDbValue::Kind::Null, ""},
      {"Created Date", "2024-03-01", TDbValue::Kind::Text, "2024-03-01 00:00:00"},
      {"Created Date", "03/01/2024 is no date", TDbValue::Kind::Null, ""},
      {"Created Date", "", TDbValue::Kind::Null, ""},
      {"Begin Date (stat)", "2024-03-02T10:30:00", TDbValue::Kind::Text, "2024-03-02 10:30:00"},
      {"End Date (stat)", "soon", TDbValue::Kind::Null, ""},
      {"Cust Id", "17", TDbValue::Kind::Text, "17"},
      {"Cust Id", "seventeen", TDbValue::Kind::Null, ""},
      {"Max Discount Perc", "12.5", TDbValue::Kind::Text, "12.5"},
      {"Region Id", "", TDbValue::Kind::Null, "<empty>"},
      {"Last Name", "O'Brien", TDbValue::Kind::Text, "O'Brien"},
  };
  for (const BindCase& c : cases) {
    // A fresh object with one attribute and an eq sid filter gives one bound column, so
    // Params()[0] is that attribute's bind and filtervalue0 follows it.
    CustomerWriter bo;
    bo.Set({{c.Name, c.Value}});
    bo.SetFilterList("Cust Sid,eq,1");
    auto b = bo.Update(0);
    ASSERT_EQ(b.Columns.size(), 1u) << c.Name;
    TOracleQuery query;
    query.SetSQL(b.SQL);
    // A case counts as refused when it expects Null and is not marked "<empty>"; the refusal must
    // name the attribute in the message.
    const bool refused = c.Kind == TDbValue::Kind::Null && std::string(c.Bound) != "<empty>";
    if (refused) {
      EXPECT_EQ(MessageOf<EInvalidValue>([&] { bo.AssignParameters(0, query, bo.Values(), b.Columns); }),
                std::string("Invalid Request: Invalid value specified for attribute \"") + c.Name + "\"")
          << c.Name << " = " << c.Value;
      continue;
    }
    bo.AssignParameters(0, query, bo.Values(), b.Columns);
    const TDbValue& v = query.Params()[0].RawValue();
    EXPECT_EQ(v.Type, c.Kind) << c.Name << " = " << c.Value;
    if (c.Kind == TDbValue::Kind::Integer) {
      EXPECT_EQ(std::to_string(v.Int), c.Bound) << c.Name;
    } else if (c.Kind == TDbValue::Kind::Float) {
      EXPECT_EQ(v.Real, std::stod(c.Bound)) << c.Name;
    } else if (c.Kind == TDbValue::Kind::Text) {
      EXPECT_EQ(v.Text, c.Bound) << c.Name;
    }
  }
}

TEST(CustomerAssignParameters, ValueListOfAnotherLengthIsRefused) {
  CustomerWriter bo;
  bo.Set({{"Last Name", "Smith"}, {"First Name", "Ann"}});
  bo.SetFilterList("Cust Sid,eq,1");
  auto b = bo.Update(0);
  // Shortening the values after the statement is built leaves two columns against one value.
  bo.RawValues().pop_back();
  TOracleQuery query;
  query.SetSQL(b.SQL);
  EXPECT_THROW(bo.AssignParameters(0, query, bo.Values(), b.Columns), EInvalidRequest);
  // The first parameter is still null, so the length check runs before any value is bound.
  EXPECT_TRUE(query.Params()[0].RawValue().IsNull());
}

// The sid filter binds as text, Store No as an integer and the date in the normalized form; a
// non-numeric sid passes Update and is refused only when the filters are bound.
TEST(CustomerAssignFilters, BindsTheSidAsTextAndRefusesANonNumber) {
  CustomerWriter bo;
  bo.SetFilterList("Cust Sid,eq,2000000000000000003;Store No,eq,2;Modified Date,gt,2024-01-31");
  bo.Set({{"Last Name", "Smith"}});
  auto b = bo.Update(0);
  TOracleQuery query;
  query.SetSQL(b.SQL);
  bo.AssignFilters(0, query, b.Filters);
  EXPECT_EQ(query.ParamByName("filtervalue0").RawValue().Text, "2000000000000000003");
  EXPECT_EQ(query.ParamByName("filtervalue1").RawValue().Int, 2);
  EXPECT_EQ(query.ParamByName("filtervalue2").RawValue().Text, "2024-01-31 00:00:00");

  CustomerWriter bad;
  bad.SetFilterList("Cust Sid,eq,1 or 1=1");
  bad.Set({{"Last Name", "Smith"}});
  b = bad.Update(0);
  query.SetSQL(b.SQL);
  EXPECT_THROW(bad.AssignFilters(0, query, b.Filters), EInvalidValue);
}

TEST(CustomerWriteLogThreaded, ValuesAreLoggedAtLevelSevenOnly) {
  norvo::testing::LogCapture log("CustomerWrite");
  // Pointing FrameworkLogger at GlobalLogger lets the framework's own messages reach the capture.
  FrameworkLogger = GlobalLogger;
  auto bind = [] {
    CustomerWriter bo;
    bo.Set({{"Last Name", "Zebedee"}, {"Sbs No", "1"}});
    bo.SetFilterList("Cust Sid,eq,42");
    auto b = bo.Update(0);
    TOracleQuery query;
    query.SetSQL(b.SQL);
    bo.AssignParameters(0, query, bo.Values(), b.Columns);
    bo.AssignFilters(0, query, b.Filters);
  };
  // At level 6 only the method's entry and exit appear; at level 7 every bind is logged, texts
  // quoted and numbers in brackets, filters included.
  GlobalLogger->SetLogLevel(6);
  bind();
  std::string text = log.Text();
  EXPECT_EQ(text.find("Zebedee"), std::string::npos);
  EXPECT_NE(text.find("TCustomerRESTBO.AssignParameters"), std::string::npos);  // entry and exit at level 5
  GlobalLogger->SetLogLevel(7);
  bind();
  text = log.Text();
  FrameworkLogger = nullptr;
  EXPECT_NE(text.find("     Setting \"last_name\" to \"Zebedee\""), std::string::npos);
  EXPECT_NE(text.find("     Setting \"sbs_no\" to [1]"), std::string::npos);
  EXPECT_NE(text.find("     Setting \"filtervalue0\" to \"42\""), std::string::npos);
}

// ---- whole creates and updates on the demo database ----

void Setting(const char* name, const std::string& value) { RegistryWriteString(SettingsKey, name, value); }

// Each test runs once per road, "SQLite" or "ODBC", on a fresh demo database of 5 items, 12
// customers and 5 invoices.
class CustomerWrites : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    TDemoDatabaseOptions options;
    options.Items = 5;
    options.Customers = 12;
    options.Invoices = 5;
    db_ = testing::MakeDemoDatabase(dir_, options);
    // The SQLite road names the driver and file; the ODBC road names the ODBC driver and its
    // attributes and writes a tnsnames.ora into dir_, where TNS_ADMIN points through tns_.
    if (GetParam() == "SQLite") {
      Setting(kSettingDatabaseDriver, "SQLite");
      Setting(kSettingDatabaseFile, db_);
    } else {
      // the Oracle road through ODBC: the SQLite ODBC driver stands in for Oracle's
      Setting(kSettingOracleODBCDriver, testing::SQLiteODBCDriver());
      Setting(kSettingODBCAttributes, testing::SQLiteODBCAttributes(db_));
      std::ofstream(dir_.file("tnsnames.ora"))
          << "RPROODS =\n  (DESCRIPTION = (ADDRESS = (PROTOCOL = TCP)(HOST = localhost)(PORT = 1521))\n"
             "    (CONNECT_DATA = (SERVICE_NAME = RPROODS)))\n";
    }
    // Opening a session through the data source and checking its driver name proves the settings
    // actually selected the road under test.
    auto session = NewSession(kRProDataSource, "", "", true);
    ASSERT_EQ(session->DriverName(), GetParam());
    // check_ reads the file through SQLite directly, independent of the road being tested, so
    // results are seen as stored.
    check_.SetConnectionString("Provider=SQLite;Data Source=" + db_ + ";");
    check_.Open();
  }

  // Each row becomes its fields joined by "|" in the query's column order, so whole rows compare
  // as strings.
  std::vector<std::string> Rows(const std::string& sql) {
    TNorvoDataset ds(&check_);
    ds.SetSQL(sql);
    ds.Open();
    std::vector<std::string> rows;
    for (; !ds.Eof(); ds.Next()) {
      std::string row;
      for (int i = 0; i < ds.FieldCount(); ++i) row += (i ? "|" : "") + ds.Fields(i).AsString();
      rows.push_back(row);
    }
    return rows;
  }
  // Everything a create or update may touch.
  std::vector<std::string> Snapshot() {
    // Including sid_sequence means a failed create that consumed a sid would also show as a
    // change.
    std::vector<std::string> all;
    for (const char* sql : {"select * from customer order by cust_sid", "select * from cust_address order by cust_sid, addr_no",
                            "select * from cust_suppl order by cust_sid, udf_id", "select * from sid_sequence"})
      for (const std::string& row : Rows(sql)) all.push_back(row);
    return all;
  }

  // Members initialize in declaration order, so dir_ exists before tns_ reads its path and before
  // SetUp fills db_ and opens check_.
  testing::IsolatedSettings isolated_;
  testing::TempDir dir_;
  testing::ScopedEnv tns_{"TNS_ADMIN", dir_.path().c_str()};
  std::string db_;
  TNorvoConnection check_;
};

// The first create takes the sid one past the demo sequence start and answers it with 201 in the
// response body; the next create takes the following sid.
TEST_P(CustomerWrites, ACreateAnswersItsNewSidAndReadsBack) {
  const std::string first = std::to_string(kDemoSidSequenceStart + 1);
  CustomerWriter bo;
  bo.Set({{"First Name", "Ann"}, {"Last Name", "O'Neil"}, {"Sbs No", "1"}, {"Store No", "2"}, {"Active", "1"},
          {"Charge Limit", "250.5"}, {"Created Date", "2024-03-01"}, {"Cust Id", "77"}, {"Address1", "1 Main St"},
          {"ZIP", "0150"}});
  THTTPResponseInfo response;
  bo.CreateRow(response);
  EXPECT_EQ(response.ResponseNo, 201);
  EXPECT_EQ(bo.ParentRecordID(), first);
  EXPECT_EQ(response.ContentText, "<Customer><ATT id='Cust Sid'>" + first + "</ATT></Customer>");

  // Read back through the customer read statement, the address included.
  TCustomerRESTBO reader(5);
  reader.SetAttributeList("Cust Sid,First Name,Last Name,Sbs No,Store No,Active,Charge Limit,Created Date,Cust Id,"
                          "Address1,ZIP");
  reader.SetFilterList("Cust Sid,eq," + first);
  std::vector<std::string> used;
  // The read statement formats the stored date as 03/01/2024 and joins the address row, which gets
  // addr_no 1.
  EXPECT_EQ(Rows(reader.ConstructReadSQL(used)),
            std::vector<std::string>{first + "|Ann|O'Neil|1|2|1|250.5|03/01/2024|77|1 Main St|0150"});
  EXPECT_EQ(Rows("select addr_no from cust_address where cust_sid = " + first), std::vector<std::string>{"1"});
  // A supplement row for each user-defined field of type 1 of subsidiary 1.
  EXPECT_EQ(Rows("select udf_id from cust_suppl where cust_sid = " + first + " order by udf_id"),
            (std::vector<std::string>{"1", "3"}));

  CustomerWriter second;
  second.Set({{"Last Name", "Second"}, {"Sbs No", "1"}});
  THTTPResponseInfo secondResponse;
  second.CreateRow(secondResponse);
  EXPECT_EQ(secondResponse.ResponseNo, 201);
  EXPECT_EQ(second.ParentRecordID(), std::to_string(kDemoSidSequenceStart + 2));
  EXPECT_EQ(Rows("select last_name from customer where cust_sid = " + second.ParentRecordID()),
            std::vector<std::string>{"Second"});
}

// The three requests fail at the address, UDF and customer levels, and each must leave every table
// and the sid sequence exactly as before.
TEST_P(CustomerWrites, AFailureAtAnyLevelLeavesNothingBehind) {
  const auto before = Snapshot();
  const std::vector<std::vector<std::pair<std::string, std::string>>> requests = {
      {{"Last Name", "Lost"}, {"Sbs No", "1"}, {"Address1", "1 Main St"}, {"Addr Type Id", "abc"}},  // address level
      {{"Last Name", "Lost"}, {"Sbs No", "1"}, {"UDF 3 Value", "x"}},                               // UDF level
      {{"Last Name", "Lost"}, {"Sbs No", "1"}, {"Active", "7"}},                                    // customer level
  };
  for (const auto& request : requests) {
    CustomerWriter bo;
    bo.Set(request);
    THTTPResponseInfo response;
    EXPECT_THROW(bo.CreateRow(response), EHTTPResponseException);
    EXPECT_EQ(Snapshot(), before);
  }
  // A failing supplement insert rolls the customer back as well.
  check_.Execute("create trigger no_suppl before insert on cust_suppl begin select raise(abort, 'refused'); end");
  CustomerWriter bo;
  bo.Set({{"Last Name", "Lost"}, {"Sbs No", "1"}});
  THTTPResponseInfo response;
  EXPECT_THROW(bo.CreateRow(response), EServerError);
  EXPECT_EQ(Snapshot(), before);
}

// Snapshots of every other customer and of every address except the target's first one show that
// the update touched nothing else.
TEST_P(CustomerWrites, AnUpdateChangesExactlyOneCustomer) {
  const std::string target = std::to_string(kDemoCustSidBase + 3);
  const auto customersBefore = Rows("select * from customer where cust_sid <> " + target + " order by cust_sid");
  const auto addressesBefore =
      Rows("select * from cust_address where cust_sid <> " + target + " or addr_no <> 1 order by cust_sid, addr_no");
  CustomerWriter bo;
  bo.SetFilterList("Cust Sid,eq," + target);
  bo.Set({{"Last Name", "Updated"}, {"Charge Limit", "99.25"}, {"Address1", "2 Side St"}});
  THTTPResponseInfo response;
  bo.UpdateRow(response);
  EXPECT_EQ(response.ResponseNo, 200);
  EXPECT_EQ(Rows("select last_name, credit_limit from customer where cust_sid = " + target),
            std::vector<std::string>{"Updated|99.25"});
  EXPECT_EQ(Rows("select address1 from cust_address where addr_no = 1 and cust_sid = " + target),
            std::vector<std::string>{"2 Side St"});
  EXPECT_EQ(Rows("select * from customer where cust_sid <> " + target + " order by cust_sid"), customersBefore);
  EXPECT_EQ(Rows("select * from cust_address where cust_sid <> " + target + " or addr_no <> 1 order by cust_sid, addr_no"),
            addressesBefore);

  // Another comparison on the identifier is refused and changes nothing.
  const auto before = Snapshot();
  CustomerWriter others;
  others.SetFilterList("Cust Sid,ne," + target);
  others.Set({{"Last Name", "Everybody"}});
  THTTPResponseInfo refused;
  EXPECT_THROW(others.UpdateRow(refused), EInvalidRequest);
  EXPECT_EQ(Snapshot(), before);

  // A well-formed update naming no existing customer answers 404 and changes nothing.
  CustomerWriter missing;
  missing.SetFilterList("Cust Sid,eq,12345");
  missing.Set({{"Last Name", "Nobody"}});
  THTTPResponseInfo notFound;
  missing.UpdateRow(notFound);
  EXPECT_EQ(notFound.ResponseNo, 404);
  EXPECT_EQ(Snapshot(), before);
}

// The name generator gives each instance the road name as its test name suffix.
INSTANTIATE_TEST_SUITE_P(Roads, CustomerWrites, ::testing::Values("SQLite", "ODBC"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace norvo
