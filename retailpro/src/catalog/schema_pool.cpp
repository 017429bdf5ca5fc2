/*
 * Keeps the process's schemas keyed by connection string and attaches or detaches them as
 * connections come and go. Every method runs under the pool's lock, so the lookup and the
 * insertion in AddSchema cannot interleave with another thread's calls.
 */
#include "catalog/schema_pool.h"

#include <algorithm>

#include "foundation/list_error.h"

namespace norvo {

std::shared_ptr<TADOSchema> TSchemaPool::AddSchema(THDBC& HDBC, const std::string& ASchemaName) {
  TMutexLock lock(FLock);
  const std::string name = HDBC.ConnectionString();
  for (const auto& schema : List)
    if (schema->HDBCName() == name) {
      // An existing schema keeps its current connection and its own schema name; ASchemaName
      // applies only to a schema created below.
      if (!schema->HDBC()) schema->SetHDBC(&HDBC);
      return schema;
    }
  auto schema = std::make_shared<TADOSchema>(ASchemaName);
  schema->SetHDBCName(name);
  schema->SetHDBC(&HDBC);
  List.push_back(schema);
  return schema;
}

std::shared_ptr<TADOSchema> TSchemaPool::SchemaByName(const std::string& AHDBCName) const {
  TMutexLock lock(FLock);
  for (const auto& schema : List)
    if (schema->HDBCName() == AHDBCName) return schema;
  return nullptr;
}

void TSchemaPool::CloseSchema(const THDBC& HDBC) {
  TMutexLock lock(FLock);
  // Matches the connection object, not its connection string, and removes only the first schema
  // attached to it.
  const auto it = std::find_if(List.begin(), List.end(), [&](const auto& s) { return s->IsAttachedTo(&HDBC); });
  if (it == List.end()) return;
  (*it)->SetHDBC(nullptr);
  List.erase(it);
}

void TSchemaPool::RemoveSchema(const std::shared_ptr<TADOSchema>& ASchema) {
  if (!ASchema) return;
  TMutexLock lock(FLock);
  ASchema->SetHDBC(nullptr);
  // Holders of the shared pointer keep the detached schema alive after it leaves the pool.
  List.erase(std::remove(List.begin(), List.end(), ASchema), List.end());
}

std::shared_ptr<TADOSchema> TSchemaPool::GetSchema(int AIndex) const {
  TMutexLock lock(FLock);
  if (AIndex < 0 || AIndex >= static_cast<int>(List.size())) throw ListIndexError(AIndex);
  return List[static_cast<size_t>(AIndex)];
}

int TSchemaPool::SchemaCount() const {
  TMutexLock lock(FLock);
  return static_cast<int>(List.size());
}

TSchemaPool& SchemaPool() {
  // A function-local static is built on first use, and C++11 makes its initialization thread-safe.
  static TSchemaPool pool;
  return pool;
}

}  // namespace norvo
