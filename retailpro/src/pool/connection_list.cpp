/*
 * Keeps an in-memory table of connection rows behind its own mutex, and a process-wide shared list
 * that is swapped and read under a separate lock. Append checks every value against its field size
 * before taking the lock, so an oversized row never enters the table. LookupConnection copies one
 * row out by exact name and pulls the SchemaName item from its connection string, so later changes
 * to the list do not reach what the caller got.
 */
#include "pool/connection_list.h"

#include "foundation/mutex.h"
#include "retailpro/database_driver.h"

namespace norvo {

namespace {

// Rejects a value rather than cutting it short; a value exactly size characters long passes.
void CheckSize(const std::string& value, size_t size, const char* field) {
  if (value.size() > size)
    throw EDatabaseError("Value too long for field '" + std::string(field) + "' (at most " + std::to_string(size) +
                         " characters)");
}

// Function-local statics, so the lock and the list exist on first use whatever the order of static
// initialization.
TMutex& ListLock() {
  static TMutex lock;
  return lock;
}

// Callers must hold ListLock(); dmConnectionList and SetdmConnectionList both take it first.
std::shared_ptr<TdmConnectionList>& TheList() REQUIRES(ListLock()) {
  static std::shared_ptr<TdmConnectionList> list;
  return list;
}

}  // namespace

void TdmConnectionList::Append(const std::string& AConnName, const std::string& AConnectionString,
                               const std::string& ADatabaseDriver) {
  CheckSize(AConnName, ConnNameSize, "ConnName");
  CheckSize(AConnectionString, ConnectionStringSize, "ConnectionString");
  CheckSize(ADatabaseDriver, DatabaseDriverSize, "DatabaseDriver");
  TMutexLock lock(FLock);
  tblConnections.push_back({AConnName, AConnectionString, ADatabaseDriver});
}

void TdmConnectionList::Clear() {
  TMutexLock lock(FLock);
  tblConnections.clear();
}

int TdmConnectionList::RowCount() const {
  TMutexLock lock(FLock);
  return static_cast<int>(tblConnections.size());
}

// Linear scan under the lock; with duplicate names the row appended first wins. The row is copied
// out, so the caller needs no lock afterwards.
bool TdmConnectionList::FindRow(const std::string& AName, TRow& ARow) const {
  TMutexLock lock(FLock);
  for (const TRow& row : tblConnections)
    if (row.ConnName == AName) {
      ARow = row;
      return true;
    }
  return false;
}

bool LookupConnection(const TdmConnectionList* AModule, const std::string& AConnName, std::string& AConnectionString,
                      std::string& ASchemaName, TSQLDatabaseDriver& ADriver) {
  // The outputs are cleared first, so a false return always leaves empty strings and ddNone.
  AConnectionString.clear();
  ASchemaName.clear();
  ADriver = TSQLDatabaseDriver::ddNone;
  TdmConnectionList::TRow row;
  if (!AModule || !AModule->FindRow(AConnName, row)) return false;
  AConnectionString = row.ConnectionString;
  ADriver = StrToDatabaseDriver(row.DatabaseDriver);
  // strict items: blanks around an item go, blanks inside it (around "=") stay part of it
  size_t from = 0;
  // For example, "Data Source=db; SchemaName=RPS ;User=x" yields the item "SchemaName=RPS" and the
  // schema "RPS". The key must equal "SchemaName" exactly, with the same case, so "SchemaName
  // =RPS" does not match. The first match ends the scan, and no match leaves the schema empty.
  for (;;) {
    const size_t semicolon = row.ConnectionString.find(';', from);
    const std::string item = Trim(row.ConnectionString.substr(
        from, semicolon == std::string::npos ? std::string::npos : semicolon - from));
    const size_t equals = item.find('=');
    if (equals != std::string::npos && item.compare(0, equals, "SchemaName") == 0) {
      ASchemaName = item.substr(equals + 1);
      break;
    }
    if (semicolon == std::string::npos) break;
    from = semicolon + 1;
  }
  return true;
}

// Returns a copy of the shared pointer, so the list stays alive for the caller even if
// SetdmConnectionList replaces it meanwhile.
std::shared_ptr<TdmConnectionList> dmConnectionList() {
  TMutexLock lock(ListLock());
  return TheList();
}

void SetdmConnectionList(std::shared_ptr<TdmConnectionList> AList) {
  TMutexLock lock(ListLock());
  TheList() = std::move(AList);
}

}  // namespace norvo
