/*
 * Loads Retail Pro entity definitions from a read-only SQLite database through a plug-in adapter.
 * TRPEntity::LoadDefinition logs on, reads the entity's name and table with one query, builds one
 * TRPAttribute per row of a second query, then logs off and recursively loads the entities its
 * reference attributes point to. Reference entities come from the process-wide factory, which
 * returns a registered subclass or a plain TRPEntity, and they share the parent's adapter. Query
 * text is built by substituting the entity ID into fixed SQL patterns.
 */
#include "model/rp_entity.h"

#include <sqlite3.h>

#include <cstdio>

#include "foundation/exception.h"
#include "foundation/log_routines.h"
#include "foundation/string_utils.h"
#include "retailpro/rpro_common.h"

namespace norvo {

namespace {

// Text values are parsed as integers first; any other variant is read as a 64-bit integer and
// narrowed to int.
int VarToInt(const Variant& v) {
  if (v.IsTextType()) {
    Variant n = StringToVariant(v.AsText(), varInteger);
    return static_cast<int>(n.AsInt64());
  }
  return static_cast<int>(v.AsInt64());
}

// Null or empty variants give an empty string without calling VariantToString.
std::string VarToText(const Variant& v) { return v.IsNullOrEmpty() ? std::string() : VariantToString(v, true); }

bool VarToBool(const Variant& v) { return VarToBoolDef(v, false); }

// The first snprintf has a null buffer and only measures the length. The second writes into a
// buffer one byte longer, for the terminator, which resize then drops. The pattern must hold
// exactly one integer conversion, so id 42 turns "e.entity_id=%d" into "e.entity_id=42".
std::string SubstituteId(const char* pattern, int id) {
  const int size = std::snprintf(nullptr, 0, pattern, id);
  std::string out(static_cast<std::size_t>(size) + 1, '\0');
  std::snprintf(out.data(), out.size(), pattern, id);
  out.resize(static_cast<std::size_t>(size));
  return out;
}

const char* const kEntitySQL =
    "select e.entity_name, d.db_name from rp_entity e join rp_data_source d on d.ds_id=e.ds_id where "
    "e.entity_id=%d";

// The column order here must match the indexes read by TRPAttribute::AssignFromVarArray. The four
// correlated subqueries each pull one property value with context -1 into the aliased columns
// attrsize, attrreadonly, attrimage and attrbarcode.
const char* const kAttributeSQL =
    "select a.attr_id, a.attr_name, a.attr_type, a.ref_id, a.formula_id, d.domain_type, d2.domain_type as "
    "parent_domain_type, a.domain_id, a.ds_id, a.ds_field_id, a.route_id, f.ds_field_name, ( select distinct "
    "p.prop_value from rp_attr_prop_val p where p.entity_id=a.entity_id and p.attr_id=a.attr_id and "
    "p.context_id=-1 and p.prop_id=21 ) attrsize, ( select distinct p.prop_value from rp_attr_prop_val p where "
    "p.entity_id=a.entity_id and p.attr_id=a.attr_id and p.context_id=-1 and p.prop_id=18 ) attrreadonly, ( "
    "select distinct p.prop_value from rp_attr_prop_val p where p.entity_id=a.entity_id and p.attr_id=a.attr_id "
    "and p.context_id=-1 and p.prop_id=40 ) attrimage, ( select distinct p.prop_value from rp_attr_prop_val p "
    "where p.entity_id=a.entity_id and p.attr_id=a.attr_id and p.context_id=-1 and p.prop_id=28 ) attrbarcode "
    "from rp_attribute a left join rp_ds_field f on ( f.ds_field_id=a.ds_field_id and f.ds_id=a.ds_id ) join "
    "rp_domain d on d.domain_id=a.domain_id left join rp_domain d2 on d2.domain_id=d.parent_domain_id where "
    "a.entity_id=%d order by   a.entity_id, a.attr_id";

}  // namespace

// ---- TSQLitePluginAdapter ----

TSQLitePluginAdapter::TSQLitePluginAdapter(std::string ADatabaseFile, std::string AUser, std::string APassword)
    : FDatabaseFile(std::move(ADatabaseFile)), FUser(std::move(AUser)), FPassword(std::move(APassword)) {}

// Closes any open database so the handle never outlives the adapter.
TSQLitePluginAdapter::~TSQLitePluginAdapter() { Logoff(); }

bool TSQLitePluginAdapter::Logon(const std::string& AUser, const std::string& APassword) {
  Logoff();
  if (AUser != FUser || APassword != FPassword) return false;
  // The credentials must equal those given at construction. sqlite3_open_v2 can hand back a handle
  // even when it fails, so the handle is closed and reset to keep LoggedOn false.
  if (sqlite3_open_v2(FDatabaseFile.c_str(), &FDatabase, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(FDatabase);
    FDatabase = nullptr;
    return false;
  }
  return true;
}

int TSQLitePluginAdapter::Select(const std::string& ASQL, std::vector<TVariantList>& ARows) {
  ARows.clear();
  if (!FDatabase) return 0;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(FDatabase, ASQL.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return 0;
  }
  int rc;
  // Each result row becomes one TVariantList. Integers, floats and nulls keep their type, and
  // every other column type, blobs included, is read as text.
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    TVariantList row;
    const int n = sqlite3_column_count(stmt);
    for (int c = 0; c < n; ++c) {
      switch (sqlite3_column_type(stmt, c)) {
        case SQLITE_INTEGER: row.push_back(Variant::FromInt64(sqlite3_column_int64(stmt, c))); break;
        case SQLITE_FLOAT: row.push_back(Variant::FromDouble(sqlite3_column_double(stmt, c))); break;
        case SQLITE_NULL: row.push_back(Variant::Null()); break;
        default:
          row.push_back(Variant::FromText(reinterpret_cast<const char*>(sqlite3_column_text(stmt, c)),
                                          varUString));
      }
    }
    ARows.push_back(std::move(row));
  }
  sqlite3_finalize(stmt);
  // Returns -1 only when the statement ran to completion. On a step error it returns 0, but rows
  // fetched before the error stay in ARows.
  return rc == SQLITE_DONE ? -1 : 0;
}

void TSQLitePluginAdapter::Logoff() {
  if (FDatabase) sqlite3_close(FDatabase);
  FDatabase = nullptr;
}

// ---- TRPAttribute ----

TRPAttribute::TRPAttribute() = default;
TRPAttribute::~TRPAttribute() = default;

void TRPAttribute::AssignFromVarArray(const TVariantList& AProps) {
  // Indexes past the end of a short row read as null instead of going out of range.
  auto at = [&](std::size_t i) -> const Variant& {
    static const Variant kNull = Variant::Null();
    return i < AProps.size() ? AProps[i] : kNull;
  };
  AttrID = VarToInt(at(0));
  AttrName = VarToText(at(1));
  AttrType = VarToInt(at(2));
  RefID = VarToInt(at(3));
  FormulaID = VarToInt(at(4));
  DomainType = VarToInt(at(5));
  // A non-null parent domain type overrides the domain's own type.
  if (!at(6).IsNullOrEmpty()) DomainType = VarToInt(at(6));
  DomainID = VarToInt(at(7));
  DSID = VarToInt(at(8));
  DSFieldID = VarToInt(at(9));
  RouteID = VarToInt(at(10));
  DSFieldName = VarToText(at(11));
  AttrSize = VarToInt(at(12));
  ReadOnly = VarToBool(at(13));
  IsImage = VarToBool(at(14));
  IsBarcode = VarToBool(at(15));

  // Domain types outside 0 to 5 leave VarType unchanged.
  switch (DomainType) {
    case 0: VarType = varString; break;
    case 1: case 5: VarType = varInteger; break;
    case 2: VarType = varDouble; break;
    case 3: VarType = varDate; break;
    case 4: VarType = varBoolean; break;
    default: break;
  }

  // The lower-cased data source field name wins, and only when it is empty is a name built from
  // AttrName. For example, "Qty # 2%" becomes "Qty_num_2perc": spaces turn to underscores, # % + @
  // turn to words, letters, digits, dots and underscores stay, and any other character becomes a
  // space.
  FXMLAttrName = LowerCase(DSFieldName);
  if (FXMLAttrName.empty()) {
    for (char c : AttrName) {
      if (c == ' ') {
        FXMLAttrName += '_';
      } else if (c == '#') {
        FXMLAttrName += "num";
      } else if (c == '%') {
        FXMLAttrName += "perc";
      } else if (c == '+') {
        FXMLAttrName += "plus";
      } else if (c == '@') {
        FXMLAttrName += "at";
      } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                 c == '_') {
        FXMLAttrName += c;
      } else {
        FXMLAttrName += ' ';
      }
    }
  }
}

// The built name keeps AttrName's case, and SetXMLAttrName stores its value as given, so
// lower-casing happens here on every read.
std::string TRPAttribute::XMLAttrName() const { return LowerCase(FXMLAttrName); }

// ---- TRPEntity ----

TRPEntity::TRPEntity() = default;
TRPEntity::~TRPEntity() = default;

// Appends to the list; attributes already held are kept.
void TRPEntity::AddAttributes(const std::vector<TVariantList>& ARows) {
  for (const TVariantList& row : ARows) {
    auto attribute = std::make_unique<TRPAttribute>();
    attribute->AssignFromVarArray(row);
    Attributes.push_back(std::move(attribute));
  }
}

bool TRPEntity::LoadDefinition() {
  std::set<int> loading;
  return LoadDefinition(loading);
}

// ALoading holds the IDs on the current recursion path, inserted on entry and erased on exit. An
// entity reached through two separate branches is therefore loaded in each. A cycle such as 5 -> 7
// -> 5 stops when 7's reference to 5 is created but not loaded.
bool TRPEntity::LoadDefinition(std::set<int>& ALoading) {
  if (EntityID == 0) throw Exception("Entity ID is zero in call to " + ClassName() + ".LoadDefinition");
  ALoading.insert(EntityID);
  bool result = false;
  if (Adapter && Adapter->Logon(RProPluginUser(), RProPluginPassword())) {
    std::vector<TVariantList> rows;
    // The entity row is optional: a missing or short row leaves EntityName and Tablename as they
    // were. The rows vector is reused, and Select clears it first.
    if (Adapter->Select(SubstituteId(kEntitySQL, EntityID), rows) == -1 && !rows.empty()) {
      if (!rows[0].empty()) EntityName = VarToText(rows[0][0]);
      if (rows[0].size() > 1) Tablename = VarToText(rows[0][1]);
    }
    // Only this attribute query decides the return value.
    if (Adapter->Select(SubstituteId(kAttributeSQL, EntityID), rows) == -1) {
      AddAttributes(rows);
      result = true;
    }
    // The adapter is logged off before references load; each child logs on again through the same
    // shared adapter.
    Adapter->Logoff();
  }
  // Runs even when logon failed, over whatever attributes are already held.
  for (auto& attribute : Attributes) {
    // Only reference attributes (type 1) with a positive RefID and no entity yet are resolved.
    if (attribute->AttrType != 1 || attribute->RefID <= 0 || attribute->FRefEntity) continue;
    attribute->FRefEntity = EntityFactory().CreateInstance(attribute->RefID);
    // The child shares the parent's adapter pointer rather than owning a separate one.
    attribute->FRefEntity->Adapter = Adapter;
    // An entity already on the loading path is not loaded again (reference cycles).
    if (attribute->RefID != EntityID && ALoading.count(attribute->RefID) == 0)
      attribute->FRefEntity->LoadDefinition(ALoading);
  }
  ALoading.erase(EntityID);
  return result;
}

// ---- TRPEntityFactory ----

void TRPEntityFactory::RegisterClass(int AID, TRPEntityClass AEntityClass) { FClasses.push_back({AID, AEntityClass}); }

std::unique_ptr<TRPEntity> TRPEntityFactory::CreateInstance(int AID) {
  try {
    std::unique_ptr<TRPEntity> entity;
    // Linear search: the first entry with a matching ID and a non-null creator wins, and later
    // registrations for the same ID are never reached.
    for (const auto& entry : FClasses) {
      if (entry.ID == AID && entry.EntityClass) {
        entity = entry.EntityClass();
        break;
      }
    }
    if (!entity) entity = std::make_unique<TRPEntity>();
    entity->EntityID = AID;
    return entity;
  } catch (const std::exception& e) {
    LogExc(e, "TRPEntityFactory.CreateEntity", "");
    throw;
  }
}

// A function-local static, built on first call with thread-safe initialization and kept until
// exit.
TRPEntityFactory& EntityFactory() {
  static TRPEntityFactory factory;
  return factory;
}

}  // namespace norvo
