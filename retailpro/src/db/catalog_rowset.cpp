/*
 * Builds catalog rowsets in memory for drivers that collect catalog facts themselves. Each builder
 * sorts its input, then writes one row per item into a cursor whose column names are the ones the
 * schema model looks up by name. The helpers here also turn a declared SQL column type into an ADO
 * type with length, precision and scale. They clean a declared default value into the text it
 * stands for, and they compare catalog names under the driver's case rule.
 */
#include "db/catalog_rowset.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <tuple>

namespace norvo {

namespace {

// A result set held in memory.
class TMemoryCursor : public IDbCursor {
 public:
  // Each column starts with only its name; Rowset sets the field types afterwards.
  explicit TMemoryCursor(const std::vector<const char*>& names) {
    for (const char* n : names) {
      TDbColumn c;
      c.Name = n;
      columns_.push_back(c);
    }
  }
  void Type(size_t column, TFieldType type) { columns_[column].DataType = type; }
  // A new row holds one null value per column, and the builders set only the values they have.
  std::vector<TDbValue>& NewRow() {
    rows_.emplace_back(columns_.size());
    return rows_.back();
  }
  const std::vector<TDbColumn>& Columns() const override { return columns_; }
  bool Fetch(std::vector<TDbValue>& row) override {
    if (next_ >= rows_.size()) return false;
    // The row is moved out, so each row can be fetched only once; after the last row, Fetch keeps
    // returning false.
    row = std::move(rows_[next_++]);
    return true;
  }
  std::int64_t RowsAffected() const override { return 0; }

 private:
  std::vector<TDbColumn> columns_;
  std::vector<std::vector<TDbValue>> rows_;
  size_t next_ = 0;
};

TDbValue Text(const std::string& s) {
  TDbValue v;
  v.SetText(s);
  return v;
}

TDbValue Int(std::int64_t i) {
  TDbValue v;
  v.SetInteger(i);
  return v;
}

// An absent value becomes a null field rather than 0.
TDbValue OptInt(const std::optional<int>& i) { return i ? Int(*i) : TDbValue(); }

std::unique_ptr<TMemoryCursor> Rowset(const std::vector<const char*>& names,
                                      const std::vector<size_t>& integerColumns = {}) {
  auto cursor = std::make_unique<TMemoryCursor>(names);
  // Every column is text except the ones listed in integerColumns.
  for (size_t i = 0; i < names.size(); ++i) cursor->Type(i, ftString);
  for (size_t i : integerColumns) cursor->Type(i, ftInteger);
  return cursor;
}

std::string Upper(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

}  // namespace

std::unique_ptr<IDbCursor> TablesRowset(std::vector<TCatalogTable> tables) {
  // Rows come out ordered by type, then schema, then name; stable_sort keeps the input order of
  // entries that are equal on all three.
  std::stable_sort(tables.begin(), tables.end(), [](const TCatalogTable& a, const TCatalogTable& b) {
    return std::tie(a.Type, a.Schema, a.Name) < std::tie(b.Type, b.Schema, b.Name);
  });
  auto cursor = Rowset({"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "TABLE_TYPE"});
  for (const TCatalogTable& t : tables) {
    auto& row = cursor->NewRow();
    // TABLE_CATALOG (row[0]) is left null.
    row[1] = Text(t.Schema);
    row[2] = Text(t.Name);
    row[3] = Text(t.Type);
  }
  return cursor;
}

std::unique_ptr<IDbCursor> ProceduresRowset(std::vector<TCatalogProcedure> procedures) {
  std::stable_sort(procedures.begin(), procedures.end(), [](const TCatalogProcedure& a, const TCatalogProcedure& b) {
    return std::tie(a.Schema, a.Name) < std::tie(b.Schema, b.Name);
  });
  auto cursor = Rowset({"PROCEDURE_CATALOG", "PROCEDURE_SCHEMA", "PROCEDURE_NAME"});
  for (const TCatalogProcedure& p : procedures) {
    auto& row = cursor->NewRow();
    row[1] = Text(p.Schema);
    row[2] = Text(p.Name);
  }
  return cursor;
}

std::unique_ptr<IDbCursor> ColumnsRowset(std::vector<TCatalogColumn> columns) {
  // Ordered by ordinal position only; entries with equal ordinals keep their input order.
  std::stable_sort(columns.begin(), columns.end(),
                   [](const TCatalogColumn& a, const TCatalogColumn& b) { return a.Ordinal < b.Ordinal; });
  auto cursor = Rowset({"TABLE_SCHEMA", "TABLE_NAME", "COLUMN_NAME", "ORDINAL_POSITION", "COLUMN_DEFAULT",
                        "IS_NULLABLE", "DATA_TYPE", "CHARACTER_MAXIMUM_LENGTH", "NUMERIC_PRECISION",
                        "NUMERIC_SCALE", "DESCRIPTION"},
                       {3, 5, 6, 7, 8, 9});
  for (const TCatalogColumn& c : columns) {
    auto& row = cursor->NewRow();
    row[0] = Text(c.Schema);
    row[1] = Text(c.Table);
    row[2] = Text(c.Name);
    row[3] = Int(c.Ordinal);
    // A column without a declared default gets a null field rather than empty text, and so does a
    // column with an empty description below.
    if (c.Default) row[4] = Text(*c.Default);
    row[5] = Int(c.Nullable ? 1 : 0);
    row[6] = Int(c.Type.DataType);
    row[7] = OptInt(c.Type.CharLength);
    row[8] = OptInt(c.Type.Precision);
    row[9] = OptInt(c.Type.Scale);
    if (!c.Description.empty()) row[10] = Text(c.Description);
  }
  return cursor;
}

std::unique_ptr<IDbCursor> IndexesRowset(std::vector<TCatalogIndexColumn> indexColumns,
                                         const std::vector<TCatalogColumn>& columns) {
  std::stable_sort(indexColumns.begin(), indexColumns.end(),
                   [](const TCatalogIndexColumn& a, const TCatalogIndexColumn& b) {
                     return std::tie(a.Index, a.Ordinal) < std::tie(b.Index, b.Ordinal);
                   });
  // an index admits nulls when one of its columns does
  std::map<std::string, bool> nulls;
  for (const TCatalogIndexColumn& ic : indexColumns) {
    // A column not found among the columns counts as nullable; when several names match with case
    // ignored, the last match decides.
    bool nullable = true;
    for (const TCatalogColumn& c : columns)
      if (strcasecmp(c.Name.c_str(), ic.Column.c_str()) == 0) nullable = c.Nullable;
    bool& n = nulls.try_emplace(ic.Index, false).first->second;
    // Once an index is marked as admitting nulls, it stays marked. For example, an index IX over A
    // (not null) and B (nullable) that is not a primary key ends with NULLS 1 on both of its rows.
    // A primary-key column never sets the mark.
    n = n || (nullable && !ic.PrimaryKey);
  }
  auto cursor = Rowset({"TABLE_SCHEMA", "TABLE_NAME", "INDEX_NAME", "PRIMARY_KEY", "UNIQUE", "NULLS",
                        "ORDINAL_POSITION", "COLUMN_NAME"},
                       {3, 4, 5, 6});
  for (const TCatalogIndexColumn& ic : indexColumns) {
    auto& row = cursor->NewRow();
    row[0] = Text(ic.Schema);
    row[1] = Text(ic.Table);
    row[2] = Text(ic.Index);
    row[3] = Int(ic.PrimaryKey ? 1 : 0);
    row[4] = Int(ic.Unique ? 1 : 0);
    // The nulls map is complete before this loop starts, so every row of one index carries the
    // same NULLS value.
    row[5] = Int(nulls[ic.Index] ? 1 : 0);
    row[6] = Int(ic.Ordinal);
    row[7] = Text(ic.Column);
  }
  return cursor;
}

TAdoColumnType AdoTypeOfDeclaredType(std::string_view declared) {
  int size = 0, precision = 0, scale = 0;
  const TFieldType field = FieldTypeOfDeclaredType(declared, &size, &precision, &scale);
  // The base name is the upper-cased text before any "(", with trailing spaces dropped, so
  // "varchar2 (40)" gives "VARCHAR2".
  std::string base = Upper(declared.substr(0, declared.find('(')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  TAdoColumnType t;
  if (base.empty()) {
    t.DataType = adVariant;  // an SQLite column without a type holds anything
  } else if (base == "NUMBER" || base == "NUMERIC" || base == "DECIMAL" || base == "DEC") {
    t.DataType = adNumeric;
    if (precision > 0) {
      t.Precision = precision;
      t.Scale = scale;
    }
  } else {
    switch (field) {
      case ftLargeint:
        t.DataType = adBigInt;
        break;
      case ftInteger:
        // The integer width follows the base name: SMALLINT and TINYINT get their own codes, and
        // every other integer type maps to adInteger.
        t.DataType = base == "SMALLINT" ? adSmallInt : base == "TINYINT" ? adTinyInt : adInteger;
        break;
      case ftFloat:
        t.DataType = adDouble;
        break;
      case ftBoolean:
        t.DataType = adBoolean;
        break;
      case ftDateTime:
        t.DataType = adDBTimeStamp;  // an Oracle DATE holds the time of day
        break;
      case ftMemo:
        t.DataType = base == "NCLOB" ? adLongVarWChar : adLongVarChar;
        break;
      case ftBlob:
        t.DataType = base == "RAW" || base == "VARBINARY" ? adVarBinary : adLongVarBinary;
        break;
      case ftFixedChar:
        t.DataType = adChar;
        // A fixed-length text column without a stated size counts as one character long.
        t.CharLength = size > 0 ? size : 1;
        break;
      case ftWideString:
        t.DataType = base == "NCHAR" ? adWChar : adVarWChar;
        // A wide-string column without a stated size is left with no length.
        t.CharLength = size > 0 ? std::optional<int>(size) : std::nullopt;
        break;
      default:
        t.DataType = adVarChar;  // VARCHAR2, VARCHAR and anything else that holds text
        if (size > 0) t.CharLength = size;
    }
  }
  return t;
}

std::optional<std::string> CatalogDefaultValue(const std::optional<std::string>& declared) {
  if (!declared) return std::nullopt;
  std::string v = *declared;
  while (!v.empty() && std::isspace(static_cast<unsigned char>(v.back()))) v.pop_back();
  // Leading spaces, tabs, carriage returns and newlines are dropped after the trailing whitespace
  // is removed, so "  'x' " becomes "'x'".
  v.erase(0, v.find_first_not_of(" \t\r\n") == std::string::npos ? v.size() : v.find_first_not_of(" \t\r\n"));
  // An empty or whitespace-only default, or NULL in any case, means there is no default.
  if (v.empty() || strcasecmp(v.c_str(), "NULL") == 0) return std::nullopt;
  if (v.size() >= 2 && v.front() == '\'' && v.back() == '\'') {
    std::string inner;
    for (size_t i = 1; i + 1 < v.size(); ++i) {
      inner += v[i];
      // A doubled quote inside the quotes yields a single one, so "'it''s'" becomes "it's"; the
      // closing quote is never copied.
      if (v[i] == '\'' && i + 2 < v.size() && v[i + 1] == '\'') ++i;
    }
    return inner;
  }
  // Unquoted text, such as a number or a function call, is returned trimmed.
  return v;
}

bool SameCatalogName(const std::string& a, const std::string& b, bool ignoreCase) {
  // Unlike InSchema, an empty name here matches only another empty name.
  return ignoreCase ? strcasecmp(a.c_str(), b.c_str()) == 0 : a == b;
}

}  // namespace norvo
