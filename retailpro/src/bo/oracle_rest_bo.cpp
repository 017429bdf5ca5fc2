// The Oracle business object: the paging wrapper around the read SQL, and the reads, creates and
// updates of the REST side on sessions of their own.

#include "retailpro/oracle_rest_bo.h"

#include <functional>
#include <memory>
#include <string>

#include "foundation/abstract_error.h"
#include "foundation/log_routines.h"
#include "retailpro/http_exceptions.h"
#include "retailpro/norvo_connection.h"
#include "retailpro/oracle_session.h"
#include "retailpro/rpro_common.h"

namespace norvo {

namespace {

// Each of these four helpers forwards to FrameworkLogger only when one is set, so with no logger
// the calls do nothing.
void FwLog(int level, const std::string& msg, const std::string& area) {
  if (FrameworkLogger) FrameworkLogger->log(level, msg, LogTagInfo, area);
}
void FwExc(const std::exception& e, const std::string& area) {
  if (FrameworkLogger) FrameworkLogger->exc(e, area);
}
void FwEnter(int level, const std::string& area) {
  if (FrameworkLogger) FrameworkLogger->logenter(level, area);
}
void FwExit(int level, const std::string& area) {
  if (FrameworkLogger) FrameworkLogger->logexit(level, area);
}

std::string SQLLogLine(const std::string& sql) { return "SQL constructed, opening session to query using [" + sql + "]"; }

// A business object's own session, with the plug-in account (the session layer connects with the
// database account of the settings).
std::unique_ptr<TOracleSession> OpenOwnSession() {
  return NewSession(kRProDataSource, RProPluginUser(), RProPluginPassword(), true);
}

// The transaction of a create or update, on either road: rolled back unless committed.
class TSessionTransaction {
 public:
  // The transaction starts on construction and the session is held by reference, so the session
  // must be open already and must outlive this object.
  explicit TSessionTransaction(TOracleSession& ASession) : FSession(ASession) { FSession.StartTransaction(); }
  // Rollback is called on every destruction, including after Commit; on an error path it undoes
  // whatever ran since StartTransaction.
  ~TSessionTransaction() {
    try {
      FSession.Rollback();
    } catch (...) {
      // A destructor must not raise; the statement's own error is already on its way.
    }
  }
  void Commit() { FSession.Commit(); }

 private:
  TOracleSession& FSession;
};

// A statement that could not be built fails the whole request instead of being skipped.
void RequireStatement(const std::string& ASQL, const char* AWhat, int ALevel) {
  if (ASQL.empty())
    throw EServerError(std::string("The ") + AWhat + " statement of level " + std::to_string(ALevel) +
                       " could not be built");
}

// Disconnect errors are swallowed and the pointer is reset in every case, so afterwards the
// session is null; a null session is left alone.
void CloseSession(std::unique_ptr<TOracleSession>& session) {
  if (!session) return;
  try {
    session->SetConnected(false);
  } catch (...) {
    // The session goes either way; a failed disconnect changes nothing.
  }
  session.reset();
}

// Integers and floats become their text form and text values are returned as they are; any other
// kind yields an empty string.
std::string DbValueText(const TDbValue& v) {
  switch (v.Type) {
    case TDbValue::Kind::Integer: return std::to_string(v.Int);
    case TDbValue::Kind::Float: return VariantToString(Variant::FromDouble(v.Real));
    case TDbValue::Kind::Text: return v.Text;
    default: return "";
  }
}

}  // namespace

TOracleRESTBO::TOracleRESTBO(int ABOType) : TAbstractRESTBO(ABOType) {}

TOracleRESTBO::~TOracleRESTBO() { FValuesList.clear(); }

// Example: area TOracleRESTBO.ReadRows with ClassName() returning Name gives
// TOracleRESTBO.ReadRows[Name], used in the enter and exit log lines.
std::string TOracleRESTBO::ClassArea(const std::string& AArea) const { return AArea + "[" + ClassName() + "]"; }

// Each of these five statement builders throws EAbstractError naming the class and the method, so
// a subclass must override the ones that its read, create or update path calls.
std::string TOracleRESTBO::ConstructReadSQL(std::vector<std::string>&) {
  throw EAbstractError(ClassName() + ".ConstructReadSQL");
}

void TOracleRESTBO::AssignFilters(int, TOracleQuery&, TFilterList&) {
  throw EAbstractError(ClassName() + ".AssignFilters");
}

void TOracleRESTBO::AssignParameters(int, TOracleQuery&, const std::vector<std::string>&, std::vector<std::string>&) {
  throw EAbstractError(ClassName() + ".AssignParameters");
}

void TOracleRESTBO::ConstructCreateSQL(int, std::vector<std::string>&, std::string&, TChildLevelFlags&) {
  throw EAbstractError(ClassName() + ".ConstructCreateSQL");
}

void TOracleRESTBO::ConstructUpdateSQL(int, std::vector<std::string>&, std::string&, TChildLevelFlags&,
                                       TFilterList&) {
  throw EAbstractError(ClassName() + ".ConstructUpdateSQL");
}

// Does nothing here; it runs once at the end of a level-0 create, after the child levels, inside
// the same transaction.
void TOracleRESTBO::DoSupplementalInserts(TOracleSession&, THTTPResponseInfo&) {}

// ---- reads ----

void TOracleRESTBO::ReadRows(THTTPResponseInfo& AResponseInfo) { DoOracleReadRows(AResponseInfo); }

void TOracleRESTBO::DoOracleReadRows(THTTPResponseInfo& AResponseInfo) {
  ReadOnOwnSession("TOracleRESTBO.DoOracleReadRows", "read",
                   [&](TNorvoDataset& ADataset, const std::vector<std::string>& AttributesUsed) {
                     OutputReadResults(ADataset, AttributesUsed, AResponseInfo);
                   });
}

// Builds the paged SQL, opens a session of its own, runs the statement and hands the open dataset
// and the attribute names to AUse. Any exception is logged with the SQL and not rethrown, so the
// response keeps whatever was set before the failure.
void TOracleRESTBO::ReadOnOwnSession(const std::string& AArea, const std::string& AWhat,
                                     const std::function<void(TNorvoDataset&, const std::vector<std::string>&)>& AUse) {
  FwEnter(7, ClassArea(AArea));
  std::string sql;
  std::unique_ptr<TOracleSession> session;
  std::unique_ptr<TOracleDataset> dataset;
  try {
    std::vector<std::string> attributesUsed;
    // The SQL is built before the session opens, so a builder failure opens no session; sql lives
    // outside the try so the error log can show it.
    sql = ConstructPagedReadSQL(attributesUsed, AArea);
    session = OpenOwnSession();
    dataset = TryNewSessionDataset(session.get(), "");
    if (!dataset) throw EDatabaseError("The dataset of the " + AWhat + " could not be created");
    dataset->SetSQL(sql);
    dataset->Open();
    AUse(*dataset, attributesUsed);
    dataset->Close();
  } catch (const std::exception& e) {
    FwExc(e, AArea + ":  SQL=[" + sql + "]");
  }
  // The dataset is freed before its session closes, on the normal path and after a logged error
  // alike.
  dataset.reset();
  CloseSession(session);
  FwExit(7, ClassArea(AArea));
}

void TOracleRESTBO::OutputReadResults(TNorvoDataset& ADataset, const std::vector<std::string>& AttributesUsed,
                                      THTTPResponseInfo& AResponseInfo) {
  const std::string area = "TOracleRESTBO.OutputReadResults";
  FwEnter(7, ClassArea(area));
  // A failure while building the payload becomes a 500 with a fixed text instead of propagating.
  try {
    TStringBuilder builder(kExportBufferCapacity);
    ConstructReadOutput(builder, ADataset, AttributesUsed);
    AResponseInfo.ResponseNo = 200;
    AResponseInfo.ContentText = builder.ToString();
    AResponseInfo.ContentLength = static_cast<long long>(AResponseInfo.ContentText.size());
  } catch (const std::exception& e) {
    FwExc(e, ClassName() + ".OutputReadResults");
    AResponseInfo.ResponseNo = 500;
    AResponseInfo.ContentText = "Error constructing response payload";
    AResponseInfo.ContentLength = static_cast<long long>(AResponseInfo.ContentText.size());
  }
  FwExit(7, ClassArea(area));
}

// Exports go through the same paged read as ReadRows, so FStart and FLimit bound the exported rows
// as well.
void TOracleRESTBO::ExportRows(const TExportProc& AExportProc) {
  ReadOnOwnSession("TOracleRESTBO.ExportRows", "export",
                   [&](TNorvoDataset& ADataset, const std::vector<std::string>& AttributesUsed) {
                     ExportResults(ADataset, AttributesUsed, AExportProc, 1000, false);
                   });
}

// ---- creates ----

void TOracleRESTBO::CreateRow(THTTPResponseInfo& AResponseInfo) {
  InOwnTransaction("TOracleRESTBO.CreateRow",
                   [&](TOracleSession& ASession) { DoOracleCreateRow(ASession, AResponseInfo, 0); });
}

// At level 0 the parent row is inserted, its new ID stored and answered, then each flagged child
// level is inserted in order on the same session, then the supplemental inserts run. At a child
// level only its own insert runs and its flags are not followed.
void TOracleRESTBO::DoOracleCreateRow(TOracleSession& ASession, THTTPResponseInfo& AResponseInfo, int ALevel) {
  const std::string area = "TOracleRESTBO.DoOracleCreateRow";
  FwEnter(7, ClassArea(area));
  std::string sql;
  try {
    std::vector<std::string> columns;
    TChildLevelFlags children = {false, false, false, false, false};
    std::unique_ptr<TOracleQuery> query = TryNewSession(&ASession, "");
    if (!query) throw EDatabaseError("The query of the insert could not be created");
    ConstructCreateSQL(ALevel, columns, sql, children);
    RequireStatement(sql, "insert", ALevel);
    FwLog(9, SQLLogLine(sql), area);
    query->AddSQL(sql);
    AssignParameters(ALevel, *query, FValues, columns);
    query->ExecSQL();
    if (ALevel == 0) {
      // FParentRecordID is set before the child levels run, so it holds the parent's ID during
      // their inserts.
      FParentRecordID = GetCreatedID(*query, 0);
      OutputCreateResult(*query, AResponseInfo);
      // Example: flags {true, false, true, false, false} run levels 1 and 3, in that order.
      for (int i = 0; i < 5; ++i) {
        if (children[i]) DoOracleCreateRow(ASession, AResponseInfo, i + 1);
      }
      DoSupplementalInserts(ASession, AResponseInfo);
    }
    query->Close();
  } catch (const std::exception& e) {
    FwExc(e, area + ":  SQL=[" + sql + "]");
    FwExit(7, ClassArea(area));
    throw;
  }
  FwExit(7, ClassArea(area));
}

// Counts AIndex back from the last parameter: with 4 parameters, AIndex 0 gives index 3 and AIndex
// -1 gives index 2. Anything outside 0 to size-1 raises EDatabaseError, as does any call on a
// query with no parameters.
std::string TOracleRESTBO::GetCreatedID(TOracleQuery& AQuery, int AIndex) {
  const long long index = static_cast<long long>(AQuery.Params().size()) + AIndex - 1;
  if (index < 0 || index >= static_cast<long long>(AQuery.Params().size())) {
    throw EDatabaseError("Parameter index " + std::to_string(index) + " out of range");
  }
  return DbValueText(AQuery.Params()[static_cast<std::size_t>(index)].RawValue());
}

// Appends to the content rather than replacing it: one row with the identifier tag around
// FParentRecordID, then status 201.
void TOracleRESTBO::OutputCreateResult(TOracleQuery&, THTTPResponseInfo& AResponseInfo) {
  const std::string id = IdentifierAttribute();
  AResponseInfo.ContentText += RowStartTag(false) + StartColumnTag(0, id, false) + FParentRecordID +
                               EndColumnTag(0, id, false) + RowEndTag();
  AResponseInfo.ResponseNo = 201;
  AResponseInfo.ContentLength = static_cast<long long>(AResponseInfo.ContentText.size());
}

// ---- updates ----

void TOracleRESTBO::UpdateRow(THTTPResponseInfo& AResponseInfo) {
  InOwnTransaction("TOracleRESTBO.UpdateRow",
                   [&](TOracleSession& ASession) { DoOracleUpdate(ASession, AResponseInfo, 0); });
}

// Commits only if AWork returns. The inner block ends the transaction object, and so its Rollback
// call, before the session closes. On any exception the session is closed and the error is logged
// and rethrown.
void TOracleRESTBO::InOwnTransaction(const std::string& AArea, const std::function<void(TOracleSession&)>& AWork) {
  FwEnter(9, ClassArea(AArea));
  std::unique_ptr<TOracleSession> session;
  try {
    session = OpenOwnSession();
    {
      TSessionTransaction transaction(*session);
      AWork(*session);
      transaction.Commit();
    }
    CloseSession(session);
  } catch (const std::exception& e) {
    CloseSession(session);
    FwExc(e, AArea);
    FwExit(9, ClassArea(AArea));
    throw;
  }
  FwExit(9, ClassArea(AArea));
}

// Unlike creates, every level follows its own child flags, so child levels can go deeper. A level
// with no columns runs no statement but still updates its children.
void TOracleRESTBO::DoOracleUpdate(TOracleSession& ASession, THTTPResponseInfo& AResponseInfo, int ALevel) {
  const std::string area = "TOracleRESTBO.DoOracleUpdate";
  FwEnter(7, ClassArea(area));
  std::string sql;
  try {
    std::vector<std::string> columns;
    TFilterList filters;
    TChildLevelFlags children = {false, false, false, false, false};
    ConstructUpdateSQL(ALevel, columns, sql, children, filters);
    std::unique_ptr<TOracleQuery> query;
    // An empty column list means the request touched nothing at this level, so the empty-SQL check
    // and the query are both skipped.
    if (!columns.empty()) {
      RequireStatement(sql, "update", ALevel);
      FwLog(9, SQLLogLine(sql), area);
      query = TryNewSession(&ASession, "");
      if (!query) throw EDatabaseError("The query of the update could not be created");
      query->AddSQL(sql);
      AssignParameters(ALevel, *query, FValues, columns);
      AssignFilters(ALevel, *query, filters);
      query->ExecSQL();
    } else {
      FwLog(5, "No attributes in the parent record were referenced; skipping to child record updates...", area);
    }
    for (int i = 0; i < 5; ++i) {
      if (children[i]) DoOracleUpdate(ASession, AResponseInfo, i + 1);
    }
    // The result is written after the child updates, so this level's row count is the last to set
    // ResponseNo; a level without a statement writes no result.
    if (query) {
      OutputUpdateResult(*query, columns, AResponseInfo);
      query->Close();
    }
  } catch (const std::exception& e) {
    FwExc(e, area + ":  SQL=[" + sql + "]");
    FwExit(7, ClassArea(area));
    throw;
  }
  FwExit(7, ClassArea(area));
}

void TOracleRESTBO::OutputUpdateResult(TOracleQuery& AQuery, const std::vector<std::string>&,
                                       THTTPResponseInfo& AResponseInfo) {
  // Zero processed rows means the filters matched nothing, giving 404 with a text; otherwise only
  // the status is set.
  if (AQuery.RowsProcessed() > 0) {
    AResponseInfo.ResponseNo = 200;
  } else {
    AResponseInfo.ResponseNo = 404;
    AResponseInfo.ContentText = "Record(s) not found";
    AResponseInfo.ContentLength = static_cast<long long>(AResponseInfo.ContentText.size());
  }
}

// FStart counts rows from 1, and 0 is taken as 1 and written back; FLimit 0 means no limit.
// Example: FStart 11 with FLimit 10 gives ( s.r > 10) AND ( s.r < 21), which is rows 11 to 20.
// FStart 1 with FLimit 0 leaves the SQL unwrapped.
std::string TOracleRESTBO::ConstructPagedReadSQL(std::vector<std::string>& AttributesUsed, const std::string& AArea) {
  std::string sql = ConstructReadSQL(AttributesUsed);
  if (FStart == 0) FStart = 1;
  std::string condition;
  if (FStart > 1) condition = "( s.r > " + std::to_string(FStart - 1) + ")";
  if (FLimit > 0) {
    if (!condition.empty()) condition += " AND ";
    condition += "( s.r < " + std::to_string(static_cast<long long>(FStart) + FLimit) + ")";
  }
  if (!condition.empty()) {
    // rownum is taken over the inner result t, so the numbering, and with it the page, follows the
    // order of the read SQL.
    sql = "select s.* from ( select t.*, rownum r from ( " + sql + " ) t ) s where " + condition;
  }
  FwLog(9, SQLLogLine(sql), AArea);
  return sql;
}

}  // namespace norvo
