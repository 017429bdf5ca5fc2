#pragma once
// An index of a table in the schema model, and the foreign key no catalog here fills.

#include <string>
#include <vector>

namespace norvo {

class TCustomSchemaIndex {
 public:
  virtual ~TCustomSchemaIndex() = default;
  virtual void AddColumn(const std::string& AColumnName) = 0;
  virtual void SetUnique(bool AValue) = 0;
  virtual bool Unique() const = 0;
  virtual bool PrimaryKey() const = 0;
  virtual bool NullsAllowed() const = 0;
  // The column name at a position; a position outside the columns raises EListError.
  virtual std::string GetColumn(int AIndex) const = 0;
  virtual int ColumnCount() const = 0;
  virtual std::string IndexName() const = 0;
};

class TSchemaIndex : public TCustomSchemaIndex {
 public:
  // IndexDef: "<name>;<flag><separator><column>,<column>..." ("U" as flag: unique), or "" for an
  // index without name and columns. A definition cut short gives what it holds: the name alone
  // when there is no ";", no columns when nothing follows the flag.
  explicit TSchemaIndex(const std::string& IndexDef = "");

  void AddColumn(const std::string& AColumnName) override { fColumns.push_back(AColumnName); }
  void SetUnique(bool AValue) override { fUnique = AValue; }
  bool Unique() const override { return fUnique; }
  bool PrimaryKey() const override { return fPrimaryKey; }
  bool NullsAllowed() const override { return fNullsAllowed; }
  std::string GetColumn(int AIndex) const override;
  int ColumnCount() const override { return static_cast<int>(fColumns.size()); }
  std::string IndexName() const override { return fIndexName; }

  std::string fIndexName;
  std::vector<std::string> fColumns;
  bool fPrimaryKey = false;
  bool fUnique = false;
  bool fNullsAllowed = false;
};

class TCustomSchemaForeignKey {
 public:
  virtual ~TCustomSchemaForeignKey() = default;
  virtual std::string GetPrimaryCol(int AIndex) const = 0;
  virtual std::string GetForeignCol(int AIndex) const = 0;
  virtual std::string UpdateRule() const = 0;
  virtual int ColumnCount() const = 0;
  virtual std::string DeleteRule() const = 0;
  virtual std::string ForeignKeyName() const = 0;
};

}  // namespace norvo
