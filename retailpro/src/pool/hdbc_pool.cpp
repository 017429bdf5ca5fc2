/*
 * Keeps a locked list of named connection records in state shared by the pool and its leases.
 * Leases are move-only and count each use; when the count falls to zero, the record's line leaves
 * the pool. Leases hold the state weakly, so a lease that outlives the pool releases without
 * touching it. Records taken out under the lock are moved into locals, so a connection's
 * destructor runs after the lock is let go. TConnectionHolder tracks the opened connections weakly
 * and prunes dead entries on each call.
 */
#include "pool/hdbc_pool.h"

#include <strings.h>

#include <algorithm>

#include "foundation/list_error.h"
#include "foundation/mutex.h"
#include "pool/connection_list.h"

namespace norvo {

namespace {

const char* const kRelated = "RELATED:";

// strcasecmp compares without regard to ASCII case, so "Main" and "MAIN" name the same line.
bool SameName(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

}  // namespace

struct THDBCLease::TState {
  TMutex Lock;
  std::vector<std::pair<std::string, std::shared_ptr<HDBCRecord>>> Lines GUARDED_BY(Lock);
};

// ---------------------------------------------------------------------------------------------

THDBCLease::THDBCLease(THDBCLease&& AOther) noexcept
    : pool_(std::move(AOther.pool_)), record_(std::move(AOther.record_)) {}

// The self-move check keeps a lease from giving back what it would then take over; otherwise the
// current lease is given back first.
THDBCLease& THDBCLease::operator=(THDBCLease&& AOther) noexcept {
  if (this != &AOther) {
    Release();
    pool_ = std::move(AOther.pool_);
    record_ = std::move(AOther.record_);
  }
  return *this;
}

void THDBCLease::Release() noexcept {
  if (!record_) return;
  // Moving record_ out first makes a second Release find it null and return, so the count drops
  // only once.
  std::shared_ptr<HDBCRecord> record = std::move(record_);
  std::shared_ptr<HDBCRecord> dropped;  // freed after the lock is let go
  if (const auto state = pool_.lock()) {
    TMutexLock lock(state->Lock);
    // The line is found by record, not by name, so of two lines created with ForceCreate under one
    // name the right one goes; the search starts at the back. std::next(it).base() turns the
    // reverse iterator into the forward one erase needs. If the pool is gone, only the lease's own
    // references are dropped.
    if (--record->referencecount <= 0) {
      for (auto it = state->Lines.rbegin(); it != state->Lines.rend(); ++it)
        if (it->second == record) {
          dropped = std::move(it->second);
          state->Lines.erase(std::next(it).base());
          break;
        }
    }
  }
  pool_.reset();
}

// ---------------------------------------------------------------------------------------------

THDBCPool::THDBCPool() : FState(std::make_shared<THDBCLease::TState>()) {}

THDBCPool::~THDBCPool() { Clear(); }

// ARecord must be non-null; the count rises under the lock the caller holds.
THDBCLease THDBCPool::Lease(const std::shared_ptr<HDBCRecord>& ARecord) {
  ++ARecord->referencecount;
  return THDBCLease(FState, ARecord);
}

std::shared_ptr<TQXHDBC> THDBCPool::OpenSingleUseHDBC(TSQLDatabaseDriver ADatabaseDriver,
                                                      const std::string& AConnectionName,
                                                      const std::string& AOpenedBy) {
  // The owner is TConnectionHolder::Owner, so OwnerClass is "TComponent" and OwnerName is "" until
  // set below.
  auto hdbc = std::make_shared<TQXHDBC>(&TConnectionHolder::Owner);
  hdbc->DBInfo = std::make_unique<TDBInfo>(AConnectionName, ADatabaseDriver, "");
  std::string connectionString, schemaName;
  TSQLDatabaseDriver driver = TSQLDatabaseDriver::ddNone;
  // The TDBInfo constructor already applied this lookup to the profile; the result is needed again
  // for the connection string and OwnerName, which the profile does not hold.
  LookupConnection(dmConnectionList().get(), AConnectionName, connectionString, schemaName, driver);
  hdbc->SetConnectionString(connectionString);
  hdbc->DBInfo->SetDatabaseDriver(driver);
  hdbc->DBInfo->SetDBOwner(schemaName);
  hdbc->OwnerName = schemaName;
  hdbc->SetLoginPrompt(false);
  hdbc->SetOpenedBy(AOpenedBy);
  hdbc->SetConnected(AutoConnect);  // a failure frees the new connection on its way out
  // The connection joins the holder only after it connects, and the holder keeps only a weak
  // reference.
  ConnectionHolder().Add(hdbc);
  return hdbc;
}

THDBCLease THDBCPool::OpenHDBC(TSQLDatabaseDriver ADatabaseDriver, const std::string& AConnectionName,
                               const std::string& AOpenedBy, bool ForceCreate) {
  // The lock is held through the open, so a second caller for the same name waits and then reuses
  // the new line instead of opening another.
  TMutexLock lock(FState->Lock);
  if (!ForceCreate)
    for (const auto& [name, record] : FState->Lines)
      if (SameName(name, AConnectionName)) return Lease(record);
  auto record = std::make_shared<HDBCRecord>();
  // SetOpenedBy keeps at most 255 characters of the text with " (pooled)" appended.
  record->HDBC = OpenSingleUseHDBC(ADatabaseDriver, AConnectionName, AOpenedBy + " (pooled)");
  // The line is added only after the open succeeds, so a failed connect leaves no line behind.
  FState->Lines.emplace_back(AConnectionName, record);
  return Lease(record);
}

THDBCLease THDBCPool::OpenRelatedHDBC(TSQLDatabaseDriver ADatabaseDriver, const std::string& AConnectionName,
                                      const std::string&) {
  TMutexLock lock(FState->Lock);
  const std::string lineName = kRelated + AConnectionName;
  for (const auto& [name, record] : FState->Lines)
    if (SameName(name, lineName)) return Lease(record);
  auto record = std::make_shared<HDBCRecord>();
  // No owner is given, so the owner fields are "NIL". The connection is not connected here and is
  // not entered in the holder; AOpenedBy is not used.
  record->HDBC = std::make_shared<TQXHDBC>();
  record->HDBC->DBInfo = std::make_unique<TDBInfo>(AConnectionName, ADatabaseDriver, "");
  record->HDBC->SetConnectionString(AConnectionName);
  FState->Lines.emplace_back(lineName, record);
  return Lease(record);
}

void THDBCPool::Delete(int AIndex) {
  // Declared before the lock, so it is destroyed after the lock is let go, and the connection is
  // freed outside it. Leases still holding the record keep the connection alive, and their later
  // release finds no line.
  std::shared_ptr<HDBCRecord> dropped;
  TMutexLock lock(FState->Lock);
  if (AIndex < 0 || AIndex >= static_cast<int>(FState->Lines.size())) throw ListIndexError(AIndex);
  dropped = std::move(FState->Lines[static_cast<size_t>(AIndex)].second);
  FState->Lines.erase(FState->Lines.begin() + AIndex);
}

void THDBCPool::Clear() {
  std::vector<std::pair<std::string, std::shared_ptr<HDBCRecord>>> dropped;
  {
    TMutexLock lock(FState->Lock);
    // The swap empties the pool under the lock; the records are destroyed outside it.
    dropped.swap(FState->Lines);
  }
  while (!dropped.empty()) dropped.pop_back();  // last first
}

// The record starts at count 0. Once OpenHDBC leases it and that lease is given back, the count
// returns to 0 and the line is removed.
void THDBCPool::AddHDBC(const std::string& AName, std::shared_ptr<TQXHDBC> AHDBC) {
  auto record = std::make_shared<HDBCRecord>();
  record->HDBC = std::move(AHDBC);
  TMutexLock lock(FState->Lock);
  FState->Lines.emplace_back(AName, record);
}

int THDBCPool::Count() const {
  TMutexLock lock(FState->Lock);
  return static_cast<int>(FState->Lines.size());
}

std::string THDBCPool::Strings(int AIndex) const {
  TMutexLock lock(FState->Lock);
  if (AIndex < 0 || AIndex >= static_cast<int>(FState->Lines.size())) throw ListIndexError(AIndex);
  return FState->Lines[static_cast<size_t>(AIndex)].first;
}

HDBCRecord THDBCPool::GetHDBC(int AIndex) const {
  TMutexLock lock(FState->Lock);
  if (AIndex < 0 || AIndex >= static_cast<int>(FState->Lines.size())) throw ListIndexError(AIndex);
  // Returns a copy, so the count it shows can change right after the lock is let go.
  return *FState->Lines[static_cast<size_t>(AIndex)].second;
}

int THDBCPool::IndexOfHDBC(const TQXHDBC* AHDBC) const {
  TMutexLock lock(FState->Lock);
  // Searches from the back, so with duplicates the last matching line is returned.
  for (int i = static_cast<int>(FState->Lines.size()) - 1; i >= 0; --i)
    if (FState->Lines[static_cast<size_t>(i)].second->HDBC.get() == AHDBC) return i;
  return -1;
}

std::optional<HDBCRecord> THDBCPool::FindHDBCRecord(const TQXHDBC* AHDBC) const {
  TMutexLock lock(FState->Lock);
  for (const auto& line : FState->Lines)
    if (AHDBC && line.second->HDBC.get() == AHDBC) return *line.second;
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------------

const TConnectionOwner TConnectionHolder::Owner{"TComponent", ""};

void TConnectionHolder::Add(const std::shared_ptr<TQXHDBC>& AConnection) {
  TMutexLock lock(FLock);
  // Dead entries are pruned before each add, so the vector does not keep growing with freed
  // connections.
  FItems.erase(std::remove_if(FItems.begin(), FItems.end(), [](const auto& w) { return w.expired(); }), FItems.end());
  FItems.push_back(AConnection);
}

int TConnectionHolder::Count() const {
  TMutexLock lock(FLock);
  // Count prunes as well, which is why FItems is mutable.
  FItems.erase(std::remove_if(FItems.begin(), FItems.end(), [](const auto& w) { return w.expired(); }), FItems.end());
  return static_cast<int>(FItems.size());
}

TConnectionHolder& ConnectionHolder() {
  // Allocated on the heap and never deleted, so it stays valid while static destructors run at
  // exit.
  static auto* holder = new TConnectionHolder;  // holds no connection: nothing to free at exit
  return *holder;
}

THDBCPool& HDBCPool() {
  // A function-local static whose destruction at exit runs Clear.
  static THDBCPool pool;
  return pool;
}

}  // namespace norvo
