/*
 * Implements the table lookups. Position reads are checked against the column and index lists, and
 * name lookup runs over lower-cased names kept in step with the columns. Two structure tests are
 * computed once and cached under a lock.
 */
#include "catalog/schema_table.h"

#include "foundation/list_error.h"
#include "foundation/string_utils.h"

namespace norvo {

bool TCustomSchemaTable::StandardStructure() {
  TMutexLock lock(cacheLock_);
  if (!StandardStructureDetermined) {
    fStandardStructure = true;
    // Stops at the first missing column; a table that lacks only MODIFIEDDATETIME still checks the
    // other four columns first.
    for (const char* column : {"ID", "CREATEDBY", "CREATEDDATETIME", "MODIFIEDBY", "MODIFIEDDATETIME"})
      if (!ColumnByName(column)) {
        fStandardStructure = false;
        break;
      }
    // The flag is set after the result, so later calls return the cached value without looking at
    // the columns again.
    StandardStructureDetermined = true;
  }
  return fStandardStructure;
}

bool TCustomSchemaTable::SupportsRowVersioning() {
  TMutexLock lock(cacheLock_);
  if (!RowVersioningDetermined) {
    fSupportsRowVersioning = ColumnByName("ROWVER") != nullptr;
    RowVersioningDetermined = true;
  }
  return fSupportsRowVersioning;
}

TCustomSchemaColumn* TSchemaTable::GetColumn(int AIndex) const {
  if (AIndex < 0 || AIndex >= ColumnCount()) throw ListIndexError(AIndex);
  return fColumns[static_cast<size_t>(AIndex)].get();
}

TCustomSchemaIndex* TSchemaTable::GetIndex(int AIndex) const {
  if (AIndex < 0 || AIndex >= IndexCount()) throw ListIndexError(AIndex);
  return fIndices[static_cast<size_t>(AIndex)].get();
}

TCustomSchemaForeignKey* TSchemaTable::GetForeignKey(int AIndex) const { throw ListIndexError(AIndex); }

TCustomSchemaColumn* TSchemaTable::ColumnByName(const std::string& Col) const {
  // Names were lowered when they were added, so "CreatedBy" and "CREATEDBY" both find the column
  // stored as "createdby"; when names repeat, the first one is returned.
  const std::string name = LowerCase(Col);
  for (size_t i = 0; i < fColumnNames.size(); ++i)
    if (fColumnNames[i] == name) return fColumns[i].get();
  return nullptr;
}

TSchemaColumn& TSchemaTable::AddColumn(std::unique_ptr<TSchemaColumn> AColumn) {
  // Keeps fColumnNames parallel to fColumns, so position i of one names position i of the other;
  // ColumnByName relies on this.
  fColumnNames.push_back(LowerCase(AColumn->FColumnName));
  fColumns.push_back(std::move(AColumn));
  return *fColumns.back();
}

TSchemaIndex& TSchemaTable::AddIndex(std::unique_ptr<TSchemaIndex> AIndex) {
  fIndices.push_back(std::move(AIndex));
  return *fIndices.back();
}

}  // namespace norvo
