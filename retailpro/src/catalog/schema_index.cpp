/*
 * Builds an index from its text definition and returns its columns by position, with a range
 * check.
 */
#include "catalog/schema_index.h"

#include "foundation/list_error.h"

namespace norvo {

TSchemaIndex::TSchemaIndex(const std::string& IndexDef) {
  if (IndexDef.empty()) return;
  const size_t semicolon = IndexDef.find(';');
  fIndexName = IndexDef.substr(0, semicolon);
  if (semicolon == std::string::npos) return;
  // The flag is the character after ";". The character after the flag is skipped as the separator,
  // so the columns begin three characters past the semicolon.
  fUnique = semicolon + 1 < IndexDef.size() && IndexDef[semicolon + 1] == 'U';
  if (semicolon + 3 >= IndexDef.size()) return;
  const std::string columns = IndexDef.substr(semicolon + 3);
  size_t from = 0;
  for (;;) {
    // Splits on every comma: "IX;U:A,B" gives the name IX, unique, and columns A and B; an empty
    // piece, as in "A,,B", adds an empty column name.
    const size_t comma = columns.find(',', from);
    AddColumn(columns.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
}

std::string TSchemaIndex::GetColumn(int AIndex) const {
  if (AIndex < 0 || AIndex >= ColumnCount()) throw ListIndexError(AIndex);
  return fColumns[static_cast<size_t>(AIndex)];
}

}  // namespace norvo
