#pragma once
// The catalog of an ODBC data source from the ODBC catalog functions (SQLTables, SQLProcedures,
// SQLColumns, SQLStatistics, SQLPrimaryKeys). Names passed where ODBC takes a pattern are escaped,
// and every row is compared with the name asked for, so "_" and "%" match only themselves.

#include <sql.h>

#include <memory>
#include <string>

#include "retailpro/database_driver.h"

namespace norvo {

// sqliteSource: the data source is an SQLite database (the SQLite ODBC driver), whose names compare
// without regard to case and whose column types are read from their declared types.
std::unique_ptr<IDbCursor> OpenODBCCatalog(SQLHDBC dbc, bool sqliteSource, TCatalogRowset kind,
                                           const std::string& schema, const std::string& table);

}  // namespace norvo
