// Loadable SQLite extension with the Oracle functions of the embedded database, for SQLite
// connections the program does not open itself (the SQLite ODBC driver loads it through its
// LoadExt option).
#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT1

#include "retailpro/oracle_sql_functions.h"

extern "C" {

// Entry point SQLite derives from the file name libnorvooracle.so.
__attribute__((visibility("default"))) int sqlite3_norvooracle_init(sqlite3* db, char** errorMessage,
                                                                      const sqlite3_api_routines* api) {
  SQLITE_EXTENSION_INIT2(api);
  const int rc = norvo::RegisterOracleFunctions(db);
  if (rc != SQLITE_OK && errorMessage) *errorMessage = sqlite3_mprintf("could not register the Oracle functions");
  return rc;
}

// The generic entry point, for loaders that do not derive one from the file name.
__attribute__((visibility("default"))) int sqlite3_extension_init(sqlite3* db, char** errorMessage,
                                                                    const sqlite3_api_routines* api) {
  return sqlite3_norvooracle_init(db, errorMessage, api);
}
}
