#pragma once
// The connection list: connection names mapped to their connection string, schema owner and
// database driver, held in memory (tblConnections), and the lookup the pool and the profiles use.
// Whoever uses the pool fills the list and makes it the process's list; the system ships none.

#include <memory>
#include <string>
#include <vector>

#include "foundation/mutex.h"
#include "foundation/string_utils.h"

namespace norvo {

class TdmConnectionList {
 public:
  // The stored fields of tblConnections and their sizes.
  static constexpr size_t ConnNameSize = 30;
  static constexpr size_t ConnectionStringSize = 500;
  static constexpr size_t DatabaseDriverSize = 20;
  // Where the list would be read from; nothing reads it.
  static constexpr const char* DefaultFolder = "./";
  static constexpr const char* DefaultFileName = "connections.ini";

  struct TRow {
    std::string ConnName, ConnectionString, DatabaseDriver;
  };

  TdmConnectionList() = default;

  // Appends a row; a value longer than its field raises EDatabaseError naming the field (a
  // connection string cut short would reach another database, or none).
  void Append(const std::string& AConnName, const std::string& AConnectionString, const std::string& ADatabaseDriver);
  void Clear();
  int RowCount() const;
  // The first row whose ConnName equals AName exactly; false when there is none.
  bool FindRow(const std::string& AName, TRow& ARow) const;

 private:
  mutable TMutex FLock;
  std::vector<TRow> tblConnections GUARDED_BY(FLock);
};

// Looks a connection name up: its connection string, the value of the item "SchemaName" of that
// connection string (";"-separated trimmed name=value items) and its driver. A name not in the
// list, or no list, gives false with an empty connection string and schema name and ddNone.
bool LookupConnection(const TdmConnectionList* AModule, const std::string& AConnName, std::string& AConnectionString,
                      std::string& ASchemaName, TSQLDatabaseDriver& ADriver);

// The process's connection list; nullptr until a user of the pool sets one.
std::shared_ptr<TdmConnectionList> dmConnectionList();
void SetdmConnectionList(std::shared_ptr<TdmConnectionList> AList);

}  // namespace norvo
