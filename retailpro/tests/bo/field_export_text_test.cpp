// The export text written straight from a stored value is exactly the text of the general
// conversion through the field's Variant: checked on a few thousand generated values of every
// column kind (decimals at the rounding edge, binary floating-point numbers of every size,
// integers, numbers and dates held as text, dates of every century, texts that look like dates),
// read through both drivers (the ODBC road hands exact numbers over as text).

#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bo/field_export_text.h"
#include "retailpro/norvo_connection.h"
#include "support/db_test_support.h"
#include "testsupport/temp_dir.h"

namespace norvo {
namespace {

std::string Quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

std::string Number(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

// Generated values, the same on every run.
class ValueTable {
 public:
  ValueTable() {
    std::fclose(std::fopen(Path().c_str(), "wb"));  // an empty file is an empty database
    TNorvoConnection c;
    c.SetConnectionString("Provider=SQLite;Data Source=" + Path() + ";");
    c.Open();
    c.Execute(
        "create table vals (n NUMBER(9), amount NUMBER(16,4), wide NUMBER(30,8), ratio FLOAT, qty NUMBER(9), "
        "big NUMBER(19), txt VARCHAR2(60), dt DATE)");
    c.Execute("begin");
    std::mt19937_64 rng(20261212);
    for (int n = 0; n < kRows; ++n) {
      c.Execute("insert into vals values (" + std::to_string(n) + ", " + Decimal(rng) + ", " + Decimal(rng) + ", " +
                Float(rng) + ", " + Integer(rng) + ", " + Integer(rng) + ", " + Text(rng) + ", " + Date(rng) + ")");
    }
    // Values every export meets, which must take the direct road.
    c.Execute(
        "insert into vals values (-1, 12.3456, -2.675, 1.005, 42, 1000000000000000001, 'plain', "
        "'2024-03-09 14:05:09')");
    c.Execute("commit");
  }
  static constexpr int kRows = 3000;
  std::string Path() const { return dir_.file("values.db"); }

 private:
  static std::string Pick(std::mt19937_64& rng, const std::vector<std::string>& choices) {
    return choices[rng() % choices.size()];
  }

  // Decimals of up to six places, many at the .xx5 edge, and the odd text, null and huge value.
  static std::string Decimal(std::mt19937_64& rng) {
    switch (rng() % 10) {
      case 0: return Pick(rng, {"NULL", "'12.5x'", "' 7.25 '", "'-0'", "'.5'", "1e20", "-1.5e-7", "9e999"});
      case 1: {  // exactly at the rounding edge
        const long long cents = static_cast<long long>(rng() % 2000000) - 1000000;
        return std::to_string(cents / 100) + "." + std::to_string(std::llabs(cents % 100) / 10) +
               std::to_string(std::llabs(cents % 10)) + "5";
      }
      case 2: return std::to_string(static_cast<long long>(rng() % 2000000000000000000ULL) - 1000000000000000000LL);
      default: {
        const int places = static_cast<int>(rng() % 7);
        const long long units = static_cast<long long>(rng() % 200000000000ULL) - 100000000000LL;
        return Number(static_cast<double>(units) / std::pow(10.0, places));
      }
    }
  }

  // Binary floating-point numbers of every size, and a few texts.
  static std::string Float(std::mt19937_64& rng) {
    switch (rng() % 6) {
      case 0: {
        std::uint64_t bits = rng();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return std::isfinite(v) ? Number(v) : "NULL";
      }
      case 1: return Pick(rng, {"NULL", "'n/a'", "0.1 + 0.2", "-0.0", "1e15", "999999999999999.5", "2.5e-5"});
      default: return Number(static_cast<double>(static_cast<long long>(rng() % 2000000001) - 1000000000) / 1000.0);
    }
  }

  static std::string Integer(std::mt19937_64& rng) {
    switch (rng() % 5) {
      case 0: return Pick(rng, {"NULL", "'007'", "'-0'", "' 12 '", "'77x'", "3.7", "-3.5", "9223372036854775807"});
      case 1: return std::to_string(static_cast<long long>(rng()));
      default: return std::to_string(static_cast<long long>(rng() % 2000001) - 1000000);
    }
  }

  static std::string Text(std::mt19937_64& rng) {
    static const char kChars[] = "ab/-0129 \"'<&>";
    switch (rng() % 4) {
      case 0:
        return Pick(rng, {"NULL", "''", "'01/02/2024'", "'2024/01/02'", "'24/01/02'", "'13/45/2024'", "'AB-CDE-FGH'",
                          "'12-34-5678'", "'  padded  '", "'say \"hi\"'"});
      default: {
        std::string s;
        const std::size_t length = rng() % 12;
        for (std::size_t i = 0; i < length; ++i) s += kChars[rng() % (sizeof kChars - 1)];
        return Quoted(s);
      }
    }
  }

  static std::string Date(std::mt19937_64& rng) {
    char buf[64];
    const int y = static_cast<int>(rng() % 10000), m = static_cast<int>(rng() % 13), d = static_cast<int>(rng() % 32);
    const int h = static_cast<int>(rng() % 24), n = static_cast<int>(rng() % 60), s = static_cast<int>(rng() % 60);
    switch (rng() % 8) {
      case 0: return Pick(rng, {"NULL", "'not a date'", "45000", "45000.75", "' 2024-03-09 14:05:09 '",
                                "'1899-12-30 00:00:00'", "'2024-02-30 00:00:00'", "'12/31/1899'"});
      case 1: std::snprintf(buf, sizeof buf, "'%04d-%02d-%02d'", y, m, d); return buf;
      case 2: std::snprintf(buf, sizeof buf, "'%04d-%02d-%02d %02d:%02d:%02d.5'", y, m, d, h, n, s); return buf;
      case 3: std::snprintf(buf, sizeof buf, "'%04d-%02d-%02d %02d:%02d:%02d'", y, m, d, h, n, s); return buf;
      default:  // a valid date of the last two centuries
        std::snprintf(buf, sizeof buf, "'%04d-%02d-%02d %02d:%02d:%02d'", 1890 + y % 160, 1 + m % 12, 1 + d % 28, h,
                      n, s);
        return buf;
    }
  }

  norvo::testing::TempDir dir_;
};

ValueTable& Values() {
  static ValueTable table;
  return table;
}

// The text the general conversion gives, or the empty text GetFieldValue writes for a value it
// cannot convert.
std::string General(const TNorvoField& field) {
  try {
    return GeneralFieldText(field);
  } catch (const std::exception&) {
    return "";
  }
}

class FieldExportText : public ::testing::TestWithParam<std::string> {};

TEST_P(FieldExportText, DirectTextIsTheGeneralConversionsText) {
  TNorvoConnection connection;
  if (GetParam() == "ODBC") {
    connection.SetConnectionString("DRIVER={" + norvo::testing::SQLiteODBCDriver() + "};" +
                                   norvo::testing::SQLiteODBCAttributes(Values().Path()));
  } else {
    connection.SetConnectionString("Provider=SQLite;Data Source=" + Values().Path() + ";");
  }
  connection.Open();
  TNorvoDataset ds(&connection);
  ds.SetSQL("select * from vals order by n");
  ds.Open();
  std::vector<int> direct(static_cast<std::size_t>(ds.FieldCount()), 0);
  int rows = 0;
  for (; !ds.Eof(); ds.Next(), ++rows) {
    const bool sentinel = ds.Fields(0).AsInteger() == -1;
    for (int c = 1; c < ds.FieldCount(); ++c) {
      const TNorvoField& field = ds.Fields(c);
      std::string scratch;
      std::string_view text;
      bool plain = false;
      const bool taken = DirectFieldText(field, scratch, text, plain);
      if (taken) {
        ++direct[static_cast<std::size_t>(c)];
        EXPECT_EQ(std::string(text), General(field))
            << field.FieldName() << " of row " << ds.Fields(0).AsInteger() << ": " << field.AsString();
        // a text said to be plain holds nothing any format escapes
        if (plain) {
          EXPECT_EQ(text.find_first_not_of("0123456789-.:TZ"), std::string_view::npos) << text;
        }
      }
      EXPECT_TRUE(taken || !sentinel) << field.FieldName() << " " << field.AsString() << " took the general road";
    }
  }
  EXPECT_EQ(rows, ValueTable::kRows + 1);
  // Most generated values take the direct road.
  for (int c = 1; c < ds.FieldCount(); ++c)
    EXPECT_GT(direct[static_cast<std::size_t>(c)], ValueTable::kRows / 2) << ds.Fields(c).FieldName();
}

INSTANTIATE_TEST_SUITE_P(Drivers, FieldExportText, ::testing::Values("SQLite", "ODBC"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace norvo
