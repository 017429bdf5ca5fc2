#pragma once
// The catalog of an SQLite database from SQLite's own pragma functions, every name bound as a
// parameter. Schemas are SQLite's ("main", "temp" and attached databases).

#include <memory>
#include <string>

#include "retailpro/database_driver.h"

struct sqlite3;

namespace norvo {

std::unique_ptr<IDbCursor> OpenSQLiteCatalog(sqlite3* db, TCatalogRowset kind, const std::string& schema,
                                             const std::string& table);

}  // namespace norvo
