#pragma once
// The schema model of a connection: the names of its tables, system tables, views and procedures,
// loaded on first use, and each table's columns and indexes, loaded on its first access. A schema
// is safe to use from several threads (one lock), and holds its connection through the link the
// connection clears when it goes: a schema whose connection has gone raises "Schema is NIL".

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalog/hdbc.h"
#include "catalog/schema_exceptions.h"
#include "catalog/schema_table.h"

namespace norvo {

class TCustomSchema {
 public:
  virtual ~TCustomSchema() = default;
  virtual std::shared_ptr<TCustomSchemaTable> GetTable(int AIndex) = 0;
  virtual int TableCount() = 0;
  virtual std::vector<std::string> Tablenames() = 0;
  virtual std::shared_ptr<TCustomSchemaTable> GetSysTable(int AIndex) = 0;
  virtual int SysTableCount() = 0;
  virtual std::vector<std::string> SysTablenames() = 0;
  virtual std::shared_ptr<TCustomSchemaTable> GetView(int AIndex) = 0;
  virtual int ViewCount() = 0;
  virtual std::vector<std::string> Viewnames() = 0;
  virtual std::shared_ptr<TCustomSchemaTable> GetProc(int AIndex) = 0;
  virtual int ProcCount() = 0;
  virtual std::vector<std::string> Procnames() = 0;
  virtual std::shared_ptr<TCustomSchemaTable> TableByName(const std::string& TblName, const std::string& TblOwner) = 0;
  virtual std::shared_ptr<TCustomSchemaTable> ViewByName(const std::string& ViewName, const std::string& ViewOwner) = 0;

  std::string HDBCName() const;
  void SetHDBCName(const std::string& AValue);
  std::string OwnerName() const;
  void SetOwnerName(const std::string& AValue);

 protected:
  mutable TRecursiveMutex FLock;
  std::string FHDBCName GUARDED_BY(FLock);
  std::string FOwnerName GUARDED_BY(FLock);
};

class TADOSchema : public TCustomSchema {
 public:
  explicit TADOSchema(const std::string& ASchemaName = "");
  ~TADOSchema() override;

  std::shared_ptr<TCustomSchemaTable> GetTable(int AIndex) override;
  int TableCount() override;
  std::vector<std::string> Tablenames() override;
  std::shared_ptr<TCustomSchemaTable> GetSysTable(int AIndex) override;
  int SysTableCount() override;
  std::vector<std::string> SysTablenames() override;
  std::shared_ptr<TCustomSchemaTable> GetView(int AIndex) override;
  int ViewCount() override;
  std::vector<std::string> Viewnames() override;
  std::shared_ptr<TCustomSchemaTable> GetProc(int AIndex) override;
  int ProcCount() override;
  std::vector<std::string> Procnames() override;
  std::shared_ptr<TCustomSchemaTable> TableByName(const std::string& TblName, const std::string& TblOwner) override;
  std::shared_ptr<TCustomSchemaTable> ViewByName(const std::string& ViewName, const std::string& ViewOwner) override;

  // Attaches the schema to a connection (nullptr detaches it). The connection is not owned.
  void SetHDBC(THDBC* AHDBC);
  // The attached connection while it lives, nullptr otherwise. Only for a caller that keeps the
  // connection alive itself; the schema's own reads go through the link.
  THDBC* HDBC() const;
  bool IsAttachedTo(const THDBC* AHDBC) const;

  bool AllowEmpty() const;
  void SetAllowEmpty(bool AValue);
  std::string SchemaName() const;
  void SetSchemaName(const std::string& AValue);  // stored trimmed and upper-cased

  void ReleaseCatalog() {}
  // Forgets every name and table, so that the next access reads the catalog again.
  void Refresh(THDBC* AHDBC = nullptr);

 protected:
  enum class TObjectKind { Table, SysTable, View };
  struct TObjectLists {
    std::vector<std::string> Names;
    std::vector<std::shared_ptr<TSchemaTable>> Tables;  // parallel to Names; empty until loaded
  };
  TObjectLists& ListsOf(TObjectKind AKind) REQUIRES(FLock);
  std::shared_ptr<TSchemaTable> GetTableFromLists(TObjectKind AKind, int AIndex) REQUIRES(FLock);
  std::shared_ptr<TSchemaTable> LoadTableColumns(const std::string& ASchemaName, const std::string& ATableName)
      REQUIRES(FLock);

 private:
  void LoadObjectNames() REQUIRES(FLock);
  void PrepareTableLists() REQUIRES(FLock);
  std::shared_ptr<TCustomSchemaTable> GetObject(TObjectKind AKind, int AIndex);
  // The connection under its link's lock; "Schema is NIL" without one.
  class TConnectionUse;

  std::shared_ptr<THDBCLink> fHDBC GUARDED_BY(FLock);
  bool FNamesCreated GUARDED_BY(FLock) = false;
  bool FObjectsCreated GUARDED_BY(FLock) = false;
  TObjectLists FTables GUARDED_BY(FLock), FSysTables GUARDED_BY(FLock), FViews GUARDED_BY(FLock);
  std::vector<std::string> FProcNames GUARDED_BY(FLock);
  bool FAllowEmpty GUARDED_BY(FLock) = true;
  std::string FSchemaName GUARDED_BY(FLock);
};

}  // namespace norvo
