// The Oracle business object: the paging wrapper around the read SQL, and the reads, creates and
// updates of the REST side on sessions of their own.

#include "retailpro/oracle_rest_bo.h"

#include <memory>
#include <string>

#include "foundation/abstract_error.h"
#include "foundation/log_routines.h"
#include "retailpro/norvo_connection.h"

namespace norvo {

// The base only passes ABOType on; each SQL-building hook below raises EAbstractError naming the
// class, so a derived business object must supply every hook it reaches.
TOracleRESTBO::TOracleRESTBO(int ABOType) : TAbstractRESTBO(ABOType) {}

TOracleRESTBO::~TOracleRESTBO() { FValuesList.clear(); }

// Builds the log area as the given area with the class name in brackets after it, for example
// "Export" becomes "Export[" + ClassName() + "]".
std::string TOracleRESTBO::ClassArea(const std::string& AArea) const { return AArea + "[" + ClassName() + "]"; }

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

// Does nothing here, so a business object without supplemental inserts needs no override.
void TOracleRESTBO::DoSupplementalInserts(TOracleSession&, THTTPResponseInfo&) {}

// FStart counts rows from 1, and a start of 0 is stored back as 1. For example, FStart 11 with
// FLimit 10 gives "( s.r > 10) AND ( s.r < 21)", which is rows 11 to 20 of the inner query
// numbered by rownum. FStart 1 with FLimit 0 leaves the SQL unwrapped.
std::string TOracleRESTBO::ConstructPagedReadSQL(std::vector<std::string>& AttributesUsed, const std::string& AArea) {
  std::string sql = ConstructReadSQL(AttributesUsed);
  if (FStart == 0) FStart = 1;
  std::string condition;
  if (FStart > 1) condition = "( s.r > " + std::to_string(FStart - 1) + ")";
  if (FLimit > 0) {
    if (!condition.empty()) condition += " AND ";
    // FStart is widened before the addition, so the upper bound is summed in long long.
    condition += "( s.r < " + std::to_string(static_cast<long long>(FStart) + FLimit) + ")";
  }
  if (!condition.empty()) {
    sql = "select s.* from ( select t.*, rownum r from ( " + sql + " ) t ) s where " + condition;
  }
  if (FrameworkLogger) {
    FrameworkLogger->log(9, "SQL constructed, opening session to query using [" + sql + "]", LogTagInfo, AArea);
  }
  return sql;
}

}  // namespace norvo
