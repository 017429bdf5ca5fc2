#pragma once

// A small tagged value for field values, request values and settings: empty,
// Null, Boolean, integers of every width, floating-point numbers, currency, an
// exact decimal, text and date-time; with the value-to-text rules of the export
// formats and the reverse conversions from text.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/field_types.h"

namespace norvo {

// Variant type codes. The numbers are those of the OLE variant codes, which the
// attribute model and the stored definitions use (3 integer, 5 double, 7 date,
// 11 Boolean, 256 string ...).
enum TVarType : std::uint16_t {
  varEmpty = 0x0000,
  varNull = 0x0001,
  varSmallint = 0x0002,  // 16-bit signed
  varInteger = 0x0003,   // 32-bit signed
  varSingle = 0x0004,
  varDouble = 0x0005,
  varCurrency = 0x0006,  // fixed point, four decimals
  varDate = 0x0007,      // days since 1899-12-30, local time
  varOleStr = 0x0008,    // text as the database hands it over
  varDispatch = 0x0009,
  varError = 0x000A,
  varBoolean = 0x000B,
  varVariant = 0x000C,
  varUnknown = 0x000D,   // untyped: StringToVariant detects the type
  varDecimal = 0x000E,   // exact decimal (NUMBER / BCD columns)
  varShortInt = 0x0010,  // 8-bit signed
  varByte = 0x0011,      // 8-bit unsigned
  varWord = 0x0012,      // 16-bit unsigned
  varLongWord = 0x0013,  // 32-bit unsigned
  varInt64 = 0x0014,
  varUInt64 = 0x0015,
  varString = 0x0100,    // 8-bit text
  varUString = 0x0102,   // Unicode text
};

class Variant {
 public:
  Variant() = default;  // empty (unassigned)

  static Variant Null();
  static Variant FromBoolean(bool v);
  static Variant FromShortInt(std::int8_t v);
  static Variant FromByte(std::uint8_t v);
  static Variant FromSmallint(std::int16_t v);
  static Variant FromWord(std::uint16_t v);
  static Variant FromInteger(std::int32_t v);
  static Variant FromLongWord(std::uint32_t v);
  static Variant FromInt64(std::int64_t v);
  static Variant FromUInt64(std::uint64_t v);
  static Variant FromSingle(float v);
  static Variant FromDouble(double v);
  // Currency is held exactly in ten-thousandths; the value is rounded to four decimals.
  static Variant FromCurrency(double v);
  static Variant FromCurrencyUnits(std::int64_t tenThousandths);
  // An exact decimal from its text: optional sign, digits, optional "." and digits
  // (a "," is accepted as decimal separator too). Throws std::invalid_argument for
  // anything else. Held normalized: no leading zeros, no trailing fraction zeros.
  static Variant FromDecimal(const std::string& text);
  // A date-time as days since 1899-12-30 (fraction = time of day), local time.
  static Variant FromDate(double dateTime);
  // Text in UTF-8. kind is varOleStr (default, as database text fields deliver it),
  // varString or varUString.
  static Variant FromText(std::string text, TVarType kind = varOleStr);

  TVarType VarType() const { return type_; }
  bool IsEmpty() const { return type_ == varEmpty; }
  bool IsNull() const { return type_ == varNull; }
  bool IsNullOrEmpty() const { return type_ == varEmpty || type_ == varNull; }
  bool IsIntegerType() const;  // any integer width
  bool IsFloatType() const;    // single, double, currency
  bool IsTextType() const;     // varOleStr, varString, varUString

  bool AsBoolean() const;        // Boolean value; numbers: not zero; otherwise false
  std::int64_t AsInt64() const;  // integers; floats truncated; otherwise 0
  std::uint64_t AsUInt64() const;
  double AsDouble() const;       // any number, decimal, date; otherwise 0
  double AsDate() const { return AsDouble(); }
  // Text of a text variant, digits of a decimal; empty for every other type.
  const std::string& AsText() const { return text_; }
  std::int64_t CurrencyUnits() const;  // currency in ten-thousandths

  friend bool operator==(const Variant& a, const Variant& b);

 private:
  TVarType type_ = varEmpty;
  std::int64_t int_ = 0;    // signed integers, Boolean (0/1), currency units
  std::uint64_t uint_ = 0;  // unsigned integers
  double real_ = 0;         // single, double, date
  std::string text_;        // texts and decimals
};

// A typed list of variants (the row values of a business object).
using TVariantList = std::vector<Variant>;

// Text of a variant for the export formats:
// - empty and Null: empty text;
// - integers of every width: their decimal number;
// - single, double, currency, decimal: with Decimals other than 0 formatted like
//   "%<Width>.<Decimals>f", with Decimals 0 the shortest text (15 significant digits
//   for floating point, the exact digits of a decimal); "." is the decimal separator;
// - date: 0 gives the empty text, otherwise "yyyy-mm-ddThh:nn:ssZ" of the local value;
// - Boolean: "1"/"0" with BoolAsNumber, else "TRUE"/"FALSE";
// - varOleStr and varString texts of 8 or 10 characters that look like a date
//   ("/" at the 3rd and 6th or the 5th and 8th character, "-" at the 3rd and 7th)
//   are read with the short date format mm/dd/yyyy and rewritten as
//   "yyyy-mm-ddThh:nn:ss"; when that fails the text stays as it is;
// - Unicode text: as it is; any other type: "(variant)".
std::string VariantToString(const Variant& V, bool BoolAsNumber = false, int Width = 0,
                            int Decimals = 0);

// True for a text that VariantToString tries to read as a date: 8 or 10 characters with "/" at
// the 3rd and 6th or the 5th and 8th character, or "-" at the 3rd and 7th.
bool LooksLikeDate(std::string_view s);

// Sets V from a text for a variant type code (never throws):
// 16-bit, 32-bit, 8-bit codes: 32-bit integer (0 when not a whole number);
// varDouble: floating point ("." or ","), 0 when not a number; varDate: 0, or the
// ISO 8601 date/time of the text; texts: the text (Unicode); varBoolean: first
// character 1, T or Y; varInt64/varUInt64: 64-bit integer (0 when not one);
// varUnknown: type detection; any other code: Null.
void StringToVariant(const std::string& AText, TVarType AVarType, Variant& V);
Variant StringToVariant(const std::string& AText, TVarType AVarType);

// The variant type StringToVariantByFieldType converts to for a field type
// (varNull for the types whose value stays Null, varUnknown where it detects).
TVarType FieldTypeVarType(TFieldType FieldType);
void StringToVariantByFieldType(const std::string& AText, TFieldType FieldType, Variant& V);
Variant StringToVariantByFieldType(const std::string& AText, TFieldType FieldType);

// Default when V is Null, otherwise the Boolean reading of its text.
bool VarToBoolDef(const Variant& V, bool Default);

}  // namespace norvo
