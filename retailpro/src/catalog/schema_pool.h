#pragma once
// The pool of loaded schemas, one per connection string, shared by the connections of that
// string. Safe to use from several threads (one lock).

#include <memory>
#include <string>
#include <vector>

#include "catalog/ado_schema.h"
#include "foundation/mutex.h"

namespace norvo {

class TSchemaPool {
 public:
  // The schema of the connection's connection string; a new one, attached to the connection and
  // with the schema name ASchemaName, when there is none. A pooled schema whose connection has
  // gone is attached to this one.
  std::shared_ptr<TADOSchema> AddSchema(THDBC& HDBC, const std::string& ASchemaName);
  // The first schema whose connection string is exactly AHDBCName, nullptr when none.
  std::shared_ptr<TADOSchema> SchemaByName(const std::string& AHDBCName) const;
  // Detaches and drops the schema attached to this connection (found by identity).
  void CloseSchema(const THDBC& HDBC);
  // Detaches the schema from its connection and takes it out of the pool.
  void RemoveSchema(const std::shared_ptr<TADOSchema>& ASchema);
  // A position outside the pool raises EListError.
  std::shared_ptr<TADOSchema> GetSchema(int AIndex) const;
  int SchemaCount() const;

 private:
  mutable TMutex FLock;
  std::vector<std::shared_ptr<TADOSchema>> List GUARDED_BY(FLock);
};

// The process-wide schema pool.
TSchemaPool& SchemaPool();

}  // namespace norvo
