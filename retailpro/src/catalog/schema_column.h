/*
 * Declares the column interface the schema model reads, and TSchemaColumn, which answers each
 * accessor from a public field that the loader fills. DatatypeName is the only accessor with a
 * body in the interface: it turns the Datatype code into a name through the free function of the
 * same name.
 */
#pragma once
// A column of a table in the schema model.

#include <cstdint>
#include <string>

namespace norvo {

// The name of an ADO data-type code ("varchar" for 200); "" for a code without one.
std::string DatatypeName(std::int16_t ADatatype);

class TCustomSchemaColumn {
 public:
  virtual ~TCustomSchemaColumn() = default;
  virtual std::string ColumnName() const = 0;
  virtual std::int16_t Datatype() const = 0;  // the ADO data-type code
  // The qualified call is needed because an unqualified name here would find this member instead
  // of the free function.
  virtual std::string DatatypeName() const { return norvo::DatatypeName(Datatype()); }
  virtual int Precision() const = 0;
  virtual int Scale() const = 0;
  virtual int Radix() const = 0;
  virtual bool Nullable() const = 0;
  virtual std::string DefaultValue() const = 0;
  virtual std::string Description() const = 0;
  virtual int CharLength() const = 0;
};

class TSchemaColumn : public TCustomSchemaColumn {
 public:
  std::string ColumnName() const override { return FColumnName; }
  std::int16_t Datatype() const override { return FDatatype; }
  int Precision() const override { return FPrecision; }
  int Scale() const override { return FScale; }
  int Radix() const override { return FRadix; }
  // Only the stored value 1 counts as nullable; 0, 2 or any other value reads as not nullable.
  bool Nullable() const override { return FNullable == 1; }
  std::string DefaultValue() const override { return FDefaultValue; }
  std::string Description() const override { return FDescription; }
  int CharLength() const override { return FCharLength; }

  // The fields are public so the loader can set them directly; each accessor above returns a copy
  // of one of them.
  std::string FColumnName;
  std::int16_t FDatatype = 0;
  std::int32_t FPrecision = 0;
  std::int32_t FScale = 0;
  std::int32_t FRadix = 0;
  std::string FDefaultValue;
  std::string FDescription;
  std::int32_t FNullable = 0;
  std::int32_t FCharLength = 0;
};

}  // namespace norvo
