#pragma once
// A table (or view) of the schema model: its columns and indexes as the catalog described them
// when it was loaded. A loaded table does not change, so several threads may read it.

#include <memory>
#include <string>
#include <vector>

#include "catalog/schema_column.h"
#include "catalog/schema_index.h"
#include "foundation/mutex.h"

namespace norvo {

class TCustomSchemaTable {
 public:
  virtual ~TCustomSchemaTable() = default;
  // A position outside the columns (indexes) raises EListError.
  virtual TCustomSchemaColumn* GetColumn(int AIndex) const = 0;
  virtual int ColumnCount() const = 0;
  // The lower-cased column names in column order.
  virtual const std::vector<std::string>& ColumnNames() const = 0;
  virtual TCustomSchemaIndex* GetIndex(int AIndex) const = 0;
  virtual int IndexCount() const = 0;
  virtual TCustomSchemaForeignKey* GetForeignKey(int AIndex) const = 0;
  virtual int ForeignKeyCount() const = 0;
  virtual std::string TableName() const = 0;
  virtual std::string TableOwner() const = 0;
  // True when the table has the columns ID, CREATEDBY, CREATEDDATETIME, MODIFIEDBY and
  // MODIFIEDDATETIME (any case); worked out once.
  virtual bool StandardStructure();
  // True when the table has a column ROWVER; worked out once.
  virtual bool SupportsRowVersioning();
  // The column of that name (any case), nullptr when there is none.
  virtual TCustomSchemaColumn* ColumnByName(const std::string& Col) const = 0;

 protected:
  bool fSupportsRowVersioning GUARDED_BY(cacheLock_) = false;
  bool RowVersioningDetermined GUARDED_BY(cacheLock_) = false;
  bool fStandardStructure GUARDED_BY(cacheLock_) = false;
  bool StandardStructureDetermined GUARDED_BY(cacheLock_) = false;

 private:
  TMutex cacheLock_;
};

class TSchemaTable : public TCustomSchemaTable {
 public:
  TSchemaTable() = default;

  TCustomSchemaColumn* GetColumn(int AIndex) const override;
  int ColumnCount() const override { return static_cast<int>(fColumns.size()); }
  const std::vector<std::string>& ColumnNames() const override { return fColumnNames; }
  TCustomSchemaIndex* GetIndex(int AIndex) const override;
  int IndexCount() const override { return static_cast<int>(fIndices.size()); }
  // No catalog here fills foreign keys: every position is outside the list.
  TCustomSchemaForeignKey* GetForeignKey(int AIndex) const override;
  int ForeignKeyCount() const override { return 0; }
  std::string TableName() const override { return fTablename; }
  std::string TableOwner() const override { return fTableOwner; }
  TCustomSchemaColumn* ColumnByName(const std::string& Col) const override;

  // For the loader: the table takes the column (index) and owns it.
  TSchemaColumn& AddColumn(std::unique_ptr<TSchemaColumn> AColumn);
  TSchemaIndex& AddIndex(std::unique_ptr<TSchemaIndex> AIndex);
  void SetTableName(const std::string& AName) { fTablename = AName; }
  void SetTableOwner(const std::string& AOwner) { fTableOwner = AOwner; }

 private:
  std::vector<std::string> fColumnNames;
  std::vector<std::unique_ptr<TSchemaColumn>> fColumns;
  std::vector<std::unique_ptr<TSchemaIndex>> fIndices;
  std::string fTablename;
  std::string fTableOwner;
};

}  // namespace norvo
