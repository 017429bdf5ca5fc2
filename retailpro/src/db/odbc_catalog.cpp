/*
 * Reads the catalog of an ODBC data source (tables, procedures, columns and indexes) and turns the
 * rows into cursors. OpenODBCCatalog builds a TODBCCatalog that holds the connection, whether
 * names ignore case, the current catalog, and the schema and table asked for, then runs one
 * listing. Each listing runs the ODBC call on its own TCatalogCall statement, passes names through
 * TPattern or Name, and checks each fetched row against the names asked for, because a driver may
 * answer with more rows than were meant. Indexes first calls Columns to learn how the catalog
 * spells the table, then queries primary keys and index statistics under that spelling.
 */
#include "db/odbc_catalog.h"

#include <sqlext.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "db/catalog_rowset.h"

namespace norvo {

namespace {

// SQL_SUCCESS_WITH_INFO counts as success; SQL_NO_DATA and every error code count as failure.
bool Ok(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

// Reads only the first diagnostic record; the 8-byte state buffer holds the five-character
// SQLSTATE and its terminator.
std::string Diagnostics(SQLHSTMT stmt) {
  SQLCHAR state[8] = {0};
  SQLCHAR text[1024] = {0};
  SQLINTEGER native = 0;
  SQLSMALLINT len = 0;
  if (!Ok(SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 1, state, &native, text, sizeof text, &len)))
    return "unknown ODBC error";
  return "[" + std::string(reinterpret_cast<char*>(state)) + "] " + reinterpret_cast<char*>(text);
}

// One catalog call on its own statement: run, then each row handed on; freed on every path.
class TCatalogCall {
 public:
  // When allocation throws, the destructor does not run, so no handle is freed that was never
  // made.
  explicit TCatalogCall(SQLHDBC dbc) {
    if (!Ok(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt_)))
      throw EDatabaseError("Cannot read the catalog: cannot create a statement");
  }
  // Each listing keeps its call on the stack, so the handle is freed even when Run or a row
  // callback throws.
  ~TCatalogCall() { SQLFreeHandle(SQL_HANDLE_STMT, stmt_); }
  // A copy would free the same statement handle twice.
  TCatalogCall(const TCatalogCall&) = delete;
  TCatalogCall& operator=(const TCatalogCall&) = delete;

  // rc is the result of the catalog function, already called on Handle() while the arguments were
  // evaluated. onRow reads the current row through Text and Int, so those are valid only inside
  // the callback.
  void Run(SQLRETURN rc, const std::function<void()>& onRow) {
    if (!Ok(rc)) throw EDatabaseError("Cannot read the catalog: " + Diagnostics(stmt_));
    for (;;) {
      const SQLRETURN f = SQLFetch(stmt_);
      if (f == SQL_NO_DATA) break;
      if (!Ok(f)) throw EDatabaseError("Cannot read the catalog: " + Diagnostics(stmt_));
      onRow();
    }
  }

  // Reads a column in 1024-byte pieces. A piece cut short leaves 1023 characters and a terminator.
  // For a 2500-character value, the first piece and the second each add 1023 characters, and the
  // third, with SQL_SUCCESS and indicator 454, adds the rest. SQL NULL gives nullopt, and an empty
  // value gives "".
  std::optional<std::string> Text(SQLUSMALLINT col) {
    std::string out;
    char buffer[1024];
    SQLLEN indicator = 0;
    for (;;) {
      const SQLRETURN rc = SQLGetData(stmt_, col, SQL_C_CHAR, buffer, sizeof buffer, &indicator);
      if (rc == SQL_NO_DATA) break;
      if (!Ok(rc)) throw EDatabaseError("Cannot read the catalog: " + Diagnostics(stmt_));
      if (indicator == SQL_NULL_DATA) return std::nullopt;
      if (rc == SQL_SUCCESS_WITH_INFO && (indicator == SQL_NO_TOTAL || indicator >= static_cast<SQLLEN>(sizeof buffer))) {
        out.append(buffer, sizeof buffer - 1);
        continue;
      }
      out.append(buffer, static_cast<size_t>(indicator));
      break;
    }
    return out;
  }
  // Both a NULL and an empty text become "".
  std::string TextOr(SQLUSMALLINT col) { return Text(col).value_or(""); }
  // Reads a 32-bit integer; SQL NULL gives nullopt, and failure throws.
  std::optional<int> Int(SQLUSMALLINT col) {
    SQLINTEGER v = 0;
    SQLLEN indicator = 0;
    if (!Ok(SQLGetData(stmt_, col, SQL_C_SLONG, &v, sizeof v, &indicator)))
      throw EDatabaseError("Cannot read the catalog: " + Diagnostics(stmt_));
    if (indicator == SQL_NULL_DATA) return std::nullopt;
    return static_cast<int>(v);
  }

  SQLHSTMT Handle() const { return stmt_; }

 private:
  SQLHSTMT stmt_ = SQL_NULL_HSTMT;
};

// A name as a search pattern that matches only itself.
class TPattern {
 public:
  // Asks the driver for its search-pattern escape and puts it before each '_', '%' and the
  // escape's own first character. With the escape "\", the name ST_ITEM becomes ST\_ITEM. Without
  // an escape the name passes unchanged, and the row checks drop any wider matches.
  TPattern(SQLHDBC dbc, const std::string& name) : empty_(name.empty()) {
    SQLCHAR escape[8] = {0};
    SQLSMALLINT len = 0;
    const std::string esc = Ok(SQLGetInfo(dbc, SQL_SEARCH_PATTERN_ESCAPE, escape, sizeof escape, &len))
                                ? reinterpret_cast<char*>(escape)
                                : "";
    for (char c : name) {
      if (!esc.empty() && (c == '_' || c == '%' || esc.find(c) == 0)) text_ += esc;
      text_ += c;
    }
  }
  // An empty name passes a null pointer with length 0, so it adds no restriction to the call.
  SQLCHAR* Text() { return empty_ ? nullptr : reinterpret_cast<SQLCHAR*>(text_.data()); }
  // SQL_NTS works because std::string keeps its data null-terminated.
  SQLSMALLINT Length() const { return empty_ ? 0 : SQL_NTS; }

 private:
  bool empty_;
  std::string text_;
};

// A name where ODBC takes it as it is; null for an empty one.
SQLCHAR* Name(std::string& name) { return name.empty() ? nullptr : reinterpret_cast<SQLCHAR*>(name.data()); }
SQLSMALLINT NameLength(const std::string& name) { return name.empty() ? 0 : SQL_NTS; }

// size is the length of character and binary types and the precision of decimals; digits is the
// scale. For example, SQL_NUMERIC with size 16 and digits 4 gives adNumeric, precision 16, scale
// 4. Types not listed, SQL_UNKNOWN_TYPE included, become adVariant.
TAdoColumnType AdoTypeOfSqlType(int sqlType, std::optional<int> size, std::optional<int> digits) {
  TAdoColumnType t;
  switch (sqlType) {
    case SQL_CHAR: t.DataType = adChar; t.CharLength = size; break;
    case SQL_VARCHAR: t.DataType = adVarChar; t.CharLength = size; break;
    case SQL_LONGVARCHAR: t.DataType = adLongVarChar; t.CharLength = size; break;
    case SQL_WCHAR: t.DataType = adWChar; t.CharLength = size; break;
    case SQL_WVARCHAR: t.DataType = adVarWChar; t.CharLength = size; break;
    case SQL_WLONGVARCHAR: t.DataType = adLongVarWChar; t.CharLength = size; break;
    case SQL_DECIMAL:
    case SQL_NUMERIC: t.DataType = adNumeric; t.Precision = size; t.Scale = digits; break;
    case SQL_SMALLINT: t.DataType = adSmallInt; break;
    case SQL_INTEGER: t.DataType = adInteger; break;
    case SQL_TINYINT: t.DataType = adTinyInt; break;
    case SQL_BIGINT: t.DataType = adBigInt; break;
    case SQL_REAL: t.DataType = adSingle; break;
    case SQL_FLOAT:
    case SQL_DOUBLE: t.DataType = adDouble; break;
    case SQL_BIT: t.DataType = adBoolean; break;
    case SQL_TYPE_DATE:
    case SQL_DATE: t.DataType = adDBDate; break;
    case SQL_TYPE_TIME:
    case SQL_TIME: t.DataType = adDBTime; break;
    case SQL_TYPE_TIMESTAMP:
    case SQL_TIMESTAMP: t.DataType = adDBTimeStamp; break;
    case SQL_BINARY: t.DataType = adBinary; t.CharLength = size; break;
    case SQL_VARBINARY: t.DataType = adVarBinary; t.CharLength = size; break;
    case SQL_LONGVARBINARY: t.DataType = adLongVarBinary; t.CharLength = size; break;
    case SQL_GUID: t.DataType = adGUID; break;
    default: t.DataType = adVariant;
  }
  return t;
}

// The connection's current catalog (the database of a MariaDB session), "" when the driver has
// none. Catalog listings of other catalogs name tables the connection cannot reach unqualified.
std::string CurrentCatalog(SQLHDBC dbc) {
  SQLCHAR name[256] = {0};
  SQLINTEGER length = 0;
  // One byte less than the buffer keeps a terminating zero in place. On failure the result is "",
  // which turns catalog filtering off.
  if (!Ok(SQLGetConnectAttr(dbc, SQL_ATTR_CURRENT_CATALOG, name, sizeof name - 1, &length))) return "";
  return reinterpret_cast<char*>(name);
}

// Of the rows whose name matches the one asked for without regard to case, the rows spelt
// exactly as asked when there are any (a server may hold "CUSTOMER" beside customer).
template <typename Row>
void KeepExactSpelling(std::vector<Row>& rows, const std::string& asked, std::string Row::*name) {
  // When no row is spelt exactly as asked, every row stays. Asked "customer" with rows CUSTOMER
  // and customer, only customer stays; asked "Customer", both stay.
  if (std::none_of(rows.begin(), rows.end(), [&](const Row& r) { return r.*name == asked; })) return;
  rows.erase(std::remove_if(rows.begin(), rows.end(), [&](const Row& r) { return r.*name != asked; }), rows.end());
}

class TODBCCatalog {
 public:
  // The case rule and the current catalog are read once, when the object is built.
  TODBCCatalog(SQLHDBC dbc, bool sqliteSource, std::string schema, std::string table)
      : dbc_(dbc),
        sqlite_(sqliteSource),
        ignoreCase_(ODBCNamesIgnoreCase(dbc, sqliteSource)),
        catalog_(CurrentCatalog(dbc)),
        schema_(std::move(schema)),
        table_(std::move(table)) {}

  // The catalog, table and type arguments are null, so all tables of the schema come back; rows of
  // other catalogs are dropped here.
  std::unique_ptr<IDbCursor> Tables() {
    std::vector<TCatalogTable> tables;
    TCatalogCall call(dbc_);
    TPattern schema(dbc_, schema_);
    call.Run(SQLTables(call.Handle(), nullptr, 0, schema.Text(), schema.Length(), nullptr, 0, nullptr, 0), [&] {
      const std::string catalog = call.TextOr(1);
      TCatalogTable t{call.TextOr(2), call.TextOr(3), call.TextOr(4)};
      if (CatalogMatches(catalog) && SchemaMatches(t.Schema)) tables.push_back(std::move(t));
    });
    return TablesRowset(std::move(tables));
  }

  // The procedure name is null; the rows are filtered by catalog and schema, as in Tables.
  std::unique_ptr<IDbCursor> Procedures() {
    std::vector<TCatalogProcedure> procedures;
    TCatalogCall call(dbc_);
    TPattern schema(dbc_, schema_);
    call.Run(SQLProcedures(call.Handle(), nullptr, 0, schema.Text(), schema.Length(), nullptr, 0), [&] {
      const std::string catalog = call.TextOr(1);
      TCatalogProcedure p{call.TextOr(2), call.TextOr(3)};
      if (CatalogMatches(catalog) && SchemaMatches(p.Schema)) procedures.push_back(std::move(p));
    });
    return ProceduresRowset(std::move(procedures));
  }

  // With no table asked for, no call is made. Unlike Tables, rows here are not checked against the
  // current catalog.
  std::vector<TCatalogColumn> Columns() {
    std::vector<TCatalogColumn> columns;
    if (table_.empty()) return columns;
    TCatalogCall call(dbc_);
    TPattern schema(dbc_, schema_), table(dbc_, table_);
    call.Run(SQLColumns(call.Handle(), nullptr, 0, schema.Text(), schema.Length(), table.Text(), table.Length(),
                        nullptr, 0),
             [&] {
               // The columns are read in ascending order (2 to 17), as many drivers require for
               // SQLGetData on unbound columns.
               TCatalogColumn c;
               c.Schema = call.TextOr(2);
               c.Table = call.TextOr(3);
               // Rows of other tables are dropped before their remaining columns are read.
               if (!SchemaMatches(c.Schema) || !SameCatalogName(c.Table, table_, ignoreCase_)) return;
               c.Name = call.TextOr(4);
               const int sqlType = call.Int(5).value_or(SQL_UNKNOWN_TYPE);
               const std::string typeName = call.TextOr(6);
               const std::optional<int> size = call.Int(7);
               const std::optional<int> digits = call.Int(9);
               // A NULL or an unknown nullability counts as nullable; only SQL_NO_NULLS makes a
               // column not nullable.
               c.Nullable = call.Int(11).value_or(SQL_NULLABLE) != SQL_NO_NULLS;
               c.Description = call.TextOr(12);
               c.Default = CatalogDefaultValue(call.Text(13));
               // The fallback counts the rows kept so far, not the rows fetched.
               c.Ordinal = call.Int(17).value_or(static_cast<int>(columns.size()) + 1);
               // an SQLite source describes NUMBER(16,4) as text; its declared type tells the truth
               c.Type = sqlite_ ? AdoTypeOfDeclaredType(typeName) : AdoTypeOfSqlType(sqlType, size, digits);
               columns.push_back(std::move(c));
             });
    if (!schema_.empty()) KeepExactSpelling(columns, schema_, &TCatalogColumn::Schema);
    KeepExactSpelling(columns, table_, &TCatalogColumn::Table);
    // without a schema asked for, a name held by tables of several schemas gives the first
    // schema's table, never a mix of their columns
    if (!columns.empty()) {
      // The first row in driver order decides. With ITEMS in schema A first and then in schema B,
      // only A's columns remain.
      const std::string schema = columns.front().Schema, table = columns.front().Table;
      columns.erase(std::remove_if(columns.begin(), columns.end(),
                                   [&](const TCatalogColumn& c) { return c.Schema != schema || c.Table != table; }),
                    columns.end());
    }
    return columns;
  }

  std::unique_ptr<IDbCursor> Indexes() {
    // No columns means no key or index queries; the rowset is then built from empty lists.
    const std::vector<TCatalogColumn> columns = Columns();
    std::vector<TCatalogIndexColumn> rows;
    if (!columns.empty()) {
      // the table as the catalog spells it
      std::string schema = columns.front().Schema, table = columns.front().Table;
      std::vector<std::string> keyColumns;
      std::string keyName;
      {
        // The inner scope frees the primary-key statement before the statistics statement is
        // allocated.
        TCatalogCall call(dbc_);
        // Name is used, not TPattern, because these two functions take names literally and an
        // escape would become part of the name.
        call.Run(SQLPrimaryKeys(call.Handle(), nullptr, 0, Name(schema), NameLength(schema), Name(table),
                                NameLength(table)),
                 [&] {
                   // Key sequences are 1-based. A value of 0, or a NULL, or anything above 1000 is
                   // skipped, which bounds the resize. A skipped position leaves an empty name.
                   const size_t seq = static_cast<size_t>(call.Int(5).value_or(0));
                   if (seq == 0 || seq > 1000) return;
                   if (keyColumns.size() < seq) keyColumns.resize(seq);
                   keyColumns[seq - 1] = call.TextOr(4);
                   keyName = call.TextOr(6);
                 });
      }
      TCatalogCall call(dbc_);
      call.Run(SQLStatistics(call.Handle(), nullptr, 0, Name(schema), NameLength(schema), Name(table),
                             NameLength(table), SQL_INDEX_ALL, SQL_QUICK),
               [&] {
                 // Rows of type SQL_TABLE_STAT describe the table, not an index. A NULL type is
                 // treated the same way and skipped.
                 if (call.Int(7).value_or(SQL_TABLE_STAT) == SQL_TABLE_STAT) return;
                 TCatalogIndexColumn ic;
                 ic.Schema = call.TextOr(2);
                 ic.Table = call.TextOr(3);
                 // the table the columns came from, as the catalog spells it
                 if (!SameCatalogName(ic.Schema, schema, ignoreCase_) || !SameCatalogName(ic.Table, table, ignoreCase_))
                   return;
                 // Column 4 answers "not unique", so SQL_FALSE means unique; a NULL counts as not
                 // unique.
                 ic.Unique = call.Int(4).value_or(1) == SQL_FALSE;
                 ic.Index = call.TextOr(6);
                 ic.Ordinal = call.Int(8).value_or(0);
                 ic.Column = call.TextOr(9);
                 rows.push_back(std::move(ic));
               });
      // the primary key: the index of the key's name, or the unique index over exactly its columns
      for (TCatalogIndexColumn& ic : rows) {
        // A known key name decides the matter alone.
        if (!keyName.empty()) {
          ic.PrimaryKey = ic.Index == keyName;
          continue;
        }
        std::vector<std::string> indexColumns;
        bool unique = false;
        for (const TCatalogIndexColumn& other : rows)
          if (other.Index == ic.Index) {
            // The uniqueness of the last row of the index is the one that stands.
            unique = other.Unique;
            // An ordinal of 0 or less lands in the first slot and overwrites it.
            const size_t at = static_cast<size_t>(other.Ordinal > 0 ? other.Ordinal : 1);
            if (indexColumns.size() < at) indexColumns.resize(at);
            indexColumns[at - 1] = other.Column;
          }
        // For example, with key (STORE_NO, ITEM_NO) and a unique index with STORE_NO at 1 and
        // ITEM_NO at 2, every row of that index is marked as primary.
        ic.PrimaryKey = unique && !keyColumns.empty() && indexColumns.size() == keyColumns.size() &&
                        std::equal(indexColumns.begin(), indexColumns.end(), keyColumns.begin(),
                                   [&](const std::string& a, const std::string& b) { return SameCatalogName(a, b, ignoreCase_); });
      }
    }
    return IndexesRowset(std::move(rows), columns);
  }

 private:
  bool CatalogMatches(const std::string& catalog) const {
    // An empty current catalog, or a row without a catalog, passes.
    return catalog_.empty() || catalog.empty() || SameCatalogName(catalog, catalog_, ignoreCase_);
  }
  // When no schema was asked for, every schema passes.
  bool SchemaMatches(const std::string& schema) const { return schema_.empty() || SameCatalogName(schema, schema_, ignoreCase_); }

  SQLHDBC dbc_;
  bool sqlite_;
  bool ignoreCase_;
  std::string catalog_;
  std::string schema_, table_;
};

}  // namespace

// A driver answers a name with the rows of the table its server resolves the name to, whatever
// case either is spelt in (SQLite, Oracle, PostgreSQL, MariaDB).
bool ODBCNamesIgnoreCase(SQLHDBC dbc, bool sqliteSource) {
  // An SQLite source counts as case-insensitive without asking the driver.
  if (sqliteSource) return true;
  SQLUSMALLINT identifierCase = 0;
  // If the driver cannot answer, names are taken as case-insensitive. Upper, lower and mixed
  // storage all count as ignoring case.
  if (!Ok(SQLGetInfo(dbc, SQL_IDENTIFIER_CASE, &identifierCase, sizeof identifierCase, nullptr))) return true;
  return identifierCase != SQL_IC_SENSITIVE;
}

std::unique_ptr<IDbCursor> OpenODBCCatalog(SQLHDBC dbc, bool sqliteSource, TCatalogRowset kind,
                                           const std::string& schema, const std::string& table) {
  TODBCCatalog catalog(dbc, sqliteSource, schema, table);
  switch (kind) {
    case TCatalogRowset::Tables:
      return catalog.Tables();
    case TCatalogRowset::Procedures:
      return catalog.Procedures();
    case TCatalogRowset::Columns:
      // Columns returns a plain list, so it is wrapped into a rowset here, unlike the other
      // listings.
      return ColumnsRowset(catalog.Columns());
    case TCatalogRowset::Indexes:
      return catalog.Indexes();
  }
  // Reached only for a kind value outside the four handled cases.
  throw EDatabaseError("Unknown catalog rowset");
}

}  // namespace norvo
