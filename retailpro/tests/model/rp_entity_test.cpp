/*
 * Tests loading an entity definition from a SQLite definition database through a
 * TSQLitePluginAdapter. BuildDefinitions writes three entities, 10, 20 and 30, whose references
 * form cycles, together with domains, data-source fields and attribute properties. The fixture
 * rebuilds that file for every test and points NORVO_REGISTRY_ROOT at a fresh folder, so plug-in
 * account settings are not read from the machine. The tests cover the mapping from domain type to
 * VarType, the naming of XML attributes, property flags, references that stop at entities already
 * on the load path, failed logons and queries, the entity factory, and attribute rows with few
 * columns.
 */
#include "model/rp_entity.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>

#include "foundation/exception.h"
#include "retailpro/rpro_common.h"
#include "support/db_test_support.h"
#include "testsupport/temp_dir.h"

namespace norvo {
namespace {

// A Retail Pro definition database: entity 10 (customer) with a reference to
// entity 20 (store), which refers back to 10 and on to 30, which refers to 20.
void BuildDefinitions(const std::string& file) {
  // ASSERT in a void helper returns from the helper only, and SetUp then goes on.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  const char* sql = R"(
    create table rp_data_source (ds_id integer, db_name text);
    create table rp_entity (entity_id integer, entity_name text, ds_id integer);
    create table rp_domain (domain_id integer, domain_type integer, parent_domain_id integer);
    create table rp_ds_field (ds_field_id integer, ds_id integer, ds_field_name text);
    create table rp_attribute (entity_id integer, attr_id integer, attr_name text, attr_type integer,
      ref_id integer, formula_id integer, domain_id integer, ds_id integer, ds_field_id integer, route_id integer);
    create table rp_attr_prop_val (entity_id integer, attr_id integer, context_id integer, prop_id integer,
      prop_value text);
    insert into rp_data_source values (1, 'customer'), (2, 'store'), (3, 'subsidiary');
    insert into rp_entity values (10, 'Customer', 1), (20, 'Store', 2), (30, 'Subsidiary', 3);
    insert into rp_domain values (100, 1, null), (101, 9, null), (102, 0, 103), (103, 3, null), (104, 4, null),
      (105, 5, null), (106, 2, null);
    insert into rp_ds_field values (1000, 1, 'CUST_SID'), (2000, 2, 'STORE_NO');
    insert into rp_attribute values
      (10, 1, 'Cust Sid', 0, 0, 0, 100, 1, 1000, 0),
      (10, 2, 'Qty # %', 0, 0, 7, 101, 1, 0, 3),
      (10, 3, 'Created Date', 0, 0, 0, 102, 1, 0, 0),
      (10, 4, 'Store', 1, 20, 0, 105, 1, 0, 0),
      (10, 5, 'Self', 1, 10, 0, 104, 1, 0, 0),
      (10, 6, 'E-Mail@Home+1', 0, 0, 0, 106, 1, 0, 0),
      (20, 1, 'Store No', 0, 0, 0, 100, 2, 2000, 0),
      (20, 2, 'Owner', 1, 10, 0, 100, 2, 0, 0),
      (20, 3, 'Subsidiary', 1, 30, 0, 100, 2, 0, 0),
      (30, 1, 'Main Store', 1, 20, 0, 100, 3, 0, 0);
    insert into rp_attr_prop_val values (10, 2, -1, 21, '12'), (10, 2, -1, 18, '1'), (10, 2, 0, 40, '1'),
      (10, 1, -1, 28, 'True'), (10, 1, -1, 40, '0');
  )";
  // On failure sqlite3_exec sets err to a message, which is added to the assertion output.
  char* err = nullptr;
  ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
  sqlite3_close(db);
}

class RPEntityTest : public ::testing::Test {
 protected:
  // Each test gets a fresh rp.db in its own temporary folder.
  void SetUp() override { BuildDefinitions(dir_.file("rp.db")); }
  // The default "gravel" is the plug-in password that holds when the registry has no setting, so
  // logon succeeds; any other password fails.
  std::shared_ptr<TSQLitePluginAdapter> Adapter(const std::string& password = "gravel") {
    return std::make_shared<TSQLitePluginAdapter>(dir_.file("rp.db"), RProPluginUser(), password);
  }
  norvo::testing::TempDir dir_, registry_;
  // Members are built in order of declaration, so registry_ exists before ScopedEnv points the
  // variable at it, and the variable is set for the fixture's lifetime.
  norvo::testing::ScopedEnv registryRoot_{"NORVO_REGISTRY_ROOT", registry_.path().c_str()};
};

TEST_F(RPEntityTest, LoadsNameTableAndAttributes) {
  // The factory sets EntityID; Adapter must be assigned before LoadDefinition, which reads through
  // it.
  auto entity = EntityFactory().CreateInstance(10);
  entity->Adapter = Adapter();
  ASSERT_TRUE(entity->LoadDefinition());
  EXPECT_EQ(entity->EntityID, 10);
  EXPECT_EQ(entity->EntityName, "Customer");
  // Tablename comes from rp_data_source.db_name through the entity's ds_id 1.
  EXPECT_EQ(entity->Tablename, "customer");
  ASSERT_EQ(entity->Attributes.size(), 6u);

  const TRPAttribute& sid = *entity->Attributes[0];
  EXPECT_EQ(sid.AttrID, 1);
  EXPECT_EQ(sid.AttrName, "Cust Sid");
  // Domain 100 has type 1, which maps to VarType 3.
  EXPECT_EQ(sid.DomainType, 1);
  EXPECT_EQ(sid.VarType, 3);
  EXPECT_EQ(sid.DSFieldName, "CUST_SID");
  // Names are lowercased and spaces become underscores: "Cust Sid" gives "cust_sid".
  EXPECT_EQ(sid.XMLAttrName(), "cust_sid");
  // Property 28 'True' in context -1 sets IsBarcode; property 40 '0' leaves IsImage false.
  EXPECT_TRUE(sid.IsBarcode);
  EXPECT_FALSE(sid.IsImage);

  const TRPAttribute& qty = *entity->Attributes[1];
  // '#' becomes "num", '%' becomes "perc" and spaces become underscores: "Qty # %" gives
  // "qty_num_perc".
  EXPECT_EQ(qty.XMLAttrName(), "qty_num_perc");
  EXPECT_EQ(qty.VarType, 0);  // domain type 9 leaves it
  // Property 21 '12' gives AttrSize and property 18 '1' gives ReadOnly, both in context -1.
  EXPECT_EQ(qty.AttrSize, 12);
  EXPECT_TRUE(qty.ReadOnly);
  EXPECT_FALSE(qty.IsImage);  // its image property is of another context
  EXPECT_EQ(qty.FormulaID, 7);
  EXPECT_EQ(qty.RouteID, 3);

  EXPECT_EQ(entity->Attributes[2]->DomainType, 3);  // the parent domain's type wins
  EXPECT_EQ(entity->Attributes[2]->VarType, 7);
  EXPECT_EQ(entity->Attributes[3]->VarType, 3);     // domain type 5
  // Domain 104 has type 4, which maps to VarType 11.
  EXPECT_EQ(entity->Attributes[4]->VarType, 11);
  // Domain 106 has type 2, which maps to VarType 5.
  EXPECT_EQ(entity->Attributes[5]->VarType, 5);
  // '-' becomes a space, '@' becomes "at" and '+' becomes "plus"; the source has no spaces, so the
  // name has no underscore.
  EXPECT_EQ(entity->Attributes[5]->XMLAttrName(), "e mailathomeplus1");
}

TEST_F(RPEntityTest, ReferencesLoadOnceAlongThePath) {
  auto entity = EntityFactory().CreateInstance(10);
  entity->Adapter = Adapter();
  ASSERT_TRUE(entity->LoadDefinition());
  // Attribute 4 refers to entity 20; RefEntity returns the Store entity built for it.
  TRPEntity* store = entity->Attributes[3]->RefEntity();
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->EntityName, "Store");
  // The referenced entity shares the parent's adapter object.
  EXPECT_EQ(store->Adapter, entity->Adapter);
  ASSERT_EQ(store->Attributes.size(), 3u);
  // Store -> Customer: Customer is on the path, created but not loaded again.
  ASSERT_NE(store->Attributes[1]->RefEntity(), nullptr);
  EXPECT_TRUE(store->Attributes[1]->RefEntity()->Attributes.empty());
  // Store -> Subsidiary -> Store: the cycle of two steps stops too.
  TRPEntity* sbs = store->Attributes[2]->RefEntity();
  ASSERT_NE(sbs, nullptr);
  ASSERT_EQ(sbs->Attributes.size(), 1u);
  ASSERT_NE(sbs->Attributes[0]->RefEntity(), nullptr);
  EXPECT_TRUE(sbs->Attributes[0]->RefEntity()->Attributes.empty());
  // A reference to itself is created but never loaded.
  ASSERT_NE(entity->Attributes[4]->RefEntity(), nullptr);
  EXPECT_TRUE(entity->Attributes[4]->RefEntity()->Attributes.empty());
}

TEST_F(RPEntityTest, FailedLogonAndMissingId) {
  auto entity = EntityFactory().CreateInstance(10);
  entity->Adapter = Adapter("wrong");
  // With a wrong password LoadDefinition returns false and fills nothing.
  EXPECT_FALSE(entity->LoadDefinition());
  EXPECT_TRUE(entity->EntityName.empty());
  EXPECT_TRUE(entity->Attributes.empty());

  // A default entity has EntityID 0, which raises an Exception instead of returning false.
  TRPEntity none;
  try {
    none.LoadDefinition();
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Entity ID is zero in call to TRPEntity.LoadDefinition");
  }
}

TEST_F(RPEntityTest, FailingQueryLeavesFieldsAlone) {
  // A database without the definition tables: logon works, the queries fail.
  sqlite3* db = nullptr;
  // Opening and closing creates an empty SQLite file with no tables.
  sqlite3_open(dir_.file("empty.db").c_str(), &db);
  sqlite3_close(db);
  TRPEntity entity;
  entity.EntityID = 10;
  entity.EntityName = "kept";
  entity.Adapter = std::make_shared<TSQLitePluginAdapter>(dir_.file("empty.db"), RProPluginUser(), "gravel");
  // Logon succeeds but the queries fail, so false is returned and EntityName keeps its earlier
  // value.
  EXPECT_FALSE(entity.LoadDefinition());
  EXPECT_EQ(entity.EntityName, "kept");
}

class SpecialEntity : public TRPEntity {
 public:
  std::string ClassName() const override { return "SpecialEntity"; }
};

TEST(RPEntityFactoryTest, RegisteredClassesAndDefault) {
  TRPEntityFactory factory;
  factory.RegisterClass(7, [] { return std::unique_ptr<TRPEntity>(new SpecialEntity); });
  // The second registration for ID 7 is ignored.
  factory.RegisterClass(7, [] { return std::make_unique<TRPEntity>(); });  // the first one wins
  auto special = factory.CreateInstance(7);
  EXPECT_EQ(special->ClassName(), "SpecialEntity");
  // The factory sets EntityID on every instance it makes.
  EXPECT_EQ(special->EntityID, 7);
  // An ID with no registered class gets a plain TRPEntity.
  auto plain = factory.CreateInstance(8);
  EXPECT_EQ(plain->ClassName(), "TRPEntity");
  EXPECT_EQ(plain->EntityID, 8);
  // EntityFactory returns the same instance on every call.
  EXPECT_EQ(&EntityFactory(), &EntityFactory());
}

TEST(RPAttributeTest, DomainTypesAndShortRows) {
  struct Case {
    int domainType;
    int varType;
  } cases[] = {{0, 256}, {1, 3}, {2, 5}, {3, 7}, {4, 11}, {5, 3}, {9, 0}};
  for (const auto& c : cases) {
    TRPAttribute a;
    // Only column 5, the domain type, is set in a 16-column row of nulls.
    TVariantList row(16, Variant::Null());
    row[5] = Variant::FromInteger(c.domainType);
    a.AssignFromVarArray(row);
    EXPECT_EQ(a.VarType, c.varType) << c.domainType;
  }
  TRPAttribute shortRow;
  // A two-column row is accepted: text "5" becomes AttrID 5, and the missing columns are left
  // alone.
  shortRow.AssignFromVarArray({Variant::FromText("5"), Variant::FromText("Qty")});
  EXPECT_EQ(shortRow.AttrID, 5);
  EXPECT_EQ(shortRow.XMLAttrName(), "qty");
}

}  // namespace
}  // namespace norvo
