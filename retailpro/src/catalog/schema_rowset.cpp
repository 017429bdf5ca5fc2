/*
 * Wraps a driver cursor as a forward-only rowset whose current row is always the last one fetched.
 * Its typed readers find a field by its name, ignoring case.
 */
#include "catalog/schema_rowset.h"

#include <strings.h>

#include "foundation/string_utils.h"

namespace norvo {

TSchemaRowset::TSchemaRowset(std::unique_ptr<IDbCursor> cursor) : cursor_(std::move(cursor)) {
  // The first row is fetched during construction, so a new rowset already stands on its first row;
  // the cursor must not be null.
  eof_ = !cursor_->Fetch(row_);
  empty_ = eof_;
}

void TSchemaRowset::Next() {
  // Once the cursor reports no more rows, further calls do nothing.
  if (!eof_) eof_ = !cursor_->Fetch(row_);
}

const TDbValue& TSchemaRowset::Value(const std::string& field) const {
  if (eof_) throw EDatabaseError("No current row in the catalog rowset");
  const std::vector<TDbColumn>& columns = cursor_->Columns();
  // The search stops at the shorter of the column list and the row, so a column that has no value
  // in the row is reported as not found.
  for (size_t i = 0; i < columns.size() && i < row_.size(); ++i)
    if (strcasecmp(columns[i].Name.c_str(), field.c_str()) == 0) return row_[i];
  throw EDatabaseError("Field '" + field + "' not found");
}

bool TSchemaRowset::IsNull(const std::string& field) const { return Value(field).IsNull(); }

std::string TSchemaRowset::AsString(const std::string& field) const {
  const TDbValue& v = Value(field);
  switch (v.Type) {
    case TDbValue::Kind::Null:
      return "";
    case TDbValue::Kind::Integer:
      return std::to_string(v.Int);
    case TDbValue::Kind::Float:
      return FloatToStr(v.Real);
    case TDbValue::Kind::Text:
      return v.Text;
  }
  return "";
}

int TSchemaRowset::AsInteger(const std::string& field) const {
  const TDbValue& v = Value(field);
  if (v.Type == TDbValue::Kind::Integer) return static_cast<int>(v.Int);
  // A float or text value goes through its text form, so "42" gives 42; a null gives "", which the
  // default argument turns into 0.
  return StrToIntDef(AsString(field), 0);
}

bool TSchemaRowset::AsBoolean(const std::string& field) const {
  const TDbValue& v = Value(field);
  switch (v.Type) {
    case TDbValue::Kind::Null:
      return false;
    case TDbValue::Kind::Integer:
      return v.Int != 0;
    case TDbValue::Kind::Float:
      return v.Real != 0;
    case TDbValue::Kind::Text:
      return StrToBoolean(v.Text);
  }
  return false;
}

}  // namespace norvo
