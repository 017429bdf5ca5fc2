#pragma once

// A small model of Retail Pro's own entity and attribute definitions, loaded
// through the Retail Pro plug-in adapter.

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/variant.h"

struct sqlite3;

namespace norvo {

// The operations of the Retail Pro plug-in adapter the entity model uses.
class IPluginAdapter {
 public:
  virtual ~IPluginAdapter() = default;
  // Logs on with the plug-in account; true on success.
  virtual bool Logon(const std::string& AUser, const std::string& APassword) = 0;
  // Runs a select and returns its rows; the status is -1 on success.
  virtual int Select(const std::string& ASQL, std::vector<TVariantList>& ARows) = 0;
  virtual void Logoff() = 0;
};

// An adapter over a Retail Pro definition database in SQLite (the rp_entity,
// rp_data_source, rp_attribute, rp_ds_field, rp_domain and rp_attr_prop_val
// tables), logging on with the given account.
class TSQLitePluginAdapter : public IPluginAdapter {
 public:
  TSQLitePluginAdapter(std::string ADatabaseFile, std::string AUser, std::string APassword);
  ~TSQLitePluginAdapter() override;
  bool Logon(const std::string& AUser, const std::string& APassword) override;
  int Select(const std::string& ASQL, std::vector<TVariantList>& ARows) override;
  void Logoff() override;
  bool LoggedOn() const { return FDatabase != nullptr; }

 private:
  std::string FDatabaseFile, FUser, FPassword;
  ::sqlite3* FDatabase = nullptr;
};

class TRPEntity;

class TRPAttribute {
 public:
  TRPAttribute();
  ~TRPAttribute();

  // Takes one row of 16 values: attr id, name, type, ref id, formula id, domain
  // type, parent domain type (replaces the domain type when not null), domain id,
  // data source id, field id, route id, field name, size, read-only, image, barcode.
  void AssignFromVarArray(const TVariantList& AProps);

  int AttrID = 0;
  std::string AttrName;
  int AttrType = 0;
  int RefID = 0;
  int FormulaID = 0;
  int DomainType = 0;
  int DomainID = 0;
  int DSID = 0;
  int DSFieldID = 0;
  std::string DSFieldName;
  int RouteID = 0;
  int AttrSize = 0;
  bool ReadOnly = false;
  bool IsImage = false;
  bool IsBarcode = false;
  int VarType = 0;
  bool XMLTimestamp = false;

  // The XML name in lower case.
  std::string XMLAttrName() const;
  void SetXMLAttrName(const std::string& AValue) { FXMLAttrName = AValue; }
  TRPEntity* RefEntity() const { return FRefEntity.get(); }

 private:
  friend class TRPEntity;
  std::string FXMLAttrName;
  std::unique_ptr<TRPEntity> FRefEntity;
};

using TRPAttributeList = std::vector<std::unique_ptr<TRPAttribute>>;

class TRPEntity {
 public:
  TRPEntity();
  virtual ~TRPEntity();
  virtual std::string ClassName() const { return "TRPEntity"; }

  // One new attribute per row.
  virtual void AddAttributes(const std::vector<TVariantList>& ARows);
  // Loads the entity's name, table and attributes through the adapter, then the
  // entities its reference attributes point to (each entity at most once on a
  // loading path). Raises when EntityID is 0; false when the logon or the
  // attribute query fails.
  virtual bool LoadDefinition();

  std::shared_ptr<IPluginAdapter> Adapter;
  int EntityID = 0;
  std::string EntityName;
  std::string Tablename;
  int DSID = 0;
  TRPAttributeList Attributes;

 private:
  bool LoadDefinition(std::set<int>& ALoading);
};

using TRPEntityClass = std::unique_ptr<TRPEntity> (*)();

struct TRPEntityFactoryEntry {
  int ID;
  TRPEntityClass EntityClass;
};

class TRPEntityFactory {
 public:
  void RegisterClass(int AID, TRPEntityClass AEntityClass);
  // The first registered class for AID, else a plain TRPEntity; EntityID := AID.
  std::unique_ptr<TRPEntity> CreateInstance(int AID);
  const std::vector<TRPEntityFactoryEntry>& Classes() const { return FClasses; }

 private:
  std::vector<TRPEntityFactoryEntry> FClasses;
};

// The process-wide entity factory, created on first use.
TRPEntityFactory& EntityFactory();

}  // namespace norvo
