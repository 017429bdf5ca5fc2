#include "bo/field_export_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>

#include "foundation/field_types.h"
#include "foundation/variant.h"
#include "retailpro/norvo_connection.h"
#include "retailpro/oracle_sql_functions.h"

namespace norvo {

namespace {

std::string TrimBlanks(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  return s.substr(b, e - b);
}

// The exact decimal of a number value, for the two-decimal export text. Integers and decimals are
// taken digit for digit; a binary floating-point number by its shortest text of up to 15
// significant digits (what the database stored, not its binary approximation).
Variant ExactDecimal(const Variant& v) {
  if (v.VarType() == varDecimal) return v;
  if (v.IsIntegerType()) {
    if (v.VarType() == varUInt64) return Variant::FromDecimal(std::to_string(v.AsUInt64()));
    return Variant::FromDecimal(std::to_string(v.AsInt64()));
  }
  if (v.VarType() == varBoolean) return Variant::FromDecimal(v.AsBoolean() ? "1" : "0");
  if (v.IsTextType()) return Variant::FromDecimal(TrimBlanks(v.AsText()));
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", v.AsDouble());
  std::string text(buf);
  if (text.find_first_of("eE") != std::string::npos) {
    // Very large or very small: write it out in full (up to 309 integer digits) before reading it
    // as a decimal.
    text.assign(static_cast<std::size_t>(std::snprintf(nullptr, 0, "%.17f", v.AsDouble())) + 1, '\0');
    std::snprintf(text.data(), text.size(), "%.17f", v.AsDouble());
    text.pop_back();
  }
  return Variant::FromDecimal(text);
}

bool IsDecimalKind(TFieldType t) { return t == ftFloat || t == ftBCD || t == ftFMTBcd; }

bool IsIntegerKind(TFieldType t) {
  return t == ftSmallint || t == ftInteger || t == ftWord || t == ftAutoInc || t == ftShortint || t == ftByte ||
         t == ftLargeint;
}

bool IsDateKind(TFieldType t) {
  return t == ftDate || t == ftTime || t == ftDateTime || t == ftTimeStamp || t == ftOraTimeStamp;
}

// The types whose value the general conversion takes as text.
bool IsTextKind(TFieldType t) {
  return !IsDecimalKind(t) && !IsIntegerKind(t) && !IsDateKind(t) && t != ftBoolean && t != ftSingle &&
         t != ftExtended && t != ftCurrency;
}

// Integers below this print the same digits as an integer and as a binary floating-point number
// of 15 significant digits.
constexpr std::int64_t kExactIntegerLimit = 1000000000000000;

// The text being made, in a buffer on the stack; handed to the scratch text in one piece.
struct TTextOut {
  char Buf[64];
  char* W = Buf;

  void Put(char c) { *W++ = c; }
  void Put(const char* p, std::size_t n) {
    std::memcpy(W, p, n);
    W += n;
  }
  void TwoDigits(int v) {
    Put(static_cast<char>('0' + v / 10));
    Put(static_cast<char>('0' + v % 10));
  }
  void Integer(std::int64_t v) { W = std::to_chars(W, Buf + sizeof Buf, v).ptr; }
  void To(std::string& AText) const { AText.assign(Buf, static_cast<std::size_t>(W - Buf)); }
};

// Rounds the decimal text [ABegin, AEnd) ("-"? at most 40 digits ("." digits)?, no exponent)
// half away from zero to two decimals, the way the general conversion does: only the third
// decimal decides.
void TwoDecimals(TTextOut& AOut, const char* ABegin, const char* AEnd) {
  const bool negative = ABegin < AEnd && *ABegin == '-';
  if (negative) ++ABegin;
  const char* dot = ABegin;
  while (dot < AEnd && *dot != '.') ++dot;
  const char* frac = dot < AEnd ? dot + 1 : AEnd;
  const std::size_t fracLength = static_cast<std::size_t>(AEnd - frac);
  char digits[64];
  std::size_t n = 0;
  digits[n++] = '0';  // room for a carry out of the integer digits
  for (const char* p = ABegin; p < dot; ++p) digits[n++] = *p;
  digits[n++] = fracLength > 0 ? frac[0] : '0';
  digits[n++] = fracLength > 1 ? frac[1] : '0';
  if (fracLength > 2 && frac[2] >= '5') {
    for (std::size_t k = n; k-- > 0;) {
      if (digits[k] != '9') {
        ++digits[k];
        break;
      }
      digits[k] = '0';
    }
  }
  const std::size_t first = digits[0] == '0' ? 1 : 0;
  bool allZero = true;
  for (std::size_t k = first; k < n; ++k) allZero = allZero && digits[k] == '0';
  if (negative && !allZero) AOut.Put('-');
  AOut.Put(digits + first, n - 2 - first);
  AOut.Put('.');
  AOut.Put(digits + n - 2, 2);
}

// True for a plain decimal text: an optional "-", digits without a leading zero (or a single
// zero), and optionally "." and digits. AMaxIntegerDigits bounds the digits before the point.
bool PlainDecimal(std::string_view AText, std::size_t AMaxIntegerDigits, bool AFractionAllowed) {
  std::size_t i = 0;
  if (i < AText.size() && AText[i] == '-') ++i;
  const std::size_t first = i;
  while (i < AText.size() && AText[i] >= '0' && AText[i] <= '9') ++i;
  const std::size_t digits = i - first;
  if (digits == 0 || digits > AMaxIntegerDigits || (digits > 1 && AText[first] == '0')) return false;
  if (i == AText.size()) return true;
  if (!AFractionAllowed || AText[i] != '.' || i + 1 == AText.size()) return false;
  for (++i; i < AText.size(); ++i)
    if (AText[i] < '0' || AText[i] > '9') return false;
  return true;
}

// A number column: two decimals.
bool DirectDecimalText(TFieldType AType, const TDbValue& AValue, std::string& AText) {
  TTextOut out;
  switch (AValue.Type) {
    case TDbValue::Kind::Null:
      AText = "0.00";
      return true;
    case TDbValue::Kind::Integer:
      // a decimal column takes every digit; a float column's number has 15 significant digits
      if (AType == ftFloat && (AValue.Int <= -kExactIntegerLimit || AValue.Int >= kExactIntegerLimit)) return false;
      out.Integer(AValue.Int);
      out.Put(".00", 3);
      break;
    case TDbValue::Kind::Float: {
      if (!std::isfinite(AValue.Real)) return false;
      char buf[64];
      const auto r = std::to_chars(buf, buf + sizeof buf, AValue.Real, std::chars_format::general, 15);
      for (const char* p = buf; p < r.ptr; ++p)
        if (*p == 'e') return false;
      TwoDecimals(out, buf, r.ptr);
      break;
    }
    case TDbValue::Kind::Text:
      // the exact decimal as a driver hands it over in text (a float column's text is read as a
      // binary number first, which the general conversion does)
      if (AType == ftFloat || !PlainDecimal(AValue.Text, 40, true)) return false;
      TwoDecimals(out, AValue.Text.data(), AValue.Text.data() + AValue.Text.size());
      break;
  }
  out.To(AText);
  return true;
}

// A date column stored as "yyyy-mm-dd[ hh:nn:ss]" from 1900 on: "yyyy-mm-ddThh:nn:ssZ".
bool DirectDateText(const TDbValue& AValue, std::string& AText) {
  if (AValue.Type == TDbValue::Kind::Null) {
    AText.clear();
    return true;
  }
  if (AValue.Type != TDbValue::Kind::Text) return false;
  const auto d = ParseStoredDate(AValue.Text);
  if (!d || d->Year < 1900) return false;
  TTextOut out;
  out.TwoDigits(d->Year / 100);
  out.TwoDigits(d->Year % 100);
  out.Put('-');
  out.TwoDigits(d->Month);
  out.Put('-');
  out.TwoDigits(d->Day);
  out.Put('T');
  out.TwoDigits(d->Hour);
  out.Put(':');
  out.TwoDigits(d->Minute);
  out.Put(':');
  out.TwoDigits(d->Second);
  out.Put('Z');
  out.To(AText);
  return true;
}

}  // namespace

bool DirectFieldText(const TNorvoField& AField, std::string& AScratch, std::string_view& AText, bool& APlain) {
  const TFieldType type = AField.DataType();
  const TDbValue& value = AField.Raw();
  bool direct = false;
  APlain = true;
  if (IsDecimalKind(type)) {
    direct = DirectDecimalText(type, value, AScratch);
  } else if (IsDateKind(type)) {
    direct = DirectDateText(value, AScratch);
  } else if (IsIntegerKind(type) || IsTextKind(type)) {
    // integers as their digits, texts that do not look like dates as they are
    switch (value.Type) {
      case TDbValue::Kind::Null:
        AScratch.clear();
        direct = true;
        break;
      case TDbValue::Kind::Integer: {
        TTextOut out;
        out.Integer(value.Int);
        out.To(AScratch);
        direct = true;
        break;
      }
      case TDbValue::Kind::Text:
        if (IsTextKind(type)) {
          if (LooksLikeDate(value.Text)) return false;
          APlain = false;
        } else if (!PlainDecimal(value.Text, 18, false) || value.Text == "-0") {
          // an integer in text: its digits when they are plain
          return false;
        }
        AText = value.Text;
        return true;
      case TDbValue::Kind::Float:
        return false;
    }
  }
  if (direct) AText = AScratch;
  return direct;
}

std::string GeneralFieldText(const TNorvoField& AField) {
  const TFieldType type = AField.DataType();
  if (IsDecimalKind(type)) {
    if (AField.IsNull()) return "0.00";
    return TrimBlanks(VariantToString(ExactDecimal(AField.Value()), false, 12, 2));
  }
  return VariantToString(AField.Value(), false, 0, 0);
}

}  // namespace norvo
