#pragma once
// The catalog rowsets the drivers hand out, built in memory (a catalog answer is small), with the
// column names and type codes of ADO's schema rowsets so that every driver answers alike:
//   Tables:     TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, TABLE_TYPE ("TABLE", "VIEW", "SYSTEM TABLE")
//   Procedures: PROCEDURE_CATALOG, PROCEDURE_SCHEMA, PROCEDURE_NAME
//   Columns:    TABLE_SCHEMA, TABLE_NAME, COLUMN_NAME, ORDINAL_POSITION, COLUMN_DEFAULT (null: none),
//               IS_NULLABLE (1 or 0), DATA_TYPE (ADO type code), CHARACTER_MAXIMUM_LENGTH,
//               NUMERIC_PRECISION, NUMERIC_SCALE (null where they do not apply), DESCRIPTION
//   Indexes:    TABLE_SCHEMA, TABLE_NAME, INDEX_NAME, PRIMARY_KEY, UNIQUE, NULLS (1 or 0),
//               ORDINAL_POSITION, COLUMN_NAME
// Tables are ordered by type, schema and name; columns by position; index rows by index name and
// the position of the column in the index.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "retailpro/database_driver.h"

namespace norvo {

// ADO data-type codes the catalog hands out.
enum TAdoDataType : int {
  adEmpty = 0,
  adSmallInt = 2,
  adInteger = 3,
  adSingle = 4,
  adDouble = 5,
  adBoolean = 11,
  adVariant = 12,
  adTinyInt = 16,
  adBigInt = 20,
  adGUID = 72,
  adBinary = 128,
  adChar = 129,
  adWChar = 130,
  adNumeric = 131,
  adDBDate = 133,
  adDBTime = 134,
  adDBTimeStamp = 135,
  adVarChar = 200,
  adLongVarChar = 201,
  adVarWChar = 202,
  adLongVarWChar = 203,
  adVarBinary = 204,
  adLongVarBinary = 205,
};

struct TCatalogTable {
  std::string Schema, Name, Type;
};

struct TCatalogProcedure {
  std::string Schema, Name;
};

// The type of a column as ADO describes it.
struct TAdoColumnType {
  int DataType = adVariant;
  std::optional<int> CharLength, Precision, Scale;
};

struct TCatalogColumn {
  std::string Schema, Table, Name;
  int Ordinal = 0;
  std::optional<std::string> Default;
  bool Nullable = true;
  TAdoColumnType Type;
  std::string Description;
};

struct TCatalogIndexColumn {
  std::string Schema, Table, Index;
  bool PrimaryKey = false, Unique = false, NullsAllowed = true;
  int Ordinal = 0;
  std::string Column;
};

std::unique_ptr<IDbCursor> TablesRowset(std::vector<TCatalogTable> tables);
std::unique_ptr<IDbCursor> ProceduresRowset(std::vector<TCatalogProcedure> procedures);
std::unique_ptr<IDbCursor> ColumnsRowset(std::vector<TCatalogColumn> columns);
// NullsAllowed of each index is worked out here: false for a primary key and for an index whose
// columns are all declared NOT NULL (columns: those of the table).
std::unique_ptr<IDbCursor> IndexesRowset(std::vector<TCatalogIndexColumn> indexColumns,
                                         const std::vector<TCatalogColumn>& columns);

// The ADO type of a declared column type: NUMBER(p,s) numeric with its precision and scale,
// VARCHAR2(n) varchar of n characters, DATE a time stamp (an Oracle date holds the time of day)...
TAdoColumnType AdoTypeOfDeclaredType(std::string_view declared);

// A column default as the catalog gives it: a quoted literal becomes its text ('it''s' -> it's);
// none, or the literal NULL, is no default.
std::optional<std::string> CatalogDefaultValue(const std::optional<std::string>& declared);

// Equality of catalog names; SQLite's names compare without regard to case.
bool SameCatalogName(const std::string& a, const std::string& b, bool ignoreCase);

}  // namespace norvo
