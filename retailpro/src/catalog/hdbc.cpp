/*
 * Lists a connection's tables, views, system tables and procedures by reading the driver's Tables
 * or Procedures catalog rowset and filtering its rows by type and schema. Every listing goes
 * through OpenSchema, which opens the connection first when it is closed. Each plain-vector
 * overload fills a TWideStrings through its wide counterpart and then copies the result. The
 * connection shares a THDBCLink with the schemas that hold it: the constructor points the link at
 * the connection, and teardown clears that pointer under the link's lock.
 */
#include "catalog/hdbc.h"

#include <strings.h>

namespace norvo {

namespace {

// Passes rows of a schema when no schema is asked for or when theirs is the one asked for, the
// names compared as the data source compares them (the schema model asks in upper case; a server
// that folds names to lower case spells its schemas so).
bool InSchema(const std::string& rowSchema, const std::string& SchemaName, bool ignoreCase) {
  if (SchemaName.empty()) return true;
  return ignoreCase ? strcasecmp(rowSchema.c_str(), SchemaName.c_str()) == 0 : rowSchema == SchemaName;
}

}  // namespace

// The link is created with the connection and points back at it until DetachSchemas clears it;
// schemas hold the shared link, so the link can outlive the connection.
THDBC::THDBC() : link_(std::make_shared<THDBCLink>()) { link_->HDBC = this; }

// Repeats the detach for a derived class that did not call DetachSchemas in its own destructor;
// clearing a pointer that is already null changes nothing.
THDBC::~THDBC() { DetachSchemas(); }

void THDBC::DetachSchemas() {
  // Taking the lock waits for any catalog read that holds it, so the pointer is never cleared in
  // the middle of one.
  TMutexLock lock(link_->Lock);
  link_->HDBC = nullptr;
}

TSchemaRowset THDBC::OpenSchema(TCatalogRowset Kind, const std::string& Schema, const std::string& Table) {
  if (!Connected()) Open();
  return TSchemaRowset(Driver().OpenCatalog(Kind, Schema, Table));
}

void THDBC::GetTableNames(TWideStrings& List, bool SystemTables, const std::string& SchemaName) {
  // With SystemTables false, "SYSTEM TABLE" rows are skipped like every other type that is not
  // "TABLE"; a "VIEW" row, for example, never enters this list.
  TSchemaRowset rows = OpenSchema(TCatalogRowset::Tables);
  List.clear();
  for (; !rows.Eof(); rows.Next()) {
    const std::string type = rows.AsString("TABLE_TYPE");
    if ((type == "TABLE" || (SystemTables && type == "SYSTEM TABLE")) &&
        InSchema(rows.AsString("TABLE_SCHEMA"), SchemaName, Driver().CatalogNamesIgnoreCase()))
      List.push_back(rows.AsString("TABLE_NAME"));
  }
}

void THDBC::GetTableNames(std::vector<std::string>& List, bool SystemTables, const std::string& SchemaName) {
  TWideStrings wide;
  GetTableNames(wide, SystemTables, SchemaName);
  // The wide list was cleared by the call above, so the result replaces the contents of List.
  List.assign(wide.begin(), wide.end());
}

void THDBC::GetViewNames(TWideStrings& List, const std::string& SchemaName) {
  TSchemaRowset rows = OpenSchema(TCatalogRowset::Tables);
  List.clear();
  for (; !rows.Eof(); rows.Next())
    if (rows.AsString("TABLE_TYPE") == "VIEW" && InSchema(rows.AsString("TABLE_SCHEMA"), SchemaName, Driver().CatalogNamesIgnoreCase()))
      List.push_back(rows.AsString("TABLE_NAME"));
}

void THDBC::GetViewNames(std::vector<std::string>& List, const std::string& SchemaName) {
  TWideStrings wide;
  GetViewNames(wide, SchemaName);
  List.assign(wide.begin(), wide.end());
}

void THDBC::GetTableAndViewNames(TWideStrings& TableList, TWideStrings& SystemTableList, TWideStrings& ViewList,
                                 bool SystemTables, const std::string& SchemaName) {
  TSchemaRowset rows = OpenSchema(TCatalogRowset::Tables);
  TableList.clear();
  SystemTableList.clear();
  ViewList.clear();
  for (; !rows.Eof(); rows.Next()) {
    // The schema test comes first, so rows of other schemas are skipped whatever their type; the
    // case rule is asked of the driver once per row.
    if (!InSchema(rows.AsString("TABLE_SCHEMA"), SchemaName, Driver().CatalogNamesIgnoreCase())) continue;
    const std::string type = rows.AsString("TABLE_TYPE");
    if (type == "VIEW")
      ViewList.push_back(rows.AsString("TABLE_NAME"));
    else if (type == "TABLE")
      TableList.push_back(rows.AsString("TABLE_NAME"));
    else if (SystemTables && type == "SYSTEM TABLE")
      SystemTableList.push_back(rows.AsString("TABLE_NAME"));
  }
}

void THDBC::GetTableAndViewNames(std::vector<std::string>& TableList, std::vector<std::string>& SystemTableList,
                                 std::vector<std::string>& ViewList, bool SystemTables,
                                 const std::string& SchemaName) {
  TWideStrings tables, systemTables, views;
  GetTableAndViewNames(tables, systemTables, views, SystemTables, SchemaName);
  TableList.assign(tables.begin(), tables.end());
  SystemTableList.assign(systemTables.begin(), systemTables.end());
  ViewList.assign(views.begin(), views.end());
}

void THDBC::GetTableAndViewNamesWithSchema(std::vector<TSchemaEntry>& TableList,
                                           std::vector<TSchemaEntry>& SystemTableList,
                                           std::vector<TSchemaEntry>& ViewList, bool SystemTables,
                                           const std::string& SchemaName) {
  TSchemaRowset rows = OpenSchema(TCatalogRowset::Tables);
  TableList.clear();
  SystemTableList.clear();
  ViewList.clear();
  for (; !rows.Eof(); rows.Next()) {
    const std::string schema = rows.AsString("TABLE_SCHEMA");
    const std::string type = rows.AsString("TABLE_TYPE");
    // A type passes only when it appears between dots in this list, so the whole name must match:
    // "SYSTEM TABLE" finds ".SYSTEM TABLE.", while "TABLE " or an empty type ("..") is not found
    // and the row is skipped.
    if (!InSchema(schema, SchemaName, Driver().CatalogNamesIgnoreCase()) || std::string(".VIEW.TABLE.SYSTEM TABLE.").find("." + type + ".") == std::string::npos)
      continue;
    TSchemaEntry entry(rows.AsString("TABLE_NAME"), schema);
    if (type == "VIEW")
      ViewList.push_back(std::move(entry));
    else if (type == "TABLE")
      TableList.push_back(std::move(entry));
    else if (SystemTables)
      SystemTableList.push_back(std::move(entry));
  }
}

void THDBC::GetProcedureNames(TWideStrings& List, const std::string& SchemaName) {
  TSchemaRowset rows = OpenSchema(TCatalogRowset::Procedures);
  // List is not cleared here, so repeated calls accumulate names.
  for (; !rows.Eof(); rows.Next())
    if (InSchema(rows.AsString("PROCEDURE_SCHEMA"), SchemaName, Driver().CatalogNamesIgnoreCase())) List.push_back(rows.AsString("PROCEDURE_NAME"));
}

void THDBC::GetProcedureNames(std::vector<std::string>& List, const std::string& SchemaName) {
  TWideStrings wide;
  // wide starts empty, so this form replaces List with exactly the names found.
  GetProcedureNames(wide, SchemaName);
  List.assign(wide.begin(), wide.end());
}

}  // namespace norvo
