#pragma once
// A catalog rowset as the schema model reads it: forward from its first row, fields by name.

#include <memory>
#include <string>
#include <vector>

#include "retailpro/database_driver.h"

namespace norvo {

class TSchemaRowset {
 public:
  explicit TSchemaRowset(std::unique_ptr<IDbCursor> cursor);

  bool Eof() const { return eof_; }
  void Next();
  bool IsEmpty() const { return empty_; }

  bool IsNull(const std::string& field) const;
  // The value as text ("" for a null).
  std::string AsString(const std::string& field) const;
  // The text of the value as an integer, 0 when it is not a number.
  int AsInteger(const std::string& field) const;
  // The Boolean value of the field, False when null.
  bool AsBoolean(const std::string& field) const;

 private:
  const TDbValue& Value(const std::string& field) const;
  std::unique_ptr<IDbCursor> cursor_;
  std::vector<TDbValue> row_;
  bool eof_ = true;
  bool empty_ = true;
};

}  // namespace norvo
