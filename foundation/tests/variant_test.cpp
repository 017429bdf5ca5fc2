/*
 * Tests conversions between Variant values and text. These are VariantToString with its
 * boolean-as-digit flag, width and decimals, and StringToVariant with a target type or varUnknown
 * for detection. They also include the field-type table behind StringToVariantByFieldType. Dates
 * are day numbers where the whole part counts days and the fraction is the time of day. Two-digit
 * years depend on a clock fixed by SetFixedNow, and a test that fixes it must call ClearFixedNow
 * afterwards. One test checks that number reading and printing stay the same under a decimal-comma
 * C locale.
 */
#include "foundation/variant.h"

#include "foundation/date_time.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "testsupport/comma_locale.h"

namespace norvo {
namespace {

// 2024-01-15 as a day number (days since 1899-12-30).
constexpr double kJan15_2024 = 45306.0;

// Each integer width is checked at an extreme value and prints as plain decimal text with no
// grouping.
TEST(VariantToStringTest, IntegersOfEveryWidthGiveTheirNumber) {
  struct Case {
    Variant v;
    const char* text;
  } cases[] = {
      {Variant::FromShortInt(-128), "-128"},
      {Variant::FromByte(255), "255"},
      {Variant::FromSmallint(-32768), "-32768"},
      {Variant::FromWord(65535), "65535"},
      {Variant::FromInteger(std::numeric_limits<std::int32_t>::min()), "-2147483648"},
      {Variant::FromLongWord(4294967295u), "4294967295"},
      {Variant::FromInt64(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {Variant::FromUInt64(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
  };
  // The variant type is streamed so that a failure names the width.
  for (const auto& c : cases) EXPECT_EQ(VariantToString(c.v), c.text) << "type " << c.v.VarType();
}

TEST(VariantToStringTest, EmptyNullBooleanAndUnsupported) {
  // Empty and Null both print as empty text.
  EXPECT_EQ(VariantToString(Variant()), "");
  EXPECT_EQ(VariantToString(Variant::Null()), "");
  EXPECT_EQ(VariantToString(Variant::FromBoolean(true)), "TRUE");
  EXPECT_EQ(VariantToString(Variant::FromBoolean(false)), "FALSE");
  // The second argument true prints booleans as 1 and 0 instead of TRUE and FALSE.
  EXPECT_EQ(VariantToString(Variant::FromBoolean(true), true), "1");
  EXPECT_EQ(VariantToString(Variant::FromBoolean(false), true), "0");
}

TEST(VariantToStringTest, FloatingPointUsesPointAndShortestText) {
  struct Case {
    double value;
    int width, decimals;
    const char* text;
  } cases[] = {
      {2.5, 0, 0, "2.5"},
      {2.5, 8, 3, "   2.500"},
      {12.5, 12, 2, "       12.50"},
      {-0.126, 0, 2, "-0.13"},
      {0.1 + 0.2, 0, 0, "0.3"},
      {100.0, 0, 0, "100"},
      {1e20, 0, 0, "1E20"},
      {123456789012345.0, 0, 0, "123456789012345"},
      {1.5e-7, 0, 0, "1.5E-7"},
      {0.00001, 0, 0, "0.00001"},
      {-42.75, 0, 0, "-42.75"},
      {0.0, 0, 0, "0"},
      {1234.5, 0, 1, "1234.5"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(VariantToString(Variant::FromDouble(c.value), false, c.width, c.decimals), c.text) << c.value;
  EXPECT_EQ(VariantToString(Variant::FromSingle(2.5f)), "2.5");
  // A single holding 0.1f prints its stored binary value to 15 significant digits, not 0.1.
  EXPECT_EQ(VariantToString(Variant::FromSingle(0.1f)), "0.100000001490116");
}

TEST(VariantToStringTest, CurrencyAndDecimalStayExact) {
  EXPECT_EQ(VariantToString(Variant::FromCurrency(12.5)), "12.5");
  // Currency is cut to the requested decimals, so -3.0001 shows as -3.00.
  EXPECT_EQ(VariantToString(Variant::FromCurrency(-3.0001), false, 0, 2), "-3.00");
  // Currency units are ten-thousandths: 125 units print as 0.0125.
  EXPECT_EQ(VariantToString(Variant::FromCurrencyUnits(125)), "0.0125");

  struct Case {
    const char* in;
    int width, decimals;
    const char* text;
  } cases[] = {
      {"12345678901234567890.123456789", 0, 0, "12345678901234567890.123456789"},
      {"007.500", 0, 0, "7.5"},
      {"-0.000", 0, 0, "0"},
      {"2,25", 0, 0, "2.25"},
      {"2.125", 0, 2, "2.13"},   // half away from zero, exactly
      {"-2.125", 0, 2, "-2.13"},
      {"9.995", 8, 2, "   10.00"},
      {"-0.001", 0, 2, "0.00"},  // no negative zero
      {"12.5", 12, 2, "       12.50"},
      {"5", 0, 3, "5.000"},
  };
  // FromDecimal keeps every digit. Leading and trailing zeros drop, a comma works as the point,
  // and rounding goes half away from zero, so 2.125 becomes 2.13. A result that rounds to zero
  // loses its minus sign.
  for (const auto& c : cases)
    EXPECT_EQ(VariantToString(Variant::FromDecimal(c.in), false, c.width, c.decimals), c.text) << c.in;
  // Empty text, a bare sign, two points, an exponent, letters and inner spaces all throw
  // invalid_argument.
  for (const char* bad : {"", "-", "1.2.3", "1e5", "abc", "1 2"})
    EXPECT_THROW(Variant::FromDecimal(bad), std::invalid_argument) << bad;
}

// Dates print as XML date-times with whole seconds and a Z suffix, and day number 0 prints as
// empty text.
TEST(VariantToStringTest, DatesAreXmlTextOfTheLocalValue) {
  // 14:30:05 is 52205 seconds, added as a fraction of the 86400-second day.
  const double dt = kJan15_2024 + (14 * 3600 + 30 * 60 + 5) / 86400.0;
  EXPECT_EQ(VariantToString(Variant::FromDate(dt)), "2024-01-15T14:30:05Z");
  EXPECT_EQ(VariantToString(Variant::FromDate(0)), "");
  EXPECT_EQ(VariantToString(Variant::FromDate(kJan15_2024)), "2024-01-15T00:00:00Z");
  // A value a fraction of a millisecond before midnight rounds into the next day.
  EXPECT_EQ(VariantToString(Variant::FromDate(kJan15_2024 + 0.9999999999)), "2024-01-16T00:00:00Z");
  EXPECT_EQ(VariantToString(Variant::FromDate(1.0)), "1899-12-31T00:00:00Z");
  // For -1.25 the whole part counts one day back while the quarter-day fraction still adds 06:00,
  // giving 1899-12-29T06:00:00.
  EXPECT_EQ(VariantToString(Variant::FromDate(-1.25)), "1899-12-29T06:00:00Z");
}

// Text shaped as MM/DD/YY, MM/DD/YYYY or YYYY/MM/DD that holds a real date becomes an XML
// date-time without Z. Other text, including ISO dates, impossible dates and other lengths, comes
// back unchanged.
TEST(VariantToStringTest, DateLikeTextsAreRewritten) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"01/15/24", "2024-01-15T00:00:00"},
      {"01/15/2024", "2024-01-15T00:00:00"},
      {"2024/01/15", "2024-01-15T00:00:00"},
      {"2024-01-15", "2024-01-15"},    // "-" at 5 and 8: not date-like
      {"15/01/2024", "15/01/2024"},    // month 15 fails and stays
      {"02/30/2024", "02/30/2024"},    // no such day
      {"12-JAN-2024", "12-JAN-2024"},  // 11 characters
      {"12-JAN-24", "12-JAN-24"},      // 9 characters
      {"AB/CD/EFGH", "AB/CD/EFGH"},
      {"hello", "hello"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VariantToString(Variant::FromText(c.in)), c.out) << c.in;
    // Text made by default and text tagged varString give the same result.
    EXPECT_EQ(VariantToString(Variant::FromText(c.in, varString)), c.out) << c.in;
  }
  // Unicode texts are never rewritten.
  EXPECT_EQ(VariantToString(Variant::FromText("01/15/2024", varUString)), "01/15/2024");
  // Non-ASCII varOleStr text also comes back as it was.
  EXPECT_EQ(VariantToString(Variant::FromText("Grüße", varOleStr)), "Grüße");
}

// Two-digit years are placed relative to the fixed clock. With now in 2026, 80 becomes 1980 and 75
// becomes 2075, and with now in 2090, 24 becomes 2124.
TEST(VariantToStringTest, TwoDigitYearsFollowTheClock) {
  SetFixedNow(EncodeDate(2026, 6, 1));
  EXPECT_EQ(VariantToString(Variant::FromText("12/31/80")), "1980-12-31T00:00:00");
  EXPECT_EQ(VariantToString(Variant::FromText("12/31/75")), "2075-12-31T00:00:00");
  SetFixedNow(EncodeDate(2090, 6, 1));
  EXPECT_EQ(VariantToString(Variant::FromText("01/15/24")), "2124-01-15T00:00:00");
  // Clearing returns to the real clock so later tests do not see the fixed date.
  ClearFixedNow();
}

// Smallint, Byte and Integer targets all give an Integer variant, with no range check for Byte as
// -7 shows. Text that does not parse fully or does not fit in 32 bits gives 0, and Currency and
// Single targets give Null.
TEST(StringToVariantTest, TypedConversions) {
  EXPECT_EQ(StringToVariant("42", varSmallint), Variant::FromInteger(42));
  EXPECT_EQ(StringToVariant("-7", varByte), Variant::FromInteger(-7));
  EXPECT_EQ(StringToVariant("4x", varInteger), Variant::FromInteger(0));
  EXPECT_EQ(StringToVariant("4294967296", varInteger), Variant::FromInteger(0));
  EXPECT_EQ(StringToVariant("2.5", varDouble), Variant::FromDouble(2.5));
  EXPECT_EQ(StringToVariant("2,5", varDouble), Variant::FromDouble(2.5));
  EXPECT_EQ(StringToVariant("abc", varDouble), Variant::FromDouble(0));
  EXPECT_EQ(StringToVariant("4294967296", varInt64), Variant::FromInt64(4294967296LL));
  // varUInt64 yields an Int64 variant, and a failed parse gives 0.
  EXPECT_EQ(StringToVariant("x", varUInt64), Variant::FromInt64(0));
  // varOleStr text comes back typed varUString.
  EXPECT_EQ(StringToVariant("abc", varOleStr), Variant::FromText("abc", varUString));
  EXPECT_EQ(StringToVariant("123", varCurrency), Variant::Null());
  EXPECT_EQ(StringToVariant("123", varSingle), Variant::Null());
}

TEST(StringToVariantTest, BooleanFromFirstCharacter) {
  struct Case {
    const char* in;
    bool value;
  } cases[] = {{"1", true}, {"true", true}, {"Yes", true}, {"t", true}, {"", false},
               {"0", false}, {"no", false}, {"-1", false}, {" T", false}};
  // Here only the first character counts: '1', 't' and 'Y' give true, while empty text, '0', 'n',
  // '-' and a leading space give false.
  for (const auto& c : cases) EXPECT_EQ(StringToVariant(c.in, varBoolean), Variant::FromBoolean(c.value)) << c.in;
}

// Empty, "0" and unreadable text all give date 0.
TEST(StringToVariantTest, DatesFromXmlText) {
  EXPECT_EQ(StringToVariant("", varDate), Variant::FromDate(0));
  EXPECT_EQ(StringToVariant("0", varDate), Variant::FromDate(0));
  EXPECT_EQ(StringToVariant("garbage", varDate), Variant::FromDate(0));
  EXPECT_EQ(StringToVariant("2024-01-15", varDate), Variant::FromDate(kJan15_2024));
  EXPECT_EQ(VariantToString(StringToVariant("2024-01-15T14:30:05", varDate)), "2024-01-15T14:30:05Z");
  // Fractional seconds are dropped.
  EXPECT_EQ(VariantToString(StringToVariant("2024-01-15T14:30:05.250Z", varDate)), "2024-01-15T14:30:05Z");
  // A space in place of T, and missing seconds, are accepted.
  EXPECT_EQ(VariantToString(StringToVariant("2024-01-15 08:00", varDate)), "2024-01-15T08:00:00Z");
  // A zone offset is read past but not applied, so +02:00 still prints 14:30:05.
  EXPECT_EQ(VariantToString(StringToVariant("2024-01-15T14:30:05+02:00", varDate)), "2024-01-15T14:30:05Z");
  // An impossible day or hour gives date 0.
  EXPECT_EQ(StringToVariant("2024-02-30", varDate), Variant::FromDate(0));
  EXPECT_EQ(StringToVariant("2024-01-15T25:00", varDate), Variant::FromDate(0));
}

// With varUnknown the type is guessed. Whole numbers become Integer or Int64 by size and larger
// ones Double, a point makes Double, and a valid ISO date makes Date. Only NULL or Null gives Null
// and only upper-case TRUE or FALSE gives Boolean. Leading zeros, a lone 0, a comma and all other
// text stay varUString, and empty text is Null.
TEST(StringToVariantTest, Detection) {
  struct Case {
    const char* in;
    Variant out;
  } cases[] = {
      {"007", Variant::FromText("007", varUString)},
      {"0", Variant::FromText("0", varUString)},
      {"42", Variant::FromInteger(42)},
      {"-42", Variant::FromInteger(-42)},
      {"4294967296", Variant::FromInt64(4294967296LL)},
      {"99999999999999999999", Variant::FromDouble(1e20)},
      {"2.5", Variant::FromDouble(2.5)},
      {"0.5", Variant::FromDouble(0.5)},
      {"2,5", Variant::FromText("2,5", varUString)},
      {"2024-01-15", Variant::FromDate(kJan15_2024)},
      {"2024-13-45", Variant::FromText("2024-13-45", varUString)},
      {"abcd-ef-gh", Variant::FromText("abcd-ef-gh", varUString)},
      {"", Variant::Null()},
      {"Null", Variant::Null()},
      {"NULL", Variant::Null()},
      {"TRUE", Variant::FromBoolean(true)},
      {"FALSE", Variant::FromBoolean(false)},
      {"True", Variant::FromText("True", varUString)},
      {"hello", Variant::FromText("hello", varUString)},
  };
  for (const auto& c : cases) EXPECT_EQ(StringToVariant(c.in, varUnknown), c.out) << c.in;
}

// varUnknown in the table means detection, so "42" for ftInterface becomes Integer, and varNull
// marks types whose conversion gives Null.
TEST(StringToVariantTest, ByFieldTypeFollowsTheTable) {
  EXPECT_EQ(FieldTypeVarType(ftWideString), varUString);
  EXPECT_EQ(FieldTypeVarType(ftFMTBcd), varUString);
  EXPECT_EQ(FieldTypeVarType(ftAutoInc), varInteger);
  EXPECT_EQ(FieldTypeVarType(ftExtended), varDouble);
  EXPECT_EQ(FieldTypeVarType(ftTime), varDate);
  EXPECT_EQ(FieldTypeVarType(ftInterface), varUnknown);
  EXPECT_EQ(FieldTypeVarType(ftLargeint), varNull);
  EXPECT_EQ(StringToVariantByFieldType("123", ftCurrency), Variant::Null());
  EXPECT_EQ(StringToVariantByFieldType("123", ftInteger), Variant::FromInteger(123));
  EXPECT_EQ(StringToVariantByFieldType("2024-01-15", ftDateTime), Variant::FromDate(kJan15_2024));
  EXPECT_EQ(StringToVariantByFieldType("Y", ftBoolean), Variant::FromBoolean(true));
  EXPECT_EQ(StringToVariantByFieldType("42", ftInterface), Variant::FromInteger(42));
  // ftFMTBcd maps to text, so "12.30" keeps its trailing zero.
  EXPECT_EQ(StringToVariantByFieldType("12.30", ftFMTBcd), Variant::FromText("12.30", varUString));

  // Every ordinal converts without throwing; the "none" group stays Null.
  for (int t = 0; t <= kLastFieldType; ++t) {
    Variant v = StringToVariantByFieldType("1", static_cast<TFieldType>(t));
    EXPECT_EQ(v.IsNull(), FieldTypeVarType(static_cast<TFieldType>(t)) == varNull) << t;
  }
}

// The ordinals are checked by value, so the enumeration order must not change.
TEST(StringToVariantTest, FieldTypeOrdinalsAreFixed) {
  EXPECT_EQ(ftUnknown, 0);
  EXPECT_EQ(ftBoolean, 5);
  EXPECT_EQ(ftDateTime, 11);
  EXPECT_EQ(ftWideString, 24);
  EXPECT_EQ(ftLargeint, 25);
  EXPECT_EQ(ftInterface, 33);
  EXPECT_EQ(ftTimeStamp, 36);
  EXPECT_EQ(ftFMTBcd, 37);
  EXPECT_EQ(ftSingle, 51);
}

TEST(VariantNumbersTest, IndependentOfTheLocale) {
  // A program that takes the user's locale (decimal comma) reads and writes the same numbers.
  testing::CommaLocale comma;
  ASSERT_TRUE(comma.active());
  // The C library stopping at the point shows the comma locale is really in force before the
  // variant code is checked.
  ASSERT_EQ(std::strtod("1.5", nullptr), 1.0);  // the C library now stops at the point
  EXPECT_EQ(StringToVariant("2.5", varDouble), Variant::FromDouble(2.5));
  EXPECT_EQ(StringToVariant("2,5", varDouble), Variant::FromDouble(2.5));
  EXPECT_EQ(StringToVariant("+1.5e3", varDouble), Variant::FromDouble(1500));
  // An exponent out of double range gives 0.
  EXPECT_EQ(StringToVariant("1e400", varDouble), Variant::FromDouble(0));
  EXPECT_EQ(StringToVariant("0.5", varUnknown), Variant::FromDouble(0.5));
  EXPECT_EQ(StringToVariant("-12.75", varUnknown), Variant::FromDouble(-12.75));
  EXPECT_DOUBLE_EQ(Variant::FromDecimal("1.25").AsDouble(), 1.25);
  // AsInt64 cuts toward zero, so -7.5 gives -7.
  EXPECT_EQ(Variant::FromDecimal("-7.5").AsInt64(), -7);
  EXPECT_EQ(VariantToString(Variant::FromDouble(2.5)), "2.5");
  EXPECT_EQ(VariantToString(Variant::FromDouble(1.5e-7)), "1.5E-7");
  EXPECT_EQ(VariantToString(Variant::FromDouble(2.5), false, 8, 3), "   2.500");
  EXPECT_EQ(VariantToString(Variant::FromDouble(-0.126), false, 0, 2), "-0.13");
  EXPECT_EQ(VariantToString(Variant::FromDecimal("2,125"), false, 0, 2), "2.13");
}

// Only Null gives the default; an Empty variant reads as false. Integers -1 and 1 read as true and
// 2 as false, and the spaces around " yes " do not stop it reading as true.
TEST(VarToBoolDefTest, NullGivesDefaultOtherwiseTextIsRead) {
  EXPECT_TRUE(VarToBoolDef(Variant::Null(), true));
  EXPECT_FALSE(VarToBoolDef(Variant::Null(), false));
  EXPECT_FALSE(VarToBoolDef(Variant(), true));
  EXPECT_TRUE(VarToBoolDef(Variant::FromBoolean(true), false));
  EXPECT_FALSE(VarToBoolDef(Variant::FromBoolean(false), true));
  EXPECT_TRUE(VarToBoolDef(Variant::FromInteger(-1), false));
  EXPECT_TRUE(VarToBoolDef(Variant::FromInteger(1), false));
  EXPECT_FALSE(VarToBoolDef(Variant::FromInteger(2), true));
  EXPECT_TRUE(VarToBoolDef(Variant::FromText(" yes "), false));
  EXPECT_FALSE(VarToBoolDef(Variant::FromText("no"), true));
}

TEST(VariantTest, AccessorsAndEquality) {
  EXPECT_EQ(Variant::FromWord(65535).AsInt64(), 65535);
  // -2.9 truncates to -2 rather than rounding.
  EXPECT_EQ(Variant::FromDouble(-2.9).AsInt64(), -2);
  EXPECT_DOUBLE_EQ(Variant::FromDecimal("1.25").AsDouble(), 1.25);
  // 25000 ten-thousandths read back as 2.5.
  EXPECT_DOUBLE_EQ(Variant::FromCurrencyUnits(25000).AsDouble(), 2.5);
  EXPECT_TRUE(Variant::FromInteger(3).IsIntegerType());
  EXPECT_TRUE(Variant::FromCurrency(1).IsFloatType());
  EXPECT_TRUE(Variant::FromText("x", varString).IsTextType());
  EXPECT_FALSE(Variant::FromInteger(1) == Variant::FromInt64(1));  // the type counts
  EXPECT_TRUE(Variant::Null() == Variant::Null());
  // Empty and Null are different values.
  EXPECT_FALSE(Variant() == Variant::Null());
  TVariantList row{Variant::FromInteger(1), Variant::Null()};
  EXPECT_EQ(row.size(), 2u);
}

}  // namespace
}  // namespace norvo
