#pragma once
// The connections of the pool: TBaseHDBCClass knows its owner and is registered while it lives;
// TQXHDBC adds the driver profile and who opened it.

#include <memory>
#include <string>
#include <vector>

#include "catalog/hdbc.h"
#include "foundation/mutex.h"
#include "pool/db_info.h"

namespace norvo {

// The owner a connection is created for: its class and component name.
struct TConnectionOwner {
  std::string ClassName;
  std::string Name;
};

class TBaseHDBCClass : public THDBC {
 public:
  // Without an owner, OwnerClass and OwnerName are "NIL".
  explicit TBaseHDBCClass(const TConnectionOwner* AOwner = nullptr);
  // Detaches its schemas, disconnects and leaves the registry.
  ~TBaseHDBCClass() override;

  std::string OwnerClass;
  std::string OwnerName;
};

class TQXHDBC : public TBaseHDBCClass {
 public:
  explicit TQXHDBC(const TConnectionOwner* AOwner = nullptr);
  ~TQXHDBC() override;

  const std::string& OpenedBy() const { return FOpenedBy; }
  void SetOpenedBy(const std::string& AValue) { FOpenedBy = AValue.substr(0, 255); }

  std::unique_ptr<TDBInfo> DBInfo;

 private:
  std::string FOpenedBy;
};

// Every TBaseHDBCClass alive.
class TConnectionRegistry {
 public:
  void Add(TBaseHDBCClass* AConnection);
  void Remove(TBaseHDBCClass* AConnection);
  int Count() const;
  bool Contains(const TBaseHDBCClass* AConnection) const;

 private:
  mutable TMutex FLock;
  std::vector<TBaseHDBCClass*> FItems GUARDED_BY(FLock);
};

// The process's registry; it lives as long as the process, so a connection that goes at exit
// always finds it.
TConnectionRegistry& ConnectionRegistry();

}  // namespace norvo
