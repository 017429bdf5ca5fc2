/*
 * Registers each TBaseHDBCClass in a process-wide registry of raw pointers from construction to
 * destruction, and records its owner's class and name at creation. On destruction, TQXHDBC's body
 * runs first: it detaches schemas and drops the driver profile. The base destructor then detaches
 * schemas again, closes the connection if it is connected, and leaves the registry.
 */
#include "pool/pooled_connection.h"

#include <algorithm>

#include "foundation/mutex.h"

namespace norvo {

// A null owner gives "NIL" for both OwnerClass and OwnerName.
TBaseHDBCClass::TBaseHDBCClass(const TConnectionOwner* AOwner)
    : OwnerClass(AOwner ? AOwner->ClassName : "NIL"), OwnerName(AOwner ? AOwner->Name : "NIL") {
  ConnectionRegistry().Add(this);
}

TBaseHDBCClass::~TBaseHDBCClass() {
  DetachSchemas();
  if (Connected()) Close();
  ConnectionRegistry().Remove(this);
}

TQXHDBC::TQXHDBC(const TConnectionOwner* AOwner) : TBaseHDBCClass(AOwner) {}

TQXHDBC::~TQXHDBC() {
  // DBInfo is reset here, so the profile is gone before the base destructor detaches schemas and
  // closes the connection.
  DetachSchemas();
  DBInfo.reset();
}

void TConnectionRegistry::Add(TBaseHDBCClass* AConnection) {
  TMutexLock lock(FLock);
  FItems.push_back(AConnection);
}

void TConnectionRegistry::Remove(TBaseHDBCClass* AConnection) {
  TMutexLock lock(FLock);
  // Removes every occurrence; a pointer not in the list leaves it unchanged.
  FItems.erase(std::remove(FItems.begin(), FItems.end(), AConnection), FItems.end());
}

int TConnectionRegistry::Count() const {
  TMutexLock lock(FLock);
  return static_cast<int>(FItems.size());
}

bool TConnectionRegistry::Contains(const TBaseHDBCClass* AConnection) const {
  TMutexLock lock(FLock);
  return std::find(FItems.begin(), FItems.end(), AConnection) != FItems.end();
}

TConnectionRegistry& ConnectionRegistry() {
  static auto* registry = new TConnectionRegistry;  // never freed: connections leave it at exit
  return *registry;
}

}  // namespace norvo
