#pragma once
// THDBC: the database connection with the catalog listings (tables, views, system tables and
// procedures) read from the driver's catalog, and the link a schema holds to it.

#include <memory>
#include <string>
#include <vector>

#include "catalog/schema_rowset.h"
#include "foundation/mutex.h"
#include "retailpro/norvo_connection.h"

namespace norvo {

// The wide-string list of the catalog listings (text is UTF-8 throughout; the type keeps the two
// forms of each listing apart: the wide form appends where the plain form replaces).
class TWideStrings : public std::vector<std::string> {
 public:
  using std::vector<std::string>::vector;
};

// A catalog object with the schema (owner) it belongs to.
class TSchemaEntry {
 public:
  TSchemaEntry(std::string AObjectName, std::string ASchemaName)
      : ObjectName(std::move(AObjectName)), SchemaName(std::move(ASchemaName)) {}
  virtual ~TSchemaEntry() = default;
  std::string ObjectName;
  std::string SchemaName;
};

class THDBC;

// What a schema holds of its connection. The connection clears it when it goes, and a catalog read
// runs under its lock, so a connection never goes in the middle of one and a schema never reaches
// a connection that is gone.
struct THDBCLink {
  TMutex Lock;
  THDBC* HDBC GUARDED_BY(Lock) = nullptr;
};

class THDBC : public TNorvoConnection {
 public:
  THDBC();
  ~THDBC() override;

  // Tables ("TABLE", with SystemTables also "SYSTEM TABLE") of the schema SchemaName (any schema
  // when empty); the list is replaced.
  virtual void GetTableNames(TWideStrings& List, bool SystemTables = false, const std::string& SchemaName = "");
  virtual void GetTableNames(std::vector<std::string>& List, bool SystemTables = false,
                             const std::string& SchemaName = "");
  virtual void GetViewNames(TWideStrings& List, const std::string& SchemaName = "");
  virtual void GetViewNames(std::vector<std::string>& List, const std::string& SchemaName = "");
  virtual void GetTableAndViewNames(TWideStrings& TableList, TWideStrings& SystemTableList, TWideStrings& ViewList,
                                    bool SystemTables, const std::string& SchemaName);
  virtual void GetTableAndViewNames(std::vector<std::string>& TableList, std::vector<std::string>& SystemTableList,
                                    std::vector<std::string>& ViewList, bool SystemTables,
                                    const std::string& SchemaName);
  virtual void GetTableAndViewNamesWithSchema(std::vector<TSchemaEntry>& TableList,
                                              std::vector<TSchemaEntry>& SystemTableList,
                                              std::vector<TSchemaEntry>& ViewList, bool SystemTables,
                                              const std::string& SchemaName);
  // Procedure names; the wide form appends to the list, the plain form replaces it.
  virtual void GetProcedureNames(TWideStrings& List, const std::string& SchemaName = "");
  virtual void GetProcedureNames(std::vector<std::string>& List, const std::string& SchemaName = "");

  // A catalog rowset of the driver, the connection opened first when it is closed. For columns
  // and indexes, Table names the table (a name, not a pattern) and Schema its owner (any when empty).
  TSchemaRowset OpenSchema(TCatalogRowset Kind, const std::string& Schema = "", const std::string& Table = "");

  const std::shared_ptr<THDBCLink>& Link() const { return link_; }

 protected:
  // Clears the link; a derived class does so first in its destructor, before it tears anything
  // down that a schema's catalog read could be using.
  void DetachSchemas();

 private:
  std::shared_ptr<THDBCLink> link_;
};

}  // namespace norvo
