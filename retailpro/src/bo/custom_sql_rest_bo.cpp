/*
 * Implements a REST BO whose output tags and read SQL come from callbacks set on the object. Each
 * tag method returns its callback's text, or an empty string when none is set. ConstructReadSQL
 * asks OnReadSQLConstruction for the query. AssignFilters binds filter values as numbered query
 * parameters for attributes with a field name. The create, update, parameter and
 * supplemental-insert hooks only log entry and exit.
 */
#include "retailpro/custom_sql_rest_bo.h"

#include <mutex>

#include "foundation/log_routines.h"
#include "foundation/logging.h"
#include "foundation/string_utils.h"
#include "retailpro/bo_factory.h"
#include "bo/filter_operators.h"
#include "retailpro/oracle_session.h"

namespace norvo {

namespace {

// Logs an immediate entry and exit for the hooks that do nothing else.
void EnterExit(const std::string& area) {
  if (!FrameworkLogger) return;
  FrameworkLogger->logenter(5, area);
  FrameworkLogger->logexit(5, area);
}

}  // namespace

TCustomSQLRESTBO::TCustomSQLRESTBO(int ABOType) : TOracleRESTBO(ABOType) {}

std::string TCustomSQLRESTBO::CollectionEndTag() { return OnCollectionEndTag ? OnCollectionEndTag() : ""; }
std::string TCustomSQLRESTBO::CollectionStartTag() { return OnCollectionStartTag ? OnCollectionStartTag() : ""; }
std::string TCustomSQLRESTBO::RowEndTag() { return OnRowEndTag ? OnRowEndTag() : ""; }
std::string TCustomSQLRESTBO::RowStartTag(bool AContinuationNeeded) {
  return OnRowStartTag ? OnRowStartTag(AContinuationNeeded) : "";
}

bool TCustomSQLRESTBO::MethodSupported(const std::string& AVerb) { return AVerb == "GET"; }

// Binds each value under the name filtervalue plus the filter's index in AFilters, e.g. the third
// filter binds filtervalue2. Null tests carry no value and are skipped.
void TCustomSQLRESTBO::AssignFilters(int /*ALevel*/, TOracleQuery& AQuery, TFilterList& AFilters) {
  for (std::size_t p = 0; p < AFilters.size(); ++p) {
    const TFilterDescription& filter = AFilters[p];
    if (filter.Op == foNL || filter.Op == foNN) continue;
    // Builds the same "." + NAME + "." key as the attribute table lookup. Attributes not in
    // FUppercasedAttributes get no binding.
    const std::size_t pos = FUppercasedAttributes.find("." + UpperCase(filter.AttributeName) + ".");
    if (pos == std::string::npos) continue;
    const int position = static_cast<int>(pos) + 1;
    for (std::size_t i = 0; i < FIndexBuffer.size(); ++i) {
      if (FIndexBuffer[i] != position) continue;
      // A value is bound only when the matching index has a non-empty field name; the first
      // matching index decides.
      if (FFieldnames != nullptr && i < FFieldnames->size() && !(*FFieldnames)[i].empty())
        AQuery.DeclareAndSet("filtervalue" + std::to_string(p), 5, filter.Value);
      break;
    }
  }
}

void TCustomSQLRESTBO::AssignParameters(int, TOracleQuery&, const std::vector<std::string>&,
                                        std::vector<std::string>&) {
  EnterExit("TCustomSQLRESTBO.AssignParameters");
}

void TCustomSQLRESTBO::ConstructCreateSQL(int, std::vector<std::string>&, std::string&, TChildLevelFlags&) {
  EnterExit("TCustomSQLRESTBO.ConstructCreateSQL");
}

void TCustomSQLRESTBO::DoSupplementalInserts(TOracleSession&, THTTPResponseInfo&) {
  EnterExit("TCustomSQLRESTBO.DoSupplementalInserts");
}

void TCustomSQLRESTBO::ConstructUpdateSQL(int, std::vector<std::string>&, std::string&, TChildLevelFlags&,
                                          TFilterList&) {
  EnterExit("TCustomSQLRESTBO.ConstructUpdateSQL");
}

std::string TCustomSQLRESTBO::ConstructReadSQL(std::vector<std::string>& AttributesUsed) {
  const std::string area = "TCustomSQLRESTBO.ConstructReadSQL";
  if (FrameworkLogger) FrameworkLogger->logenter(5, area);
  std::string sql;
  if (OnReadSQLConstruction) {
    try {
      // An exception from the callback is logged and gives empty SQL instead of propagating.
      sql = OnReadSQLConstruction(AttributesUsed);
    } catch (const std::exception& e) {
      if (FrameworkLogger) FrameworkLogger->exc(e, area);
      sql.clear();
    }
  }
  if (FrameworkLogger) FrameworkLogger->logexit(5, area);
  return sql;
}

void RegisterCustomSQLRESTBO() {
  static std::once_flag once;
  // call_once registers the class for type 0 only once, however often this is called.
  std::call_once(once, [] { BOFactory().RegisterBOClass(0, BOClassOf<TCustomSQLRESTBO>()); });
}

}  // namespace norvo
