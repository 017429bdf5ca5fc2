// ADO types of declared column types and the defaults the catalog hands out.

#include <gtest/gtest.h>

#include "db/catalog_rowset.h"

namespace norvo {
namespace {

// A value of -1 marks an optional that is empty. Matching ignores case; CHAR with no length
// defaults to 1, and number(5) gets scale 0.
TEST(CatalogRowset, DeclaredTypesAsADOTypes) {
  struct Case {
    const char* Declared;
    int DataType, Length, Precision, Scale;  // -1: none
  };
  const Case cases[] = {
      {"NUMBER(16,4)", adNumeric, -1, 16, 4}, {"number(5)", adNumeric, -1, 5, 0},
      {"NUMBER", adNumeric, -1, -1, -1},      {"VARCHAR2(60)", adVarChar, 60, -1, -1},
      {"VARCHAR2", adVarChar, -1, -1, -1},    {"CHAR(3)", adChar, 3, -1, -1},
      {"CHAR", adChar, 1, -1, -1},            {"NVARCHAR2(20)", adVarWChar, 20, -1, -1},
      {"NCHAR(2)", adWChar, 2, -1, -1},       {"DATE", adDBTimeStamp, -1, -1, -1},
      {"TIMESTAMP", adDBTimeStamp, -1, -1, -1}, {"CLOB", adLongVarChar, -1, -1, -1},
      {"NCLOB", adLongVarWChar, -1, -1, -1},  {"BLOB", adLongVarBinary, -1, -1, -1},
      {"LONG RAW", adLongVarBinary, -1, -1, -1}, {"RAW(16)", adVarBinary, -1, -1, -1},
      {"INTEGER", adInteger, -1, -1, -1},     {"SMALLINT", adSmallInt, -1, -1, -1},
      {"BIGINT", adBigInt, -1, -1, -1},       {"FLOAT", adDouble, -1, -1, -1},
      {"", adVariant, -1, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Declared);
    const TAdoColumnType t = AdoTypeOfDeclaredType(c.Declared);
    EXPECT_EQ(t.DataType, c.DataType);
    EXPECT_EQ(t.CharLength.value_or(-1), c.Length);
    EXPECT_EQ(t.Precision.value_or(-1), c.Precision);
    EXPECT_EQ(t.Scale.value_or(-1), c.Scale);
  }
}

// NULL in any case, padded or not, and "" give none. Other values are trimmed and unquoted, with
// doubled quotes collapsed, and '' gives an empty string. sysdate passes through unchanged.
TEST(CatalogRowset, DefaultsAreValuesAndNullIsNone) {
  const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
      {std::nullopt, std::nullopt}, {"NULL", std::nullopt},     {"null ", std::nullopt}, {"", std::nullopt},
      {"0", "0"},                   {" 1 ", "1"},               {"'n/a'", "n/a"},        {"'it''s'", "it's"},
      {"''", ""},                   {"sysdate", "sysdate"},
  };
  for (const auto& [declared, expected] : cases) EXPECT_EQ(CatalogDefaultValue(declared), expected) << declared.value_or("<none>");
}

}  // namespace
}  // namespace norvo
