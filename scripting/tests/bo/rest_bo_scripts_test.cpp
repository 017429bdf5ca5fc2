/*
 * Tests the REST business-object decorator, which turns a request's attributes, filters, paging
 * and values into script text and runs it on a pool of two worker threads. TableProcessor answers
 * the business-object built-ins from table_, five rows with IDs 1 to 5, so each test checks the
 * generated script, the table it changes and the HTTP answer. The fixture's factory copies the
 * failure switches into every processor it builds. Request data reaches the scripts only as
 * variables, and Args turns those names back into values.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bo/quilbo_rest_bo_decorator.h"
#include "foundation/string_utils.h"
#include "retailpro/abstract_rest_bo.h"
#include "retailpro/http_exceptions.h"
#include "workers/quilbo_v9_worker_threads.h"

namespace norvo {
namespace {

using TRow = std::map<std::string, std::string>;

// A business object whose identifier attribute is ID.
class ItemBO : public TAbstractRESTBO {
 public:
  ItemBO() : TAbstractRESTBO(1) { FBOName = "Item"; }
  std::string ClassName() const override { return "ItemBO"; }
  // Update and delete require an EQ filter on this attribute, as the message checked in
  // UpdateAndDeleteNeedTheIdentifierFilter shows.
  std::string IdentifierAttribute() override { return "ID"; }
  // The values as a request gave them (one per attribute).
  void SetValues(std::vector<std::string> AValues) { FValues = std::move(AValues); }
};

// A processor whose business-object built-ins work on an in-memory table: an argument that
// names a script variable stands for its value; texts are answered in double quotes with their
// quotes escaped, as the language's literals need.
class TableProcessor : public TQuilboScriptLanguageCommon {
 public:
  explicit TableProcessor(std::vector<TRow>& ATable) : FTable(ATable) {}

  std::string Process_CREATEBO(const std::string&) override { return "1"; }
  std::string Process_CLEARINCLUDED(const std::string&) override {
    FIncluded.clear();
    return Ok();
  }
  std::string Process_SETFILTER(const std::string& A) override {
    auto p = Args(A);
    // Argument 0 is the BO handle, 1 the attribute and 3 the value. Argument 2, the operator, is
    // not read, so every filter here tests equality.
    FFilters.push_back({p.at(1), p.at(3)});
    return Ok();
  }
  std::string Process_INCLUDE(const std::string& A) override {
    FIncluded.push_back(Args(A).at(1));
    return Ok();
  }
  std::string Process_INCLUDEWITHALIAS(const std::string& A) override {
    auto p = Args(A);
    // Each alias argument keeps only the text before its first '=', or all of it when there is
    // none.
    for (std::size_t i = 1; i < p.size(); ++i) FIncluded.push_back(p[i].substr(0, p[i].find('=')));
    return Ok();
  }
  std::string Process_OPEN(const std::string&) override {
    if (OpenRaises) throw EQuilboScriptException(403, "Forbidden", "not for you");
    FCursor.clear();
    for (std::size_t i = 0; i < FTable.size(); ++i) {
      bool match = true;
      // A row is kept only when it equals the value of every filter; a missing attribute reads as
      // empty, and with no filters every row is kept.
      for (const auto& [attr, value] : FFilters) match = match && FTable[i][attr] == value;
      if (match) FCursor.push_back(i);
    }
    FPos = 0;
    return Ok();
  }
  // The answers are quoted because the scripts compare rstat with literals such as "FALSE"; moving
  // past the last row gives "TRUE".
  std::string Process_EOF(const std::string&) override { return FPos >= FCursor.size() ? "\"TRUE\"" : "\"FALSE\""; }
  std::string Process_FIRST(const std::string&) override {
    FPos = 0;
    return Ok();
  }
  std::string Process_NEXT(const std::string&) override {
    ++FPos;
    return Ok();
  }
  std::string Process_LOCATE(const std::string& A) override {
    auto p = Args(A);
    // On a miss FPos ends past the cursor and "NOTFOUND" is answered, which the delete script
    // appends to its 404 text.
    for (FPos = 0; FPos < FCursor.size(); ++FPos)
      if (FTable[FCursor[FPos]][p.at(1)] == p.at(2)) return Ok();
    return "\"NOTFOUND\"";
  }
  std::string Process_PUSHEVENTRESPONSE(const std::string&) override { return Ok(); }
  std::string Process_INSERT(const std::string&) override {
    FPending = TRow{};
    FInserting = true;
    return Ok();
  }
  std::string Process_EDIT(const std::string&) override {
    // EDIT copies the current row, so POST writes it back whole with only the set values changed.
    FPending = FTable[FCursor.at(FPos)];
    FInserting = false;
    return Ok();
  }
  std::string Process_SETVALUE(const std::string& A) override {
    auto p = Args(A);
    FPending[p.at(1)] = p.at(2);
    return Ok();
  }
  std::string Process_POST(const std::string&) override {
    if (PostFails) throw std::runtime_error("table is read-only");
    if (FInserting) {
      // A new row's ID is the table size plus one, so with the five starting rows the first insert
      // gets "6". The cursor then moves onto the new row, so GETVALUE reads it.
      FPending["ID"] = std::to_string(FTable.size() + 1);
      FTable.push_back(FPending);
      FCursor.push_back(FTable.size() - 1);
      FPos = FCursor.size() - 1;
    } else {
      FTable[FCursor.at(FPos)] = FPending;
    }
    return Ok();
  }
  std::string Process_GETVALUE(const std::string& A) override { return Quote(FTable[FCursor.at(FPos)][Args(A).at(1)]); }
  std::string Process_DELETE(const std::string&) override {
    FTable.erase(FTable.begin() + static_cast<long>(FCursor.at(FPos)));
    return Ok();
  }
  std::string Process_CLOSE(const std::string&) override {
    // RESPONSECODE is set through the script variables, as though the script had set it, so the
    // test can check how the decorator treats that status.
    if (!CloseSetsCode.empty()) ScriptVars().SetValue("RESPONSECODE", CloseSetsCode);
    return Ok();
  }
  std::string Process_GETINCLUDEDATTRIBUTESXMLWITHIDS(const std::string& A) override {
    const std::string format = Args(A).at(1);
    const TRow& row = FTable[FCursor.at(FPos)];
    std::string out;
    for (std::size_t i = 0; i < FIncluded.size(); ++i) {
      const std::string v = row.count(FIncluded[i]) ? row.at(FIncluded[i]) : "";
      // Backslashes are doubled before quotes are escaped; the other order would also double the
      // backslashes added for the quotes.
      if (format == "JSON")
        out += (i ? "," : "") + std::string("\"") + FIncluded[i] + "\":\"" + ReplaceAll(ReplaceAll(v, "\\", "\\\\"), "\"", "\\\"") + "\"";
      else if (format == "CSV")
        out += (i ? "," : "") + std::string("\"") + ReplaceAll(v, "\"", "\"\"") + "\"";
      else
        out += "<ATT id='" + FIncluded[i] + "'>" + v + "</ATT>";
    }
    // The whole text is quoted once more as a script literal, so it can be assigned to FIELDS.
    return Quote(out);
  }

  bool OpenRaises = false;
  bool PostFails = false;
  std::string CloseSetsCode;

 private:
  static std::string Ok() { return "\"SUCCESS\""; }
  static std::string Quote(const std::string& S) { return "\"" + ReplaceAll(S, "\"", "\\\"") + "\""; }
  std::vector<std::string> Args(const std::string& A) {
    std::vector<std::string> out;
    // An argument that names a script variable is replaced by its value, so request data passed as
    // FILTERVALUE0 or similar arrives as sent, whatever quotes or line breaks it holds.
    for (const auto& p : ParseFunctionParams(A, -1, "")) {
      std::string value;
      out.push_back(ScriptVars().Find(p, value) ? value : p);
    }
    return out;
  }

  std::vector<TRow>& FTable;
  std::vector<std::pair<std::string, std::string>> FFilters;
  std::vector<std::string> FIncluded;
  std::vector<std::size_t> FCursor;
  std::size_t FPos = 0;
  TRow FPending;
  bool FInserting = false;
};

class RestBOScriptsThreaded : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 1; i <= 5; ++i) table_.push_back({{"ID", std::to_string(i)}, {"NAME", "n" + std::to_string(i)}});
    // The switches are read each time a processor is built, so a test that changes them affects
    // only the requests made afterwards.
    bo_.SetDecorator(std::make_unique<TQuilboRESTBODecorator>(&bo_, [this] {
      auto p = std::make_shared<TableProcessor>(table_);
      p->OpenRaises = openRaises_;
      p->PostFails = postFails_;
      p->CloseSetsCode = closeSetsCode_;
      return p;
    }, &pool_));
  }

  THTTPResponseInfo Read(const std::string& attributes, TAcceptType format, const std::string& start = "0",
                         const std::string& limit = "0", const std::string& filters = "") {
    bo_.SetAttributeList(attributes);
    bo_.SetFormat(format);
    bo_.SetStart(start);
    bo_.SetLimit(limit);
    bo_.SetFilterList(filters);
    THTTPResponseInfo r;
    bo_.ReadRows(r);
    // Every answer's ContentLength must equal the byte count of its text.
    EXPECT_EQ(r.ContentLength, static_cast<long long>(r.ContentText.size()));
    return r;
  }

  std::vector<TRow> table_;
  ItemBO bo_;
  // Declared after bo_, so it is destroyed first and its threads end before bo_ and table_ go
  // away.
  TWorkerThreadManager pool_{2};
  bool openRaises_ = false;
  bool postFails_ = false;
  std::string closeSetsCode_;
};

TEST_F(RestBOScriptsThreaded, WithoutADecoratorTheOperationsAreNotImplemented) {
  // Built outside the fixture, this ItemBO has no decorator, so none of the four operations can
  // build a script.
  ItemBO plain;
  THTTPResponseInfo r;
  EXPECT_THROW(plain.ReadRows(r), ENotYetImplemented);
  EXPECT_THROW(plain.CreateRow(r), ENotYetImplemented);
  EXPECT_THROW(plain.UpdateRow(r), ENotYetImplemented);
  EXPECT_THROW(plain.DeleteRow(r), ENotYetImplemented);
}

TEST_F(RestBOScriptsThreaded, ReadScriptGolden) {
  bo_.SetAttributeList("ID,NAME");
  bo_.SetFormat(atJSON);
  bo_.SetStart("3");
  bo_.SetLimit("2");
  bo_.SetFilterList("Sbs No,EQ,1");
  // Names and values never appear in the script text: the attributes become ATTRALIAS0 and
  // ATTRALIAS1, and the filter becomes FILTERATTR0 and FILTERVALUE0. Start 3 shows as "rowcnt = 3"
  // in the skip loop, which moves two rows forward, and limit 2 shows as "rowcnt = 2" in the
  // answer loop.
  const std::vector<std::string> expected = {
      "SET BOHandle = CreateBO( 1 )",
      "SET rstat = ClearIncluded( BOHandle )",
      "SET rstat = SetFilter( BOHandle, FILTERATTR0, 1, FILTERVALUE0, FALSE )",
      "SET rstat = IncludeWithAlias( BOHandle, ATTRALIAS0,ATTRALIAS1)",
      "SET rstat = Open( BOHandle )",
      "IF rstat = \"SUCCESS\" THEN",
      "  SET RESPONSEBODY = COLLECTIONSTART",
      "  SET first = \"TRUE\"",
      "  SET rstat = EOF( BOHandle )",
      "  SET rowcnt = 1",
      "  WHILE rstat = \"FALSE\" DO",
      "    IF rowcnt = 3 THEN",
      "      SET rstat = \"TRUE\"",
      "    ELSE",
      "      SET rstat = Next( BOHandle )",
      "      SET rstat = EOF( BOHandle )",
      "      INC(rowcnt)",
      "    ENDIF",
      "  ENDWHILE",
      "  SET rstat = EOF( BOHandle )",
      "  SET rowcnt = 0",
      "  WHILE rstat = \"FALSE\" DO",
      "    IF first = \"TRUE\" THEN",
      "      SET first = \"FALSE\"",
      "    ELSE",
      "      SET RESPONSEBODY = RESPONSEBODY + \",\"",
      "    ENDIF",
      "    SET FIELDS = GetIncludedAttributesXMLWithIDs( BOHandle, \"JSON\" )",
      "    SET RESPONSEBODY = RESPONSEBODY + ROWSTART + FIELDS + ROWEND",
      "    SET rstat = Next( BOHandle )",
      "    SET rstat = EOF( BOHandle )",
      "    INC(rowcnt)",
      "    IF rowcnt = 2 THEN",
      "      SET rstat = \"TRUE\"",
      "    ENDIF",
      "  ENDWHILE",
      "  SET RESPONSEBODY = RESPONSEBODY + COLLECTIONEND",
      "ELSE",
      "  SET errmsg = \"Unable to open BO.  Open status = \" + rstat",
      "ENDIF",
      "SET rstat = ClearIncluded( BOHandle )",
      "SET rstat = Close( BOHandle )",
      "SET rstat = ClearIncluded( BOHandle )",
      "IF errmsg = \"\" THEN",
      "ELSE",
      "  SET RESPONSECODE = \"400\"",
      "  SET RESPONSEBODY = errmsg",
      "ENDIF",
  };
  std::string text;
  // Every line ends with CRLF, the last one included.
  for (const auto& line : expected) text += line + "\r\n";
  EXPECT_EQ(bo_.ConstructReadScript(), text);
}

TEST_F(RestBOScriptsThreaded, DeleteScriptGolden) {
  bo_.SetAttributeList("NAME");
  bo_.SetFilterList("ID,EQ,3");
  const std::vector<std::string> expected = {
      "SET BOHandle = CreateBO( 1 )",
      "SET rstat = SetFilter( BOHandle, FILTERATTR0, 1, FILTERVALUE0 )",
      "SET rstat = Include( BOHandle, ATTRNAME0 )",
      "SET rstat = Open( BOHandle )",
      "IF rstat = \"SUCCESS\" THEN",
      "  SET rstat = Locate( BOHandle, IDATTR, IDVALUE )",
      "  IF rstat = \"SUCCESS\" THEN",
      "    SET rstat = Delete( BOHandle )",
      "    IF rstat = \"SUCCESS\" THEN",
      "      SET RESPONSECODE=\"200\"",
      "    ELSE",
      "      SET RESPONSECODE=\"409\"",
      "      SET errmsg = \"Conflict, record could not be deleted. \"",
      "      SET errmsg = errmsg + rstat",
      "    ENDIF",
      "  ELSE",
      "    SET RESPONSECODE=\"404\"",
      "    SET errmsg = \"Row not found\"",
      "    SET errmsg = errmsg + rstat",
      "  ENDIF",
      "ELSE",
      "  SET RESPONSECODE=\"500\"",
      "  SET errmsg = \"Unable to open BO.  Open status = \"",
      "  SET errmsg = errmsg + rstat",
      "ENDIF",
      "SET rstat = Close( BOHandle )",
      "SET rstat = ClearIncluded( BOHandle )",
      "IF errmsg = \"\" THEN",
      "ELSE",
      "  SET RESPONSEBODY = errmsg",
      "ENDIF",
  };
  std::string text;
  for (const auto& line : expected) text += line + "\r\n";
  EXPECT_EQ(bo_.ConstructDeleteScript(), text);
  // The request's data only as variables.
  const auto vars = bo_.ScriptVariables();
  // The variables come as pairs and are gathered into a map so they can be looked up by name.
  const std::map<std::string, std::string> byName(vars.begin(), vars.end());
  EXPECT_EQ(byName.at("IDVALUE"), "3");
  EXPECT_EQ(byName.at("FILTERATTR0"), "ID");
  EXPECT_EQ(byName.at("ATTRNAME0"), "NAME");
}

// Start counts rows from 1; the limit is the number of rows answered; 0 is every row.
TEST_F(RestBOScriptsThreaded, PagingAnswersExactlyTheRequestedRows) {
  struct Case {
    const char* start;
    const char* limit;
    const char* ids;
  } cases[] = {
      {"0", "0", "1,2,3,4,5"}, {"1", "0", "1,2,3,4,5"}, {"1", "2", "1,2"}, {"3", "0", "3,4,5"}, {"3", "2", "3,4"},
      {"5", "10", "5"},        {"6", "0", ""},          {"0", "1", "1"},   {"2", "1", "2"},
  };
  for (const auto& c : cases) {
    auto r = Read("ID", atCSV, c.start, c.limit);
    EXPECT_EQ(r.ResponseNo, 200);
    std::string ids;
    for (const std::string& line : SplitString(r.ContentText, '\n'))
      if (line.size() > 2 && line != "\"ID\"\r") ids += (ids.empty() ? "" : ",") + line.substr(1, line.size() - 3);
    EXPECT_EQ(ids, c.ids) << "start " << c.start << " limit " << c.limit << ": " << r.ContentText;
  }
}

TEST_F(RestBOScriptsThreaded, AnswersInEachFormatKeepTheirQuotesAndLineEnds) {
  // Index 1 holds the row with ID 2.
  table_[1]["NAME"] = "say \"hi\", \\ ok";
  auto csv = Read("ID,NAME", atCSV, "1", "2");
  // CSV doubles the inner quotes, keeps the backslash and writes the header line first.
  EXPECT_EQ(csv.ContentText, "\"ID\",\"NAME\"\r\n\"1\",\"n1\"\r\n\"2\",\"say \"\"hi\"\", \\ ok\"\r\n");
  auto json = Read("ID,NAME", atJSON, "1", "2");
  // JSON escapes the quotes and the backslash and joins the rows with commas inside brackets.
  EXPECT_EQ(json.ContentText, "[{\"ID\":\"1\",\"NAME\":\"n1\"},{\"ID\":\"2\",\"NAME\":\"say \\\"hi\\\", \\\\ ok\"}]");
  // Start 4 with the default limit 0 answers rows 4 and 5, wrapped in an element named by
  // PluralName.
  auto xml = Read("ID", atXML, "4");
  EXPECT_EQ(xml.ContentText, "<" + bo_.PluralName() + "><Item><ATT id='ID'>4</ATT></Item><Item><ATT id='ID'>5</ATT></Item></" +
                                 bo_.PluralName() + ">");
  // An EQ filter on the identifier answers that row alone, without a row loop.
  auto one = Read("ID,NAME", atJSON, "0", "0", "ID,EQ,3");
  EXPECT_EQ(one.ContentText, "[{\"ID\":\"3\",\"NAME\":\"n3\"}]");
}

TEST_F(RestBOScriptsThreaded, HostileValuesAreStoredAsSent) {
  // The value holds quotes, a backslash and line breaks followed by script statements; the test
  // expects it stored as sent, with none of those statements run.
  const std::string hostile = "a\"b\\c'd\r\nSET RESPONSECODE = \"500\"\r\nQUIT";
  bo_.SetAttributeList("NAME");
  bo_.SetFormat(atCSV);
  // The value goes in as the request gave it.
  bo_.SetValues({hostile});
  THTTPResponseInfo r;
  bo_.CreateRow(r);
  EXPECT_EQ(r.ResponseNo, 200) << r.ContentText;
  // Five rows already exist, so POST gives the new row ID 6.
  EXPECT_EQ(r.ContentText, "6\r\n");
  ASSERT_EQ(table_.size(), 6u);
  EXPECT_EQ(table_[5]["NAME"], hostile);

  // An update with a hostile value and a hostile filter value.
  bo_.SetFilterList("ID,EQ,2");
  bo_.SetValues({"x\" )\r\nSET rstat = Delete( BOHandle )"});
  bo_.SetFormat(atXML);
  THTTPResponseInfo u;
  bo_.UpdateRow(u);
  EXPECT_EQ(u.ResponseNo, 200) << u.ContentText;
  EXPECT_EQ(u.ContentText, "<Item><ATT id='ID'>2</ATT></Item>");
  ASSERT_EQ(table_.size(), 6u);
  // Index 1 is the row with ID 2 that the filter chose; the table still has six rows, so the
  // Delete inside the value did not run.
  EXPECT_EQ(table_[1]["NAME"], "x\" )\r\nSET rstat = Delete( BOHandle )");

  // A filter value that looks like script text only selects.
  table_[2]["NAME"] = "x\\y )\r\nQUIT";
  auto r2 = Read("ID", atCSV, "0", "0", "NAME,EQ,x\\y )\r\nQUIT");
  EXPECT_EQ(r2.ResponseNo, 200);
  // Only table_[2], the row with ID 3, holds exactly that NAME, so the filter selects it alone.
  EXPECT_EQ(r2.ContentText, "\"ID\"\r\n\"3\"\r\n");
}

TEST_F(RestBOScriptsThreaded, UpdateAndDeleteNeedTheIdentifierFilter) {
  bo_.SetAttributeList("NAME");
  bo_.SetValues({"changed"});
  // None of these filters is EQ on ID: there is no filter, an EQ on another attribute, and a GT on
  // ID.
  for (const char* filters : {"", "NAME,EQ,n1", "ID,GT,1"}) {
    bo_.SetFilterList(filters);
    THTTPResponseInfo u, d;
    bo_.UpdateRow(u);
    bo_.DeleteRow(d);
    EXPECT_EQ(u.ResponseNo, 400) << filters;
    EXPECT_EQ(d.ResponseNo, 400) << filters;
    EXPECT_EQ(d.ContentText, "A filter with the operator EQ on the identifier attribute ID is required");
    EXPECT_EQ(d.ContentLength, static_cast<long long>(d.ContentText.size()));
  }
  // Both 400 answers left the table unchanged.
  ASSERT_EQ(table_.size(), 5u);
  EXPECT_EQ(table_[0]["NAME"], "n1");

  bo_.SetFilterList("ID,EQ,4");
  THTTPResponseInfo d;
  bo_.DeleteRow(d);
  EXPECT_EQ(d.ResponseNo, 200);
  ASSERT_EQ(table_.size(), 4u);
  // Once the row with ID 4 at index 3 is gone, the row with ID 5 moves down to index 3.
  EXPECT_EQ(table_[3]["ID"], "5");
}

TEST_F(RestBOScriptsThreaded, MissingRowsAndFailuresAnswerTheirStatus) {
  bo_.SetAttributeList("NAME");
  bo_.SetFilterList("ID,EQ,99");
  THTTPResponseInfo d;
  bo_.DeleteRow(d);
  EXPECT_EQ(d.ResponseNo, 404);
  // LOCATE answers "NOTFOUND" for ID 99, and the delete script appends rstat to "Row not found".
  EXPECT_EQ(d.ContentText, "Row not foundNOTFOUND");
  THTTPResponseInfo u;
  bo_.SetValues({"x"});
  bo_.UpdateRow(u);
  EXPECT_EQ(u.ResponseNo, 404);
  EXPECT_EQ(u.ContentText, "Matching record not found");

  // A processor error answers 500 whatever RESPONSECODE holds.
  postFails_ = true;
  bo_.SetFilterList("");
  THTTPResponseInfo c;
  bo_.CreateRow(c);
  // POST throws std::runtime_error, which a worker task's run turns into code 500; "Error
  // processing request" is 24 bytes long.
  EXPECT_EQ(c.ResponseNo, 500);
  EXPECT_EQ(c.ContentText, "Error processing request");
  EXPECT_EQ(c.ContentLength, 24);
  EXPECT_EQ(table_.size(), 5u);
  postFails_ = false;

  // A status the script cannot send answers 500.
  closeSetsCode_ = "999";
  auto r = Read("ID", atCSV);
  EXPECT_EQ(r.ResponseNo, 500);
  closeSetsCode_ = "";

  // A script exception ends the run with its status, its HTTP error text and its message.
  openRaises_ = true;
  auto f = Read("ID", atCSV);
  EXPECT_EQ(f.ResponseNo, 403);
  // The answer joins the exception's HTTP text "Forbidden" and its message "not for you" with two
  // blanks and a CRLF.
  EXPECT_EQ(f.ContentText, "Forbidden  \r\nnot for you");
  EXPECT_EQ(f.ContentLength, static_cast<int>(f.ContentText.size()));
}

}  // namespace
}  // namespace norvo
