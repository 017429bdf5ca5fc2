#include "db/sqlite_catalog.h"

#include <sqlite3.h>

#include <cctype>
#include <functional>
#include <optional>

#include "db/catalog_rowset.h"

namespace norvo {

namespace {

// Runs a catalog query with text parameters (an empty one binds null) and hands each row on.
void Query(sqlite3* db, const char* sql, const std::vector<std::string>& params,
           const std::function<void(sqlite3_stmt*)>& onRow) {
  sqlite3_stmt* stmt = nullptr;
  // The error text is copied before the statement is finalized, so the message reports the failure
  // to prepare.
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
    const std::string message = sqlite3_errmsg(db);
    sqlite3_finalize(stmt);
    throw EDatabaseError("Cannot read the catalog: " + message);
  }
  // Parameters are numbered from 1, so params[0] binds ?1. An empty string binds null, which lets
  // the Tables query's "?1 is null" match every schema when no schema is given.
  for (size_t i = 0; i < params.size(); ++i) {
    const int n = static_cast<int>(i + 1);
    if (params[i].empty())
      sqlite3_bind_null(stmt, n);
    else
      sqlite3_bind_text(stmt, n, params[i].data(), static_cast<int>(params[i].size()), SQLITE_TRANSIENT);
  }
  int rc;
  // If the row callback throws, the statement is finalized before the exception goes on, so it is
  // not leaked.
  try {
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) onRow(stmt);
  } catch (...) {
    sqlite3_finalize(stmt);
    throw;
  }
  // Stepping ends with SQLITE_DONE on success. Any other result, such as a busy or I/O error, is
  // reported with the connection's message, read before finalizing.
  const std::string message = rc == SQLITE_DONE ? "" : sqlite3_errmsg(db);
  sqlite3_finalize(stmt);
  if (rc != SQLITE_DONE) throw EDatabaseError("Cannot read the catalog: " + message);
}

// Null gives an empty string. The length comes from sqlite3_column_bytes, so the text is not cut
// at an embedded zero byte.
std::string Column(sqlite3_stmt* stmt, int i) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
  return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt, i))) : std::string();
}

// Tells SQL NULL apart from empty text, so a column with no default differs from one whose default
// is an empty string.
std::optional<std::string> OptColumn(sqlite3_stmt* stmt, int i) {
  if (sqlite3_column_type(stmt, i) == SQLITE_NULL) return std::nullopt;
  return Column(stmt, i);
}

// True when any attached database name matches, ignoring case; "MAIN" matches "main".
bool SchemaExists(sqlite3* db, const std::string& schema) {
  bool found = false;
  Query(db, "select 1 from pragma_database_list where name = ?1 collate nocase", {schema}, [&](sqlite3_stmt*) { found = true; });
  return found;
}

// The schema that holds the table: the one given, else the first in SQLite's search order.
std::string SchemaOfTable(sqlite3* db, const std::string& schema, const std::string& table) {
  // A given schema is only upper-cased here, for example "main" becomes "MAIN". Columns checks
  // that it exists with SchemaExists before calling this.
  if (!schema.empty()) {
    std::string upper = schema;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
  }
  std::string found;
  Query(db, "select upper(schema) from pragma_table_list(?1)", {table}, [&](sqlite3_stmt* s) {
    if (found.empty()) found = Column(s, 0);
  });
  return found;
}

std::vector<TCatalogColumn> Columns(sqlite3* db, const std::string& schema, const std::string& table) {
  std::vector<TCatalogColumn> out;
  // An empty table name, or a named schema that is not attached, gives an empty result without
  // reading any table info.
  if (table.empty() || (!schema.empty() && !SchemaExists(db, schema))) return out;
  const std::string owner = SchemaOfTable(db, schema, table);
  // An empty owner means no schema holds the table.
  if (owner.empty()) return out;
  Query(db, "select cid, name, type, \"notnull\", dflt_value from pragma_table_info(?1, ?2)", {table, owner},
        [&](sqlite3_stmt* s) {
          TCatalogColumn c;
          c.Schema = owner;
          c.Table = table;
          // cid counts from 0 and Ordinal from 1, so the first column gets 1.
          c.Ordinal = sqlite3_column_int(s, 0) + 1;
          c.Name = Column(s, 1);
          c.Type = AdoTypeOfDeclaredType(Column(s, 2));
          // A notnull flag of 1 means the column rejects nulls, so Nullable is false.
          c.Nullable = sqlite3_column_int(s, 3) == 0;
          c.Default = CatalogDefaultValue(OptColumn(s, 4));
          out.push_back(std::move(c));
        });
  return out;
}

// Reuses Columns to find the owning schema and to confirm the table exists. When there are no
// columns, no index query runs and an empty index rowset is still returned.
std::unique_ptr<IDbCursor> Indexes(sqlite3* db, const std::string& schema, const std::string& table) {
  const std::vector<TCatalogColumn> columns = Columns(db, schema, table);
  std::vector<TCatalogIndexColumn> rows;
  if (!columns.empty()) {
    const std::string owner = columns.front().Schema;
    struct TIndex {
      std::string Name;
      bool Unique, PrimaryKey;
    };
    std::vector<TIndex> indexes;
    // An origin of "pk" marks an index SQLite made for the primary key.
    Query(db, "select name, \"unique\", origin from pragma_index_list(?1, ?2)", {table, owner},
          [&](sqlite3_stmt* s) { indexes.push_back({Column(s, 0), sqlite3_column_int(s, 1) != 0, Column(s, 2) == "pk"}); });
    for (const TIndex& index : indexes)
      Query(db, "select seqno, name from pragma_index_info(?1, ?2) order by seqno", {index.Name, owner},
            [&](sqlite3_stmt* s) {
              TCatalogIndexColumn ic;
              ic.Schema = owner;
              ic.Table = table;
              ic.Index = index.Name;
              ic.Unique = index.Unique;
              ic.PrimaryKey = index.PrimaryKey;
              // seqno counts from 0, so the first key column gets Ordinal 1.
              ic.Ordinal = sqlite3_column_int(s, 0) + 1;
              ic.Column = Column(s, 1);  // empty for an expression
              rows.push_back(std::move(ic));
            });
  }
  return IndexesRowset(std::move(rows), columns);
}

}  // namespace

std::unique_ptr<IDbCursor> OpenSQLiteCatalog(sqlite3* db, TCatalogRowset kind, const std::string& schema,
                                             const std::string& table) {
  switch (kind) {
    // An empty schema binds null and lists every schema. Views become VIEW; shadow tables and
    // names starting with "sqlite_" become SYSTEM TABLE; every other type becomes TABLE.
    // rfind(prefix, 0) == 0 is a prefix test.
    case TCatalogRowset::Tables: {
      std::vector<TCatalogTable> tables;
      Query(db, "select upper(schema), name, type from pragma_table_list where ?1 is null or schema = ?1 collate nocase", {schema},
            [&](sqlite3_stmt* s) {
              TCatalogTable t{Column(s, 0), Column(s, 1), Column(s, 2)};
              if (t.Type == "view")
                t.Type = "VIEW";
              else if (t.Type == "shadow" || t.Name.rfind("sqlite_", 0) == 0)
                t.Type = "SYSTEM TABLE";
              else
                t.Type = "TABLE";
              tables.push_back(std::move(t));
            });
      return TablesRowset(std::move(tables));
    }
    case TCatalogRowset::Procedures:
      return ProceduresRowset({});  // SQLite has no stored procedures
    case TCatalogRowset::Columns:
      return ColumnsRowset(Columns(db, schema, table));
    case TCatalogRowset::Indexes:
      return Indexes(db, schema, table);
  }
  // Reached only for a kind value that none of the cases handle.
  throw EDatabaseError("Unknown catalog rowset");
}

}  // namespace norvo
