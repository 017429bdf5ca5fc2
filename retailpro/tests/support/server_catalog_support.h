#pragma once
// A table as a database server's own catalog describes it, and the checks of the schema model
// against it (and against the model of the same table on another server).

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "catalog/schema_table.h"
#include "foundation/string_utils.h"

namespace norvo::testing {

struct ServerColumn {
  std::string Name;
  bool Nullable = true;
  std::string Default;  // as the server's catalog spells it, "" for none
  int CharLength = 0;   // 0 when the catalog gives none
  int Precision = 0, Scale = 0;  // numeric columns only
};

struct ServerIndex {
  bool Unique = false, PrimaryKey = false;
  std::vector<std::string> Columns;
  bool operator==(const ServerIndex& o) const {
    return Unique == o.Unique && PrimaryKey == o.PrimaryKey && Columns == o.Columns;
  }
};

struct ServerTable {
  std::vector<ServerColumn> Columns;
  std::map<std::string, ServerIndex> Indexes;  // by name

  void AddIndexColumn(const std::string& index, bool unique, bool primaryKey, const std::string& column) {
    ServerIndex& i = Indexes[index];
    i.Unique = unique;
    i.PrimaryKey = primaryKey;
    i.Columns.push_back(LowerCase(column));
  }
  std::vector<std::string> ColumnNames() const {
    std::vector<std::string> names;
    for (const auto& c : Columns) names.push_back(LowerCase(c.Name));
    return names;
  }
};

inline std::string Join(const std::vector<std::string>& items, const std::string& separator) {
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : separator) + item;
  return out;
}

// The model's indexes by name (the primary key's name as the catalog gave it).
inline std::map<std::string, ServerIndex> ModelIndexes(const TCustomSchemaTable& table) {
  std::map<std::string, ServerIndex> out;
  for (int i = 0; i < table.IndexCount(); ++i) {
    const TCustomSchemaIndex* index = table.GetIndex(i);
    ServerIndex& s = out[index->IndexName()];
    s.Unique = index->Unique();
    s.PrimaryKey = index->PrimaryKey();
    for (int c = 0; c < index->ColumnCount(); ++c) s.Columns.push_back(LowerCase(index->GetColumn(c)));
  }
  return out;
}

inline std::string Describe(const std::map<std::string, ServerIndex>& indexes) {
  std::string out;
  for (const auto& [name, i] : indexes)
    out += name + (i.PrimaryKey ? " pk" : "") + (i.Unique ? " unique" : "") + " (" + Join(i.Columns, ",") + "); ";
  return out;
}

inline void ExpectSameAsServer(const TCustomSchemaTable& table, const ServerTable& server) {
  ASSERT_EQ(table.ColumnNames(), server.ColumnNames());
  for (const ServerColumn& s : server.Columns) {
    SCOPED_TRACE(s.Name);
    const TCustomSchemaColumn* c = table.ColumnByName(s.Name);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Nullable(), s.Nullable);
    EXPECT_EQ(c->DefaultValue(), s.Default);
    if (s.CharLength > 0) {
      EXPECT_EQ(c->CharLength(), s.CharLength);
    }
    EXPECT_EQ(c->Precision(), s.Precision);
    EXPECT_EQ(c->Scale(), s.Scale);
  }
  const auto model = ModelIndexes(table);
  EXPECT_EQ(model, server.Indexes) << "model: " << Describe(model) << "\nserver: " << Describe(server.Indexes);
}

// Text types compare by kind: wide-character and single-byte text are the same column.
inline int TypeKind(int adoType) {
  switch (adoType) {
    case 202: return 200;  // adVarWChar as adVarChar
    case 130: return 129;  // adWChar as adChar
    case 203: return 201;  // adLongVarWChar as adLongVarChar
    default: return adoType;
  }
}

// The same table on two servers: columns in order with their kinds, sizes and (unless told not
// to) nullability and whether they have a default; the indexes other than the primary key by name,
// the primary key by its columns.
inline void ExpectSameModel(const TCustomSchemaTable& a, const TCustomSchemaTable& b, bool nullsAndDefaults = true) {
  ASSERT_EQ(a.ColumnNames(), b.ColumnNames());
  for (const std::string& name : a.ColumnNames()) {
    SCOPED_TRACE(name);
    const TCustomSchemaColumn* x = a.ColumnByName(name);
    const TCustomSchemaColumn* y = b.ColumnByName(name);
    EXPECT_EQ(TypeKind(x->Datatype()), TypeKind(y->Datatype()));
    EXPECT_EQ(x->Precision(), y->Precision());
    EXPECT_EQ(x->Scale(), y->Scale());
    EXPECT_EQ(x->CharLength(), y->CharLength());
    if (!nullsAndDefaults) continue;
    EXPECT_EQ(x->Nullable(), y->Nullable());
    EXPECT_EQ(x->DefaultValue().empty(), y->DefaultValue().empty());
  }
  auto withoutKeyName = [](std::map<std::string, ServerIndex> indexes) {
    std::map<std::string, ServerIndex> out;
    for (auto& [name, index] : indexes) out[index.PrimaryKey ? "(primary key)" : name] = index;
    return out;
  };
  const auto x = withoutKeyName(ModelIndexes(a)), y = withoutKeyName(ModelIndexes(b));
  EXPECT_EQ(x, y) << Describe(x) << "\n" << Describe(y);
}

// The column size the ODBC driver itself reports for a column (SQLColumns), -1 when it gives none.
inline int DriverColumnSize(const std::string& connectionString, const std::string& table, const std::string& column) {
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  int size = -1;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  std::string in = connectionString, t = table, c = column;
  if (SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(in.data()), SQL_NTS, nullptr, 0,
                                     nullptr, SQL_DRIVER_NOPROMPT))) {
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    if (SQL_SUCCEEDED(SQLColumns(stmt, nullptr, 0, nullptr, 0, reinterpret_cast<SQLCHAR*>(t.data()), SQL_NTS,
                                 reinterpret_cast<SQLCHAR*>(c.data()), SQL_NTS)) &&
        SQL_SUCCEEDED(SQLFetch(stmt))) {
      SQLINTEGER v = 0;
      SQLLEN indicator = 0;
      if (SQL_SUCCEEDED(SQLGetData(stmt, 7, SQL_C_SLONG, &v, sizeof v, &indicator)) && indicator != SQL_NULL_DATA)
        size = v;
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
  }
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  return size;
}

}  // namespace norvo::testing
