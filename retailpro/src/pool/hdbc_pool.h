#pragma once
// The pool of named, shared connections. Each line is a connection name ("RELATED:" + name for a
// related connection) with its record: the connection and how many leases hold it.
//
// Ownership: the pool and every lease share each connection. A lease gives back exactly what it
// took (once: a second release does nothing); the pool lets a line go when its last lease is given
// back, or on Delete/Clear; the connection is freed when neither the pool nor any lease holds it,
// so Clear or the end of the process never frees a connection still in use. The pool is safe to use
// from several threads (one lock; it is held while a new connection opens).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/mutex.h"
#include "pool/pooled_connection.h"

namespace norvo {

// Opening a pooled connection connects at once.
inline constexpr bool AutoConnect = true;

struct HDBCRecord {
  int referencecount = 0;
  std::shared_ptr<TQXHDBC> HDBC;
};

class THDBCPool;

// The use of one pooled connection, given back when the lease is released or goes.
class THDBCLease {
 public:
  THDBCLease() = default;
  THDBCLease(THDBCLease&& AOther) noexcept;
  THDBCLease& operator=(THDBCLease&& AOther) noexcept;
  THDBCLease(const THDBCLease&) = delete;
  THDBCLease& operator=(const THDBCLease&) = delete;
  ~THDBCLease() { Release(); }

  TQXHDBC* get() const { return record_ ? record_->HDBC.get() : nullptr; }
  TQXHDBC* operator->() const { return get(); }
  TQXHDBC& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }
  // Gives the connection back to the pool; nothing when it was given back already.
  void Release() noexcept;

 private:
  friend class THDBCPool;
  struct TState;
  THDBCLease(std::weak_ptr<TState> APool, std::shared_ptr<HDBCRecord> ARecord)
      : pool_(std::move(APool)), record_(std::move(ARecord)) {}
  std::weak_ptr<TState> pool_;
  std::shared_ptr<HDBCRecord> record_;
};

class THDBCPool {
 public:
  THDBCPool();
  ~THDBCPool();
  THDBCPool(const THDBCPool&) = delete;
  THDBCPool& operator=(const THDBCPool&) = delete;

  // A new open connection for the caller alone (not entered in the pool), made for the connection
  // name as the connection list gives it; a name not listed gets an empty connection string and
  // ddNone, so its connect fails. A failure frees the new connection and passes on.
  std::shared_ptr<TQXHDBC> OpenSingleUseHDBC(TSQLDatabaseDriver ADatabaseDriver, const std::string& AConnectionName,
                                             const std::string& AOpenedBy);
  // The pooled connection of the name (the first line of that name), a new one when there is none
  // or when ForceCreate asks for one (then a second line of the same name).
  THDBCLease OpenHDBC(TSQLDatabaseDriver ADatabaseDriver, const std::string& AConnectionName,
                      const std::string& AOpenedBy, bool ForceCreate = false);
  // The related connection of the name: connection string := the name itself, not opened.
  THDBCLease OpenRelatedHDBC(TSQLDatabaseDriver ADatabaseDriver, const std::string& AConnectionName,
                             const std::string& AOpenedBy);
  // Give a lease back (as ALease.Release()).
  void CloseHDBC(THDBCLease& ALease) { ALease.Release(); }
  void CloseRelatedHDBC(THDBCLease& ALease) { ALease.Release(); }

  // Takes a line out of the pool; its connection goes once no lease holds it. A position outside
  // the lines raises EListError.
  void Delete(int AIndex);
  // Takes every line out, from the last to the first, whatever their counts.
  void Clear();
  // Appends a line holding AHDBC (no lease counted).
  void AddHDBC(const std::string& AName, std::shared_ptr<TQXHDBC> AHDBC);

  int Count() const;
  std::string Strings(int AIndex) const;
  // The record of a line as it stands now.
  HDBCRecord GetHDBC(int AIndex) const;
  // The last line holding AHDBC, -1 when none.
  int IndexOfHDBC(const TQXHDBC* AHDBC) const;
  // The first record holding AHDBC as it stands now, none when no line holds it.
  std::optional<HDBCRecord> FindHDBCRecord(const TQXHDBC* AHDBC) const;

 private:
  // Counts the lease in the record; the caller holds FState->Lock, which guards the counts.
  THDBCLease Lease(const std::shared_ptr<HDBCRecord>& ARecord);
  std::shared_ptr<THDBCLease::TState> FState;
};

// Owns nothing but knows the connections the pool opened while they live.
class TConnectionHolder {
 public:
  static const TConnectionOwner Owner;  // the owner those connections record
  void Add(const std::shared_ptr<TQXHDBC>& AConnection);
  // The connections it opened that are still alive.
  int Count() const;

 private:
  mutable TMutex FLock;
  mutable std::vector<std::weak_ptr<TQXHDBC>> FItems GUARDED_BY(FLock);
};

// The process's holder and pool.
TConnectionHolder& ConnectionHolder();
THDBCPool& HDBCPool();

}  // namespace norvo
