// Conversions of user text: dates and times, whole and decimal numbers, variants.
// - a text read as a date and time gives one the system's own texts of it read back to (within
//   the second they keep); the ISO form likewise;
// - a whole number reads back from its decimal text; a decimal number from FloatToStr within its
//   15 significant digits;
// - a variant made from text gives its text back as Unicode text, and its number as a number;
// - formatting with a format taken from the input, and of every date the program can hold,
//   always ends.
#include <cmath>
#include <cstring>
#include <string>

#include "foundation/date_time.h"
#include "foundation/exception.h"
#include "foundation/field_types.h"
#include "foundation/string_utils.h"
#include "foundation/variant.h"
#include "fuzz_support.h"

using namespace norvo;
using norvo::fuzz::Check;
using norvo::fuzz::Shown;

namespace {

// The dates the program holds: 01/01/0001 to 12/31/9999.
constexpr TDateTime kFirstDate = -693593.0;
constexpr TDateTime kLastDate = 2958465.99999;

bool Holdable(TDateTime AValue) { return std::isfinite(AValue) && AValue >= kFirstDate && AValue <= kLastDate; }

void FuzzDates(const std::string& AText) {
  TDateTime value = 0;
  if (TryStrToDateTime(AText, value)) {
    Check(Holdable(value), "\"" + Shown(AText) + "\" reads as a date the program cannot hold");
    const std::string text = FormatDateTime("mm/dd/yyyy hh:nn:ss", value);
    TDateTime back = 0;
    Check(TryStrToDateTime(text, back), "\"" + text + "\" (from \"" + Shown(AText) + "\") does not read back");
    Check(std::fabs(back - value) < 1.0 / SecsPerDay,
          "\"" + text + "\" reads back to another second than \"" + Shown(AText) + "\"");
    (void)DateTimeToStr(value);
    int y, mo, d, h, mi, s, ms;
    DecodeDateTime(value, y, mo, d, h, mi, s, ms);
    Check(IsValidDate(y, mo, d) && h < 24 && mi < 60 && s < 60 && ms < 1000, "a read date decodes to no valid date");
  }
  if (TryISOStrToDateTime(AText, value)) {
    Check(Holdable(value), "\"" + Shown(AText) + "\" reads (ISO) as a date the program cannot hold");
    const std::string text = FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", value);
    TDateTime back = 0;
    Check(TryISOStrToDateTime(text, back) && std::fabs(back - value) < 1.0 / MSecsPerDay,
          "\"" + text + "\" (from \"" + Shown(AText) + "\") does not read back");
  }
  // The input as a format, on a fixed date and time.
  (void)FormatDateTime(AText.substr(0, 256), 45292.5123);
  // The input's first eight bytes as a value, when it is a date the program holds.
  if (AText.size() >= 8) {
    double raw;
    std::memcpy(&raw, AText.data(), sizeof raw);
    if (Holdable(raw)) {
      (void)FormatDateTime("dddddd c ampm zzz", raw);
      (void)DateTimeToStr(raw);
      (void)DayOfWeek(raw);
      (void)IncMinute(raw, 90);
      (void)LocalDateTimeToUnix(raw);
    }
  }
}

void FuzzNumbers(const std::string& AText) {
  int i = 0;
  if (TryStrToInt(AText, i)) {
    int back = 0;
    Check(TryStrToInt(std::to_string(i), back) && back == i, "whole number " + std::to_string(i) + " does not read back");
    std::int64_t wide = 0;
    Check(TryStrToInt64(AText, wide) && wide == i, "\"" + Shown(AText) + "\" reads as another 64-bit number");
  }
  std::int64_t l = 0;
  if (TryStrToInt64(AText, l)) {
    std::int64_t back = 0;
    Check(TryStrToInt64(std::to_string(l), back) && back == l, "64-bit number " + std::to_string(l) + " does not read back");
  }
  double d = 0;
  if (TryStrToFloat(AText, d) && std::isfinite(d)) {
    const std::string text = FloatToStr(d);
    double back = 0;
    Check(TryStrToFloat(text, back), "\"" + text + "\" (from \"" + Shown(AText) + "\") does not read back");
    Check(std::fabs(back - d) <= 1e-14 * std::fabs(d) + 1e-300,
          "\"" + text + "\" reads back to another number than \"" + Shown(AText) + "\"");
    for (int decimals : {0, 2, 6, 9}) (void)FloatToStrF(d, decimals);
  }
}

void FuzzVariants(const std::string& AText) {
  Check(VariantToString(StringToVariant(AText, varUString)) == AText, "Unicode text does not come back as it was");
  const TVarType types[] = {varSmallint, varInteger, varSingle, varDouble,  varCurrency, varDate,
                            varOleStr,   varBoolean, varUnknown, varDecimal, varShortInt, varByte,
                            varWord,     varLongWord, varInt64, varUInt64,  varString,   varError};
  for (const TVarType type : types) {
    const Variant v = StringToVariant(AText, type);
    for (int decimals : {0, 2}) (void)VariantToString(v, decimals == 0, 0, decimals);
    (void)VarToBoolDef(v, false);
  }
  // A plain whole number (sign and digits only) is the same number as a 64-bit variant.
  std::int64_t l = 0;
  const std::size_t digits = !AText.empty() && AText[0] == '-' ? 1 : 0;
  const bool plain =
      AText.size() > digits && AText.find_first_not_of("0123456789", digits) == std::string::npos;
  if (plain && TryStrToInt64(AText, l)) {
    Check(VariantToString(StringToVariant(AText, varInt64)) == std::to_string(l),
          "a 64-bit variant of \"" + Shown(AText) + "\" gives another number");
  }
  for (int ft = 0; ft <= 51; ++ft) {
    const Variant v = StringToVariantByFieldType(AText, static_cast<TFieldType>(ft));
    (void)VariantToString(v);
  }
  (void)LooksLikeDate(AText);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  const std::string text = norvo::fuzz::InputText(AData, ASize);
  FuzzDates(text);
  FuzzNumbers(text);
  FuzzVariants(text);
  return 0;
}
