#pragma once
// The catalog of an ODBC data source from the ODBC catalog functions (SQLTables, SQLProcedures,
// SQLColumns, SQLStatistics, SQLPrimaryKeys). Names passed where ODBC takes a pattern are escaped,
// and every row is compared with the name asked for, so "_" and "%" match only themselves. Names
// compare as the data source folds them: without regard to case unless its driver reports
// case-sensitive identifiers (a row spelt exactly as asked wins over one that differs in case).

#include <sql.h>

#include <memory>
#include <string>

#include "retailpro/database_driver.h"

namespace norvo {

// sqliteSource: the data source is an SQLite database (the SQLite ODBC driver), whose column types
// are read from their declared types.
// True when the data source's names compare without regard to case: an SQLite source, or a driver
// that reports identifiers folded to one case or stored in mixed case but compared without it.
bool ODBCNamesIgnoreCase(SQLHDBC dbc, bool sqliteSource);

std::unique_ptr<IDbCursor> OpenODBCCatalog(SQLHDBC dbc, bool sqliteSource, TCatalogRowset kind,
                                           const std::string& schema, const std::string& table);

}  // namespace norvo
