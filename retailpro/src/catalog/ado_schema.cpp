/*
 * Reads a connection's catalog on demand and caches it under the schema's recursive lock FLock.
 * The first count, name list or lookup calls LoadObjectNames, which fills the table, system-table,
 * view and procedure name lists. GetTable, GetSysTable, GetView and the by-name lookups then call
 * PrepareTableLists to size the table slots to the names, and GetTableFromLists to load one
 * object's columns and indexes into its slot on first access. Every catalog read goes through
 * TConnectionUse, which holds the connection link's own lock for its lifetime and is only used
 * while FLock is already held. Refresh empties the caches so that the next access reads the
 * catalog again.
 */
#include "catalog/ado_schema.h"

#include "foundation/list_error.h"
#include "foundation/log_routines.h"
#include "foundation/qx_string_list.h"
#include "foundation/string_utils.h"

namespace norvo {

namespace {

const char* const kClass = "TADOSchema";

// The log area of a method: Area("GetView") gives "TADOSchema.GetView".
std::string Area(const char* method) { return std::string(kClass) + "." + method; }

void Detail(const std::string& message, const std::string& area) { LogMsg(9, message, LogTagInfo, area); }

}  // namespace

// ---------------------------------------------------------------------------------------------

std::string TCustomSchema::HDBCName() const {
  // The lock is recursive, so these accessors can be called from methods already holding FLock;
  // the string is returned by value, so the caller's copy stays valid after the lock is released.
  TRecursiveMutexLock lock(FLock);
  return FHDBCName;
}

void TCustomSchema::SetHDBCName(const std::string& AValue) {
  TRecursiveMutexLock lock(FLock);
  FHDBCName = AValue;
}

std::string TCustomSchema::OwnerName() const {
  TRecursiveMutexLock lock(FLock);
  return FOwnerName;
}

void TCustomSchema::SetOwnerName(const std::string& AValue) {
  TRecursiveMutexLock lock(FLock);
  FOwnerName = AValue;
}

// ---------------------------------------------------------------------------------------------

class SCOPED_CAPABILITY TADOSchema::TConnectionUse {
 public:
  // Checked runs in the initializer, so a null link throws before any lock is taken. A link whose
  // HDBC is already cleared throws after lock_ is built, and since lock_ is a fully constructed
  // member it is destroyed as the exception leaves, releasing the link's lock.
  explicit TConnectionUse(THDBCLink* link) ACQUIRE(link->Lock) : lock_(Checked(link)->Lock) {
    if (!link->HDBC) throw ESchemaException("Schema is NIL");
    hdbc_ = link->HDBC;
  }
  ~TConnectionUse() RELEASE() = default;
  // Calls name THDBC's own operations: the connection may be in its destructor, waiting for the lock.
  THDBC& operator*() const { return *hdbc_; }

 private:
  static THDBCLink* Checked(THDBCLink* link) {
    if (!link) throw ESchemaException("Schema is NIL");
    return link;
  }
  // Held for the whole life of the object, so a connection waiting on this lock cannot finish
  // going while a catalog read is in progress.
  TMutexLock lock_;
  THDBC* hdbc_ = nullptr;
};

// Goes through SetSchemaName, so a name given at construction is also stored trimmed and
// upper-cased.
TADOSchema::TADOSchema(const std::string& ASchemaName) { SetSchemaName(ASchemaName); }

TADOSchema::~TADOSchema() = default;

void TADOSchema::SetHDBC(THDBC* AHDBC) {
  TRecursiveMutexLock lock(FLock);
  // Keeps the connection's link rather than the connection itself, so a schema that outlives its
  // connection finds HDBC cleared on the link.
  fHDBC = AHDBC ? AHDBC->Link() : nullptr;
}

THDBC* TADOSchema::HDBC() const {
  TRecursiveMutexLock lock(FLock);
  if (!fHDBC) return nullptr;
  // FLock is taken before the link's lock, the same order LoadObjectNames and LoadTableColumns
  // follow.
  TMutexLock linkLock(fHDBC->Lock);
  return fHDBC->HDBC;
}

bool TADOSchema::IsAttachedTo(const THDBC* AHDBC) const {
  TRecursiveMutexLock lock(FLock);
  // Compares links, not connection pointers; the result is false when either side is null,
  // including after SetHDBC(nullptr).
  return AHDBC && fHDBC && fHDBC == AHDBC->Link();
}

bool TADOSchema::AllowEmpty() const {
  TRecursiveMutexLock lock(FLock);
  return FAllowEmpty;
}

void TADOSchema::SetAllowEmpty(bool AValue) {
  TRecursiveMutexLock lock(FLock);
  FAllowEmpty = AValue;
}

std::string TADOSchema::SchemaName() const {
  TRecursiveMutexLock lock(FLock);
  return FSchemaName;
}

void TADOSchema::SetSchemaName(const std::string& AValue) {
  TRecursiveMutexLock lock(FLock);
  FSchemaName = UpperCase(Trim(AValue));
}

void TADOSchema::Refresh(THDBC*) {
  // The argument is ignored. Clearing both flags makes the next access check the link again.
  // Tables already handed out stay alive with their holders, because only the schema's shared_ptr
  // references are dropped.
  TRecursiveMutexLock lock(FLock);
  FTables = {};
  FSysTables = {};
  FViews = {};
  FProcNames.clear();
  FNamesCreated = false;
  FObjectsCreated = false;
}

// Any kind other than SysTable and View falls through to the table lists.
TADOSchema::TObjectLists& TADOSchema::ListsOf(TObjectKind AKind) {
  switch (AKind) {
    case TObjectKind::SysTable:
      return FSysTables;
    case TObjectKind::View:
      return FViews;
    default:
      return FTables;
  }
}

void TADOSchema::LoadObjectNames() {
  // The flag only records that the link was checked once; whether the catalog is read at all
  // depends on FTables.Names below.
  if (!FNamesCreated) {
    if (!fHDBC) throw ESchemaException("Schema is NIL");
    FNamesCreated = true;
  }
  // Only a non-empty table list counts as loaded. A schema with no tables reads all four lists
  // again on every call. A read that throws assigns nothing, so the next call tries again.
  if (!FTables.Names.empty()) return;
  // Throws "Schema is NIL" when the connection has gone, even if FNamesCreated is already set.
  TConnectionUse hdbc(fHDBC.get());
  std::vector<std::string> tables, systemTables, views, procedures;
  (*hdbc).THDBC::GetTableAndViewNames(tables, systemTables, views, false, FSchemaName);
  (*hdbc).THDBC::GetProcedureNames(procedures, FSchemaName);
  // Tables and system tables are upper-cased, so TableByName can compare them directly. Views and
  // procedures keep the catalog's case, which is why ViewByName upper-cases each view name as it
  // compares.
  FTables.Names = std::move(UpperCaseStrings(tables));
  FSysTables.Names = std::move(UpperCaseStrings(systemTables));
  FViews.Names = std::move(views);
  FProcNames = std::move(procedures);
}

void TADOSchema::PrepareTableLists() {
  // Requires LoadObjectNames to have run first; these checks apply only until the first call gets
  // through.
  if (!FObjectsCreated) {
    if (!fHDBC) throw ESchemaException("Schema is NIL");
    if (!FNamesCreated) throw ESchemaException("No table names");
    FObjectsCreated = true;
  }
  // names read again (a schema that had none) get their empty entries
  for (TObjectLists* lists : {&FTables, &FSysTables, &FViews})
    if (lists->Tables.size() != lists->Names.size()) lists->Tables.assign(lists->Names.size(), nullptr);
}

int TADOSchema::TableCount() {
  TRecursiveMutexLock lock(FLock);
  // Each count and name list loads the names on first use and returns a copy taken under the lock.
  LoadObjectNames();
  return static_cast<int>(FTables.Names.size());
}

std::vector<std::string> TADOSchema::Tablenames() {
  TRecursiveMutexLock lock(FLock);
  LoadObjectNames();
  return FTables.Names;
}

int TADOSchema::SysTableCount() {
  TRecursiveMutexLock lock(FLock);
  LoadObjectNames();
  return static_cast<int>(FSysTables.Names.size());
}

std::vector<std::string> TADOSchema::SysTablenames() {
  TRecursiveMutexLock lock(FLock);
  LoadObjectNames();
  return FSysTables.Names;
}

int TADOSchema::ViewCount() {
  TRecursiveMutexLock lock(FLock);
  LoadObjectNames();
  return static_cast<int>(FViews.Names.size());
}

std::vector<std::string> TADOSchema::Viewnames() {
  TRecursiveMutexLock lock(FLock);
  LoadObjectNames();
  return FViews.Names;
}

int TADOSchema::ProcCount() {
  TRecursiveMutexLock lock(FLock);
  LoadObjectNames();
  return static_cast<int>(FProcNames.size());
}

std::vector<std::string> TADOSchema::Procnames() {
  TRecursiveMutexLock lock(FLock);
  LoadObjectNames();
  return FProcNames;
}

// Procedures are listed by name only; no object is built for any index.
std::shared_ptr<TCustomSchemaTable> TADOSchema::GetProc(int) { return nullptr; }

std::shared_ptr<TCustomSchemaTable> TADOSchema::GetObject(TObjectKind AKind, int AIndex) {
  TRecursiveMutexLock lock(FLock);
  LoadObjectNames();
  PrepareTableLists();
  // Checked against the names after PrepareTableLists has sized the slots to match them, so the
  // slot check in GetTableFromLists also passes.
  if (AIndex < 0 || AIndex >= static_cast<int>(ListsOf(AKind).Names.size()))
    throw ESchemaException("Unknown table");
  return GetTableFromLists(AKind, AIndex);
}

std::shared_ptr<TCustomSchemaTable> TADOSchema::GetTable(int AIndex) {
  try {
    return GetObject(TObjectKind::Table, AIndex);
  } catch (const std::exception& e) {
    // Every failure, including "Unknown table" and "Schema is NIL", reaches the caller as
    // ESchemaColumnsException, with the original class name and message folded into its text.
    throw ESchemaColumnsException(ExceptionClassName(e) + " exception while building columns list: " +
                                  ExceptionMessage(e));
  }
}

std::shared_ptr<TCustomSchemaTable> TADOSchema::GetSysTable(int AIndex) {
  try {
    return GetObject(TObjectKind::SysTable, AIndex);
  } catch (const std::exception& e) {
    throw ESchemaColumnsException(ExceptionClassName(e) + " exception while building columns list: " +
                                  ExceptionMessage(e));
  }
}

std::shared_ptr<TCustomSchemaTable> TADOSchema::GetView(int AIndex) {
  const std::string area = Area("GetView");
  // Unlike GetTable, a failure here is logged and rethrown unchanged rather than wrapped.
  try {
    TRecursiveMutexLock lock(FLock);
    Detail("Checking lists", area);
    LoadObjectNames();
    PrepareTableLists();
    if (AIndex < 0 || AIndex >= static_cast<int>(FViews.Names.size())) {
      Detail("Index exceeds length of actual loaded views", area);
      throw ESchemaException("Unknown table");
    }
    Detail("Getting view from list", area);
    std::shared_ptr<TCustomSchemaTable> view = GetTableFromLists(TObjectKind::View, AIndex);
    if (!view) LogWarn(9, "View for index was NIL in populated list", area);
    return view;
  } catch (const std::exception& e) {
    LogExc(e, area);
    throw;
  }
}

std::shared_ptr<TCustomSchemaTable> TADOSchema::TableByName(const std::string& TblName, const std::string&) {
  TRecursiveMutexLock lock(FLock);
  LoadObjectNames();
  // Stored table names are already upper-case, so only the argument is converted; the owner
  // argument is not used. GetTable takes FLock again, which the recursive lock allows, and it can
  // throw ESchemaColumnsException even for a name that was found.
  const std::string name = UpperCase(TblName);
  for (size_t i = 0; i < FTables.Names.size(); ++i)
    if (FTables.Names[i] == name) return GetTable(static_cast<int>(i));
  return nullptr;
}

std::shared_ptr<TCustomSchemaTable> TADOSchema::ViewByName(const std::string& ViewName, const std::string&) {
  const std::string area = Area("ViewByName");
  try {
    TRecursiveMutexLock lock(FLock);
    Detail("Looking up \"" + ViewName + "\"", area);
    LoadObjectNames();
    const std::string name = UpperCase(ViewName);
    int index = -1;
    // The loop stops at the first match, so of two views differing only in case, the one earlier
    // in catalog order is returned.
    for (size_t i = 0; i < FViews.Names.size() && index < 0; ++i)
      if (UpperCase(FViews.Names[i]) == name) index = static_cast<int>(i);
    std::shared_ptr<TCustomSchemaTable> view;
    if (index < 0) {
      Detail("Name was not in list", area);
    } else {
      Detail("Index determined, requesting object", area);
      // GetView takes FLock again and runs PrepareTableLists, which this method has not done yet.
      view = GetView(index);
    }
    Detail(view ? "Found." : "Not found.", area);
    return view;
  } catch (const std::exception& e) {
    LogExc(e, area);
    throw;
  }
}

std::shared_ptr<TSchemaTable> TADOSchema::GetTableFromLists(TObjectKind AKind, int AIndex) {
  const std::string area = Area("GetTableFromLists(1)");
  LogEnter(9, area);
  try {
    TObjectLists& lists = ListsOf(AKind);
    // Checked against the slots, not the names: a caller that skipped PrepareTableLists gets
    // ListIndexError here.
    if (AIndex < 0 || AIndex >= static_cast<int>(lists.Tables.size())) throw ListIndexError(AIndex);
    const size_t at = static_cast<size_t>(AIndex);
    if (!lists.Tables[at]) {
      Detail("     Entry #" + std::to_string(AIndex) + " \"" + lists.Names[at] + "\" in schema \"" + FSchemaName +
                 "\" is NIL; loading...",
             area);
      Detail("     Creating list entry", area);
      // stored only once it has loaded: a table that fails is tried again at its next access
      lists.Tables[at] = LoadTableColumns(FSchemaName, lists.Names[at]);
    }
    // Reached only on success; a failure is logged by LogExc instead.
    LogExit(9, area);
    return lists.Tables[at];
  } catch (const std::exception& e) {
    LogExc(e, area);
    throw;
  }
}

std::shared_ptr<TSchemaTable> TADOSchema::LoadTableColumns(const std::string& ASchemaName,
                                                           const std::string& ATableName) {
  const std::string area = Area("LoadTableColumns");
  try {
    auto table = std::make_shared<TSchemaTable>();
    table->SetTableName(ATableName);
    // The schema's owner at the time of the load is recorded with the table.
    table->SetTableOwner(FOwnerName);
    // The link's lock is held until the return, across both the column read and the index read.
    TConnectionUse hdbc(fHDBC.get());
    Detail("     Retrieving columns from ADO", area);
    {
      // the owner's table, or the schema's when no owner is set: never a table of that name in
      // another schema
      const std::string owner = FOwnerName.empty() ? ASchemaName : FOwnerName;
      TSchemaRowset columns = (*hdbc).THDBC::OpenSchema(TCatalogRowset::Columns, owner, ATableName);
      // FAllowEmpty starts true, so by default a table with no visible columns loads as an empty
      // definition instead of failing.
      if (columns.IsEmpty() && !FAllowEmpty) {
        Detail("     No columns found for the target, throwing exception...", area);
        throw ESchemaException("Can't access table \"" + ATableName + "\" information");
      }
      Detail("     Columns retrieved, building list...", area);
      for (; !columns.Eof(); columns.Next()) {
        auto column = std::make_unique<TSchemaColumn>();
        column->FColumnName = columns.AsString("COLUMN_NAME");
        Detail(std::string(10, ' ') + "\"" + column->FColumnName + "\"", area);
        // DATA_TYPE is narrowed to 16 bits to fit FDatatype.
        column->FDatatype = static_cast<std::int16_t>(columns.AsInteger("DATA_TYPE"));
        column->FPrecision = columns.AsInteger("NUMERIC_PRECISION");
        column->FScale = columns.AsInteger("NUMERIC_SCALE");
        column->FDefaultValue = columns.AsString("COLUMN_DEFAULT");
        column->FDescription = columns.AsString("DESCRIPTION");
        column->FNullable = columns.AsInteger("IS_NULLABLE");
        column->FCharLength = columns.AsInteger("CHARACTER_MAXIMUM_LENGTH");
        table->AddColumn(std::move(column));
      }
    }
    // Indexes are requested by schema name, even when FOwnerName chose a different owner for the
    // column read.
    TSchemaRowset indexes = (*hdbc).THDBC::OpenSchema(TCatalogRowset::Indexes, ASchemaName, ATableName);
    Detail("     Indices retrieved, adding to table definition...", area);
    TSchemaIndex* current = nullptr;
    for (; !indexes.Eof(); indexes.Next()) {
      const std::string name = indexes.AsString("INDEX_NAME");
      // Rows are grouped by consecutive INDEX_NAME. Rows (PK, A), (PK, B), (IX_C, C) give index PK
      // on A then B, and index IX_C on C. PRIMARY_KEY, UNIQUE and NULLS come from each group's
      // first row. A name that reappears after another name starts a second index with that name.
      if (!current || current->fIndexName != name) {
        auto index = std::make_unique<TSchemaIndex>();
        index->fIndexName = name;
        index->fPrimaryKey = indexes.AsBoolean("PRIMARY_KEY");
        index->fUnique = indexes.AsBoolean("UNIQUE");
        index->fNullsAllowed = indexes.AsBoolean("NULLS");
        current = &table->AddIndex(std::move(index));
      }
      current->AddColumn(indexes.AsString("COLUMN_NAME"));
    }
    return table;
  } catch (const std::exception& e) {
    LogExc(e, area);
    throw;
  }
}

}  // namespace norvo
