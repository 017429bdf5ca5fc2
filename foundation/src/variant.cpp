/*
 * Converts between text and Variant, a tagged value whose type_ code selects which field holds the
 * data: int_ for signed integers, booleans and currency units, uint_ for unsigned integers, real_
 * for floats and dates, and text_ for decimals and strings. Each factory other than Null sets one
 * of these fields, and the As* readers switch on type_ to convert from it. StringToVariant parses
 * text into a requested kind and falls back to a zero value when parsing fails; for varUnknown,
 * DetectVariant picks the kind from the text's shape. VariantToString goes the other way, with
 * fixed-decimal or shortest-float formatting and date rewriting for some strings.
 */
#include "foundation/variant.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <stdexcept>

#include "foundation/date_time.h"
#include "foundation/log_routines.h"
#include "foundation/string_utils.h"

namespace norvo {

namespace {

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A whole number: leading blanks, an optional sign, digits, nothing after them.
bool TryParseInt64(const std::string& s, std::int64_t& out) {
  // Blanks are skipped only before the sign, so a blank after the digits makes the parse fail. An
  // empty text or a lone sign is refused.
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i >= s.size()) return false;
  std::uint64_t magnitude = 0;
  // The magnitude may be one larger on the negative side so that -9223372036854775808 parses.
  // Negating it in unsigned arithmetic at the end wraps to exactly the int64 minimum.
  const std::uint64_t limit = negative ? static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1
                                       : static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  for (; i < s.size(); ++i) {
    if (!IsDigit(s[i])) return false;
    const unsigned digit = static_cast<unsigned>(s[i] - '0');
    // The overflow test runs before multiplying. With the positive limit 9223372036854775807 and
    // digit 8, (limit - 8) / 10 is 922337203685477579, so a magnitude of 922337203685477580 is
    // rejected instead of becoming 9223372036854775808.
    if (magnitude > (limit - digit) / 10) return false;
    magnitude = magnitude * 10 + digit;
  }
  out = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
  return true;
}

// Reuses the 64-bit parser and then range-checks the result, so "2147483648" fails here while
// still parsing as an Int64.
bool TryParseInt32(const std::string& s, std::int32_t& out) {
  std::int64_t v = 0;
  if (!TryParseInt64(s, v)) return false;
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) return false;
  out = static_cast<std::int32_t>(v);
  return true;
}

// A floating-point number: blanks around it allowed, sign, digits with one decimal
// separator, optional exponent. Infinity and NaN texts, and numbers beyond the range of a
// double, are refused. The machine's locale plays no part.
bool TryParseFloat(const std::string& s, bool acceptComma, double& out) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  if (b == e) return false;
  // t is rebuilt in from_chars syntax: '-' is kept, '+' is dropped, a comma (when acceptComma is
  // set) becomes '.', and the exponent marker is lowered to 'e'.
  std::string t;
  t.reserve(e - b);
  std::size_t i = b;
  if (s[i] == '+' || s[i] == '-') {
    if (s[i] == '-') t += '-';  // from_chars takes no "+"
    ++i;
  }
  bool digits = false, separator = false;
  // Digits and at most one separator are taken in any order, so ".5" and "5." are both accepted. A
  // second separator fails the parse.
  for (; i < e && (IsDigit(s[i]) || s[i] == '.' || (acceptComma && s[i] == ',')); ++i) {
    if (IsDigit(s[i])) {
      digits = true;
      t += s[i];
    } else {
      if (separator) return false;
      separator = true;
      t += '.';
    }
  }
  // A text with a separator but no digit, such as ".", is refused here.
  if (!digits) return false;
  if (i < e && (s[i] == 'e' || s[i] == 'E')) {
    t += 'e';
    ++i;
    if (i < e && (s[i] == '+' || s[i] == '-')) t += s[i++];
    bool expDigits = false;
    for (; i < e && IsDigit(s[i]); ++i) {
      expDigits = true;
      t += s[i];
    }
    // An 'e' without exponent digits, as in "1e" or "1e+", is refused.
    if (!expDigits) return false;
  }
  if (i != e) return false;
  double v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // Out-of-range results are rejected by from_chars' error code, and the finiteness test guards
  // this a second time. end must reach the end of t, so no character is left unread.
  if (ec != std::errc() || end != t.data() + t.size() || !std::isfinite(v)) return false;
  out = v;
  return true;
}

int CurrentYear() {
  int y, m, d;
  DecodeDate(Now(), y, m, d);
  return y;
}

// Reads a date with the short date format mm/dd/yyyy (separator "/"). A first
// number of more than two digits is read as the year (yyyy/mm/dd). Two-digit years
// fall in the 100-year window that ends 50 years after the current year.
bool TryReadShortDate(const std::string& s, double& out, std::string& error) {
  // Up to three numbers are kept with their digit counts. The counts decide both the field order
  // and whether the year is windowed.
  int numbers[3] = {0, 0, 0};
  std::size_t lengths[3] = {0, 0, 0};
  std::size_t i = 0;
  int count = 0;
  while (count < 3) {
    while (i < s.size() && s[i] == ' ') ++i;
    const std::size_t start = i;
    long value = 0;
    while (i < s.size() && IsDigit(s[i]) && i - start < 6) value = value * 10 + (s[i++] - '0');
    if (i == start) break;
    numbers[count] = static_cast<int>(value);
    lengths[count] = i - start;
    ++count;
    while (i < s.size() && s[i] == ' ') ++i;
    if (count < 3) {
      if (i < s.size() && s[i] == '/') {
        ++i;
      } else {
        break;
      }
    }
  }
  // Exactly three numbers are required, with nothing after the last one; trailing blanks were
  // consumed above.
  if (count != 3 || i != s.size()) {
    error = "'" + s + "' is not a valid date";
    return false;
  }
  int y, m, d;
  std::size_t yearLength;
  // A first number longer than two digits means year first. Otherwise the order is month/day/year,
  // so "1/2/3" is month 1, day 2, year 3.
  if (lengths[0] > 2) {
    y = numbers[0], m = numbers[1], d = numbers[2], yearLength = lengths[0];
  } else {
    m = numbers[0], d = numbers[1], y = numbers[2], yearLength = lengths[2];
  }
  // Window example: if CurrentYear() returns 2040, centuryBase is 1990. Year 30 becomes 1930,
  // which is below 1990, so it becomes 2030, while 95 stays 1995. A three- or four-digit year is
  // used as written.
  if (yearLength <= 2) {
    const int centuryBase = CurrentYear() - 50;
    y += centuryBase / 100 * 100;
    if (y < centuryBase) y += 100;
  }
  // Month and day are range-checked only here, after windowing, so the leap-year test sees the
  // final year.
  if (!IsValidDate(y, m, d)) {
    error = "'" + s + "' is not a valid date";
    return false;
  }
  out = EncodeDate(y, m, d);
  return true;
}

// ISO 8601 date with an optional time: yyyy-mm-dd[(T| )hh:nn[:ss[.fff]]][Z|+hh:mm|-hh:mm].
// A zone suffix is accepted and ignored: the value is taken as local time.
bool TryReadXmlDateTime(const std::string& s, double& out) {
  // Reads exactly len digits at pos. It fails when the text is too short or any character is not a
  // digit, which keeps the fixed-offset reads below in range.
  auto number = [&](std::size_t pos, std::size_t len, int& value) {
    if (pos + len > s.size()) return false;
    value = 0;
    for (std::size_t k = pos; k < pos + len; ++k) {
      if (!IsDigit(s[k])) return false;
      value = value * 10 + (s[k] - '0');
    }
    return true;
  };
  int y, m, d;
  if (!number(0, 4, y) || s.size() < 10 || s[4] != '-' || !number(5, 2, m) || s[7] != '-' || !number(8, 2, d))
    return false;
  if (!IsValidDate(y, m, d)) return false;
  double value = EncodeDate(y, m, d);
  std::size_t i = 10;
  // The time part is optional; a date alone means midnight.
  if (i < s.size() && (s[i] == 'T' || s[i] == 't' || s[i] == ' ')) {
    int h, mi, sec = 0;
    double fraction = 0;
    // Hours and minutes are required once a separator is present. Seconds and a fraction are
    // optional.
    if (!number(i + 1, 2, h) || i + 3 >= s.size() || s[i + 3] != ':' || !number(i + 4, 2, mi)) return false;
    i += 6;
    if (i < s.size() && s[i] == ':') {
      if (!number(i + 1, 2, sec)) return false;
      i += 3;
      if (i < s.size() && s[i] == '.') {
        double scale = 0.1;
        ++i;
        if (i >= s.size() || !IsDigit(s[i])) return false;
        // Each fraction digit adds the digit times a scale that shrinks tenfold, so ".25" adds 0.2
        // + 0.05.
        for (; i < s.size() && IsDigit(s[i]); ++i, scale /= 10) fraction += (s[i] - '0') * scale;
      }
    }
    // Hour 24 is allowed only as exactly 24:00:00. No lower bound is needed because number()
    // yields only non-negative values.
    if (h > 24 || mi > 59 || sec > 59 || (h == 24 && (mi || sec || fraction > 0))) return false;
    // The time is added as a fraction of a day: 12:00 adds 43200 / 86400 = 0.5.
    value += (h * 3600.0 + mi * 60.0 + sec + fraction) / 86400.0;
  }
  if (i < s.size()) {
    int zh, zm;
    // A zone, if present, must end the text. Its hours and minutes are parsed only to check the
    // form and never shift value.
    if ((s[i] == 'Z' || s[i] == 'z') && i + 1 == s.size()) {
      ++i;
    } else if ((s[i] == '+' || s[i] == '-') && number(i + 1, 2, zh) && i + 3 < s.size() && s[i + 3] == ':' &&
               number(i + 4, 2, zm) && i + 6 == s.size()) {
      i = s.size();
    } else {
      return false;
    }
  }
  out = value;
  return true;
}

// Formats a floating-point value as its shortest text with up to 15 significant
// digits: plain notation from 0.00001 up to 15 integer digits, otherwise
// d.dddE[-]x.
std::string ShortestFloatText(double v) {
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v < 0 ? "-INF" : "INF";
  if (v == 0) return "0";
  char buf[64];
  // Precision 14 in scientific form gives 15 significant digits: one before the point and fourteen
  // after.
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 14);
  std::string text(buf, res.ptr);  // d.dddddddddddddde[+-]xx
  const bool negative = text[0] == '-';
  if (negative) text.erase(0, 1);
  const std::size_t ePos = text.find('e');
  int exponent = std::atoi(text.c_str() + ePos + 1);
  // Worked example: 123.45 gives "1.23450000000000e+02". The digits "123450000000000" trim to
  // "12345" with exponent 2, and the plain branch below yields three integer digits, "123.45".
  std::string digits = text.substr(0, 1) + text.substr(2, ePos - 2);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string out;
  // An exponent of 15 or more (16 or more integer digits), or below -5, uses E notation: 1e20
  // becomes "1E20" and 0.000001 becomes "1E-6".
  if (exponent >= 15 || exponent < -5) {
    out = digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += "E" + std::to_string(exponent);
  } else if (exponent < 0) {
    // 0.00012 has exponent -4, so three zeros follow "0." before "12".
    out = "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  } else {
    const std::size_t intDigits = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= intDigits) {
      // All kept digits are integer digits, and zeros pad up to the exponent: 1200 has digits "12"
      // and exponent 3, giving "1200".
      out = digits + std::string(intDigits - digits.size(), '0');
    } else {
      out = digits.substr(0, intDigits) + "." + digits.substr(intDigits);
    }
  }
  return negative ? "-" + out : out;
}

// Right-aligns text in width characters with leading blanks. A width of zero or less, or one
// smaller than the text, leaves the text as is.
std::string PadLeft(std::string text, int width) {
  if (width > 0 && text.size() < static_cast<std::size_t>(width))
    text.insert(0, static_cast<std::size_t>(width) - text.size(), ' ');
  return text;
}

// Clamps decimals and width before formatting, so an oversized request cannot produce a huge
// string.
std::string FixedFloatText(double v, int width, int decimals) {
  if (decimals > 100) decimals = 100;
  if (width > 1000) width = 1000;
  return PadLeft(FloatToStrF(v, decimals), width);
}

// Rounds a normalized decimal text half away from zero to a number of decimals
// and writes exactly that many.
std::string FixedDecimalText(const std::string& normalized, int width, int decimals) {
  // Works on the decimal text digit by digit, so no binary rounding error enters. Only the first
  // dropped digit decides whether to round up.
  if (decimals > 100) decimals = 100;
  bool negative = !normalized.empty() && normalized[0] == '-';
  std::string body = negative ? normalized.substr(1) : normalized;
  const std::size_t dot = body.find('.');
  std::string intPart = dot == std::string::npos ? body : body.substr(0, dot);
  std::string fracPart = dot == std::string::npos ? std::string() : body.substr(dot + 1);
  const std::size_t keep = static_cast<std::size_t>(decimals);
  bool roundUp = fracPart.size() > keep && fracPart[keep] >= '5';
  // Pads with zeros when the text has fewer decimals than requested, so "1.5" at three decimals
  // becomes "1.500".
  fracPart.resize(keep, '0');
  std::string digits = intPart + fracPart;
  // The carry moves left from the last kept digit. "1.995" at two decimals keeps "199"; both 9s
  // become 0 and the 1 becomes 2, giving "2.00". "9.99" at one decimal turns every digit to 0, so
  // a leading 1 is inserted, giving "10.0".
  if (roundUp) {
    std::size_t k = digits.size();
    while (k > 0) {
      --k;
      if (digits[k] == '9') {
        digits[k] = '0';
      } else {
        ++digits[k];
        break;
      }
      if (k == 0) {
        digits.insert(0, 1, '1');
        break;
      }
    }
  }
  std::string out = digits.substr(0, digits.size() - keep);
  if (keep > 0) out += "." + digits.substr(digits.size() - keep);
  // A value that rounds to zero, such as "-0.001" at two decimals, is written without a minus
  // sign.
  bool allZero = true;
  for (char c : digits) allZero = allZero && c == '0';
  if (negative && !allZero) out.insert(0, 1, '-');
  return PadLeft(out, width);
}

}  // namespace

// A cheap shape test run before the full date parse. It checks for length 8 or 10 with separators
// where mm/dd/yy(yy) or yyyy/mm/dd would put them, or dashes at positions 2 and 6.
bool LooksLikeDate(std::string_view s) {
  if (s.size() != 8 && s.size() != 10) return false;
  return (s[2] == '/' && s[5] == '/') || (s[4] == '/' && s[7] == '/') || (s[2] == '-' && s[6] == '-');
}

Variant Variant::Null() {
  Variant v;
  v.type_ = varNull;
  return v;
}

Variant Variant::FromBoolean(bool b) {
  Variant v;
  v.type_ = varBoolean;
  v.int_ = b ? 1 : 0;
  return v;
}

#define NORVO_SIGNED_FACTORY(name, ctype, code) \
  Variant Variant::name(ctype x) {              \
    Variant v;                                  \
    v.type_ = code;                             \
    v.int_ = x;                                 \
    return v;                                   \
  }
#define NORVO_UNSIGNED_FACTORY(name, ctype, code) \
  Variant Variant::name(ctype x) {                \
    Variant v;                                    \
    v.type_ = code;                               \
    v.uint_ = x;                                  \
    return v;                                     \
  }
NORVO_SIGNED_FACTORY(FromShortInt, std::int8_t, varShortInt)
NORVO_SIGNED_FACTORY(FromSmallint, std::int16_t, varSmallint)
NORVO_SIGNED_FACTORY(FromInteger, std::int32_t, varInteger)
NORVO_SIGNED_FACTORY(FromInt64, std::int64_t, varInt64)
NORVO_UNSIGNED_FACTORY(FromByte, std::uint8_t, varByte)
NORVO_UNSIGNED_FACTORY(FromWord, std::uint16_t, varWord)
NORVO_UNSIGNED_FACTORY(FromLongWord, std::uint32_t, varLongWord)
NORVO_UNSIGNED_FACTORY(FromUInt64, std::uint64_t, varUInt64)
#undef NORVO_SIGNED_FACTORY
#undef NORVO_UNSIGNED_FACTORY

Variant Variant::FromSingle(float x) {
  Variant v;
  v.type_ = varSingle;
  v.real_ = x;
  return v;
}

Variant Variant::FromDouble(double x) {
  Variant v;
  v.type_ = varDouble;
  v.real_ = x;
  return v;
}

// Currency is held as an integer count of ten-thousandths. llround rounds half away from zero, so
// 1.23456 becomes 12346 units.
Variant Variant::FromCurrency(double x) { return FromCurrencyUnits(std::llround(x * 10000.0)); }

Variant Variant::FromCurrencyUnits(std::int64_t units) {
  Variant v;
  v.type_ = varCurrency;
  v.int_ = units;
  return v;
}

// Builds a normalized decimal text from an optional sign, digits and at most one '.' or ','
// separator. It throws invalid_argument on any other character (blanks included), on a second
// separator, or when there is no digit at all, which includes empty text.
Variant Variant::FromDecimal(const std::string& text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::string intPart, fracPart;
  bool separator = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (IsDigit(c)) {
      (separator ? fracPart : intPart) += c;
    } else if ((c == '.' || c == ',') && !separator) {
      separator = true;
    } else {
      throw std::invalid_argument("not a decimal number: " + text);
    }
  }
  if (intPart.empty() && fracPart.empty()) throw std::invalid_argument("not a decimal number: " + text);
  // Leading zeros are removed but one digit is always kept, and an empty integer part becomes "0".
  // So "+007.50" normalizes to "7.5" and ".5" to "0.5".
  std::size_t lead = 0;
  while (lead + 1 < intPart.size() && intPart[lead] == '0') ++lead;
  intPart.erase(0, lead);
  if (intPart.empty()) intPart = "0";
  while (!fracPart.empty() && fracPart.back() == '0') fracPart.pop_back();
  Variant v;
  v.type_ = varDecimal;
  v.text_ = intPart;
  if (!fracPart.empty()) v.text_ += "." + fracPart;
  // A negative zero such as "-0.00" normalizes to "0" without a sign, so equal decimals compare
  // equal as text.
  if (negative && v.text_ != "0") v.text_.insert(0, 1, '-');
  return v;
}

Variant Variant::FromDate(double dateTime) {
  Variant v;
  v.type_ = varDate;
  v.real_ = dateTime;
  return v;
}

Variant Variant::FromText(std::string text, TVarType kind) {
  Variant v;
  // Only varString and varUString are kept as given. Any other kind, including non-text kinds, is
  // stored as varOleStr.
  v.type_ = (kind == varString || kind == varUString) ? kind : varOleStr;
  v.text_ = std::move(text);
  return v;
}

bool Variant::IsIntegerType() const {
  switch (type_) {
    case varShortInt: case varByte: case varSmallint: case varWord:
    case varInteger: case varLongWord: case varInt64: case varUInt64:
      return true;
    default:
      return false;
  }
}

bool Variant::IsFloatType() const { return type_ == varSingle || type_ == varDouble || type_ == varCurrency; }

bool Variant::IsTextType() const { return type_ == varOleStr || type_ == varString || type_ == varUString; }

// Numeric kinds are true when nonzero after conversion to double. Text, null and every other kind
// read as false.
bool Variant::AsBoolean() const {
  if (type_ == varBoolean) return int_ != 0;
  if (IsIntegerType() || IsFloatType() || type_ == varDecimal || type_ == varDate) return AsDouble() != 0;
  return false;
}

std::int64_t Variant::AsInt64() const {
  switch (type_) {
    case varShortInt: case varSmallint: case varInteger: case varInt64: case varBoolean:
      return int_;
    case varByte: case varWord: case varLongWord: case varUInt64:
      return static_cast<std::int64_t>(uint_);
    case varSingle: case varDouble: case varDate: case varCurrency: case varDecimal: {
      const double d = std::trunc(AsDouble());
      // The bounds are plus and minus 2^63. A truncated value outside them, and NaN (which fails
      // both comparisons), read as 0 rather than going through an undefined conversion.
      if (!(d >= -9.2233720368547758e18 && d < 9.2233720368547758e18)) return 0;
      return static_cast<std::int64_t>(d);
    }
    default:
      return 0;
  }
}

std::uint64_t Variant::AsUInt64() const {
  switch (type_) {
    case varByte: case varWord: case varLongWord: case varUInt64:
      return uint_;
    default:
      // Signed kinds are converted bit for bit, so -1 becomes 18446744073709551615.
      return static_cast<std::uint64_t>(AsInt64());
  }
}

double Variant::AsDouble() const {
  switch (type_) {
    case varShortInt: case varSmallint: case varInteger: case varInt64: case varBoolean:
      return static_cast<double>(int_);
    case varByte: case varWord: case varLongWord: case varUInt64:
      return static_cast<double>(uint_);
    case varSingle: case varDouble: case varDate:
      return real_;
    case varCurrency:
      return static_cast<double>(int_) / 10000.0;
    case varDecimal: {
      double d = 0;  // the text is normalized: [-]digits[.digits]
      // A failed parse leaves d at 0. The normalized text never carries '+', which from_chars
      // would reject.
      std::from_chars(text_.data(), text_.data() + text_.size(), d);
      return d;
    }
    default:
      return 0;
  }
}

std::int64_t Variant::CurrencyUnits() const {
  if (type_ == varCurrency) return int_;
  // Other kinds are scaled to ten-thousandths and rounded the same way as FromCurrency.
  return std::llround(AsDouble() * 10000.0);
}

// Equality is strict: the type codes must match, so Integer 1 and Int64 1 differ. Every storage
// field is compared, and two NaN reals count as equal.
bool operator==(const Variant& a, const Variant& b) {
  return a.type_ == b.type_ && a.int_ == b.int_ && a.uint_ == b.uint_ &&
         (a.real_ == b.real_ || (std::isnan(a.real_) && std::isnan(b.real_))) && a.text_ == b.text_;
}

// With Decimals > 0, floats, currency and decimals are written in fixed notation padded to Width.
// Otherwise floats use the shortest form, and currency and decimals use their normalized text.
std::string VariantToString(const Variant& V, bool BoolAsNumber, int Width, int Decimals) {
  switch (V.VarType()) {
    case varEmpty:
    case varNull:
      return std::string();
    case varShortInt: case varSmallint: case varInteger: case varInt64:
      return std::to_string(V.AsInt64());
    case varByte: case varWord: case varLongWord: case varUInt64:
      return std::to_string(V.AsUInt64());
    case varSingle:
    case varDouble:
      if (Decimals > 0) return FixedFloatText(V.AsDouble(), Width, Decimals);
      return ShortestFloatText(V.VarType() == varSingle ? static_cast<double>(static_cast<float>(V.AsDouble()))
                                                         : V.AsDouble());
    case varCurrency: {
      // Currency units are first written exactly, with four decimals taken from the unsigned
      // magnitude, which also covers the int64 minimum. The result is then normalized: -12500
      // units give "-1.2500", which normalizes to "-1.25".
      const std::string exact = [&] {
        std::int64_t units = V.CurrencyUnits();
        const bool negative = units < 0;
        const std::uint64_t mag = negative ? 0 - static_cast<std::uint64_t>(units) : static_cast<std::uint64_t>(units);
        std::string t = std::to_string(mag / 10000);
        char frac[8];
        std::snprintf(frac, sizeof frac, "%04u", static_cast<unsigned>(mag % 10000));
        t += std::string(".") + frac;
        return negative ? "-" + t : t;
      }();
      const std::string normalized = Variant::FromDecimal(exact).AsText();
      if (Decimals > 0) return FixedDecimalText(normalized, Width, Decimals);
      return normalized;
    }
    case varDecimal:
      if (Decimals > 0) return FixedDecimalText(V.AsText(), Width, Decimals);
      return V.AsText();
    case varDate: {
      const double dt = V.AsDouble();
      // A zero date reads as no date and formats as empty.
      if (dt == 0) return std::string();
      int y, mo, d, h, mi, s, ms;
      DecodeDateTime(dt, y, mo, d, h, mi, s, ms);
      char buf[64];
      // Always the ISO form with a Z suffix; milliseconds are dropped.
      std::snprintf(buf, sizeof buf, "%.4d-%.2d-%.2dT%.2d:%.2d:%.2dZ", y, mo, d, h, mi, s);
      return buf;
    }
    case varBoolean:
      if (BoolAsNumber) return V.AsBoolean() ? "1" : "0";
      return V.AsBoolean() ? "TRUE" : "FALSE";
    case varOleStr:
    case varString: {
      const std::string& text = V.AsText();
      // Only varOleStr and varString texts shaped like a short date are rewritten as an ISO date
      // at midnight, and a failed parse returns the text unchanged. varUString text is never
      // rewritten.
      if (!LooksLikeDate(text)) return text;
      LogDbg("Attempting to convert \"" + text + "\" to date...");
      double date = 0;
      std::string error;
      if (!TryReadShortDate(text, date, error)) {
        LogDbg("attempt failed! " + error);
        return text;
      }
      int y, mo, d;
      DecodeDate(date, y, mo, d);
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.4d-%.2d-%.2dT00:00:00", y, mo, d);
      return buf;
    }
    case varUString:
      return V.AsText();
    default:
      return "(variant)";
  }
}

namespace {

// Picks a kind from the text's shape, trying in turn null, TRUE/FALSE (upper case only), whole
// numbers, floats, ISO dates and finally text. Each test runs only when all earlier ones failed.
Variant DetectVariant(const std::string& text) {
  if (text.empty()) return Variant::Null();
  if (text.size() == 4) {
    std::string upper;
    for (char c : text) upper += UpperAscii(c);
    if (upper == "NULL") return Variant::Null();
  }
  if (text == "TRUE") return Variant::FromBoolean(true);
  if (text == "FALSE") return Variant::FromBoolean(false);
  std::int64_t i64 = 0;
  const bool whole = TryParseInt64(text, i64);
  // A number with leading zeros (and "0" itself) is a code, not a quantity.
  if (text[0] == '0' && whole) return Variant::FromText(text, varUString);
  std::int32_t i32 = 0;
  // Whole numbers become Integer when they fit and fall back to Int64 otherwise.
  if (TryParseInt32(text, i32)) return Variant::FromInteger(i32);
  if (whole) return Variant::FromInt64(i64);
  double d = 0;
  // Only '.' is a separator here, so "1,5" stays text.
  if (TryParseFloat(text, false, d)) return Variant::FromDouble(d);
  // A date's dashes make the float parse fail, which is why dates are tried after numbers.
  if (text.size() >= 10 && text[4] == '-' && text[7] == '-') {
    std::int32_t year = 0;
    double date = 0;
    if (TryParseInt32(text.substr(0, 4), year) && TryReadXmlDateTime(text, date)) return Variant::FromDate(date);
  }
  return Variant::FromText(text, varUString);
}

}  // namespace

// Converts text to the requested kind; an unparsable text yields zero or false of the target kind
// rather than an error. Several kinds collapse: all small integer kinds become Integer, Int64 and
// UInt64 both become Int64, all text kinds become UString, and unlisted kinds become Null.
void StringToVariant(const std::string& AText, TVarType AVarType, Variant& V) {
  switch (AVarType) {
    case varSmallint: case varInteger: case varShortInt: case varByte: case varWord: {
      std::int32_t i = 0;
      if (!TryParseInt32(AText, i)) i = 0;
      V = Variant::FromInteger(i);
      return;
    }
    case varDouble: {
      double d = 0;
      // Doubles accept a comma as the separator here, unlike detection.
      if (!TryParseFloat(AText, true, d)) d = 0;
      V = Variant::FromDouble(d);
      return;
    }
    case varDate: {
      double date = 0;
      // Empty text and "0" mean no date (0) without attempting a parse. Only the ISO form is read,
      // not the short date.
      if (!AText.empty() && AText != "0" && !TryReadXmlDateTime(AText, date)) date = 0;
      V = Variant::FromDate(date);
      return;
    }
    case varOleStr: case varString: case varUString:
      V = Variant::FromText(AText, varUString);
      return;
    case varBoolean: {
      const char first = AText.empty() ? '\0' : UpperAscii(AText[0]);
      // Only the first character decides, case-insensitively: "yes", "True" and "1" are true,
      // while "-1" is false.
      V = Variant::FromBoolean(first == '1' || first == 'T' || first == 'Y');
      return;
    }
    case varInt64: case varUInt64: {
      std::int64_t i = 0;
      if (!TryParseInt64(AText, i)) i = 0;
      V = Variant::FromInt64(i);
      return;
    }
    case varUnknown:
      V = DetectVariant(AText);
      return;
    default:
      V = Variant::Null();
      return;
  }
}

Variant StringToVariant(const std::string& AText, TVarType AVarType) {
  Variant v;
  StringToVariant(AText, AVarType, v);
  return v;
}

// Maps a field type to the kind used for text conversion. ftInterface maps to varUnknown, which
// makes StringToVariant detect the kind; unlisted types map to varNull, which yields a Null value.
TVarType FieldTypeVarType(TFieldType FieldType) {
  switch (FieldType) {
    case ftUnknown: case ftString: case ftBytes: case ftVarBytes: case ftBlob: case ftMemo:
    case ftGraphic: case ftFmtMemo: case ftParadoxOle: case ftDBaseOle: case ftTypedBinary:
    case ftFixedChar: case ftWideString: case ftOraBlob: case ftOraClob: case ftGuid:
    case ftTimeStamp: case ftFMTBcd: case ftFixedWideChar: case ftWideMemo: case ftOraTimeStamp:
    case ftOraInterval: case ftTimeStampOffset:
      return varUString;
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: case ftShortint: case ftByte:
      return varInteger;
    case ftFloat: case ftExtended:
      return varDouble;
    case ftDate: case ftTime: case ftDateTime:
      return varDate;
    case ftBoolean:
      return varBoolean;
    case ftInterface:
      return varUnknown;
    default:
      return varNull;
  }
}

void StringToVariantByFieldType(const std::string& AText, TFieldType FieldType, Variant& V) {
  StringToVariant(AText, FieldTypeVarType(FieldType), V);
}

Variant StringToVariantByFieldType(const std::string& AText, TFieldType FieldType) {
  Variant v;
  StringToVariantByFieldType(AText, FieldType, v);
  return v;
}

// Null gives Default. Any other value goes through its text form first, so a Boolean reaches
// StrToBoolean as "TRUE" or "FALSE" and a Date as its ISO text.
bool VarToBoolDef(const Variant& V, bool Default) {
  if (V.IsNull()) return Default;
  return StrToBoolean(VariantToString(V));
}

}  // namespace norvo
