/*
 * Implements the base REST business object, which holds the requested attribute names and values,
 * filters and sorts, and writes them out as XML, JSON or CSV. A caller passes spec strings to
 * SetAttributeList, SetFilterList and SetSortList, which split them with SplitDelimitedText into
 * FAttributes, FFilters and FSorts for subclasses to build queries from. Output is put together
 * from CollectionStartTag, RowStartTag, StartColumnTag, an escaped value, EndColumnTag, RowEndTag
 * and CollectionEndTag. Each of these chooses its text by FFormat, which the constructor and
 * FreeLists set to XML. JSON and XML escaping both go through AppendRewritten, which copies
 * unchanged runs in blocks.
 */
#include "retailpro/abstract_rest_bo.h"

#include <cstring>

#include "foundation/abstract_error.h"
#include "foundation/ansi_codepage.h"
#include "foundation/deserializer.h"
#include "foundation/log_routines.h"
#include "foundation/streams.h"
#include "foundation/string_utils.h"
#include "bo/filter_operators.h"
#include "retailpro/http_exceptions.h"
#include "retailpro/rpro_common.h"

namespace norvo {

namespace {

const char* const kTagInfo = " INFO    ";

// Writes only when a framework logger is installed; with none, the message is dropped without
// error.
void FrameworkLog(int level, const std::string& msg) {
  if (FrameworkLogger) FrameworkLogger->log(level, msg, kTagInfo, "");
}

// Appends the text with every character that ARewrite gives a replacement for replaced; the runs
// between them are appended whole.
template <class TRewrite>
void AppendRewritten(std::string& AOut, std::string_view AText, TRewrite ARewrite) {
  // run is where the pending unchanged text starts. Each replacement first flushes AText[run, i)
  // and then its substitute, so unchanged bytes are copied in blocks, not one at a time.
  std::size_t run = 0;
  char buf[8];
  for (std::size_t i = 0; i < AText.size(); ++i) {
    const char* replacement = ARewrite(AText[i], buf);
    if (replacement == nullptr) continue;
    AOut.append(AText.data() + run, i - run);
    AOut.append(replacement);
    run = i + 1;
  }
  // Flushes the tail after the last replacement; with no replacements this appends the whole text.
  // Example: a"b under JSON rules appends a, then \", then b.
  AOut.append(AText.data() + run, AText.size() - run);
}

// JSON string content: backslash, double quote and every control character escaped.
void AppendJsonEscaped(std::string& AOut, std::string_view AText) {
  AppendRewritten(AOut, AText, [](char ch, char* buf) -> const char* {
    // The cast to unsigned keeps bytes 0x80 and above from comparing as negative, so they pass
    // through unescaped and multi-byte UTF-8 stays intact.
    const unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\\': return "\\\\";
      case '"': return "\\\"";
      case '\b': return "\\b";
      case '\f': return "\\f";
      case '\n': return "\\n";
      case '\r': return "\\r";
      case '\t': return "\\t";
      default:
        if (c < 0x20 || c == 0x7F) {
          std::snprintf(buf, 8, "\\u%04X", c);
          return buf;
        }
        return nullptr;
    }
  });
}

// Reserves a little slack over the input; output that grows further simply reallocates.
std::string JsonEscape(const std::string& value) {
  std::string out;
  out.reserve(value.size() + 8);
  AppendJsonEscaped(out, value);
  return out;
}

// What XML needs of each byte: nullptr to keep it, else the text written in its place. A
// character XML does not allow (0x00-0x08, 0x0B, 0x0C, 0x0E-0x1F) becomes "?", as the code-page
// conversion writes a character it cannot hold; a carriage return is written as a reference,
// since a reader turns a literal one into a line feed. Attribute values also escape both quotes,
// and tab and line feed, which a reader would turn into blanks there.
struct TXmlEscapes {
  // Indexed by the unsigned byte value. Entries left null, which covers every byte from 0x20 up
  // except those set below, keep their byte as it is.
  const char* Text[256] = {};

  // The loop first marks every control character as "?", so tab, line feed and carriage return
  // must be set after it. Being constexpr, both tables are built at compile time.
  constexpr explicit TXmlEscapes(bool AAttribute) {
    for (int c = 0; c < 0x20; ++c) Text[c] = "?";
    // In element text, nullptr keeps tab and line feed literal, since only attribute values need
    // them as references.
    Text[static_cast<unsigned char>('\t')] = AAttribute ? "&#9;" : nullptr;
    Text[static_cast<unsigned char>('\n')] = AAttribute ? "&#10;" : nullptr;
    Text[static_cast<unsigned char>('\r')] = "&#13;";
    Text[static_cast<unsigned char>('&')] = "&amp;";
    Text[static_cast<unsigned char>('>')] = "&gt;";
    Text[static_cast<unsigned char>('<')] = "&lt;";
    if (AAttribute) {
      Text[static_cast<unsigned char>('\'')] = "&apos;";
      Text[static_cast<unsigned char>('"')] = "&quot;";
    }
  }
};

// One shared table for element text and one for attribute values, so no table is built per call.
constexpr TXmlEscapes kXmlTextEscapes(false);
constexpr TXmlEscapes kXmlAttributeEscapes(true);

// The scratch buffer is ignored because every table entry is a fixed literal.
void AppendXmlEscaped(std::string& AOut, std::string_view AText, const TXmlEscapes& AEscapes) {
  AppendRewritten(AOut, AText,
                  [&AEscapes](char c, char*) { return AEscapes.Text[static_cast<unsigned char>(c)]; });
}

// Element-text form, which AppendEscapedValue uses for XML values.
void AppendXmlEscaped(std::string& AOut, std::string_view AText) { AppendXmlEscaped(AOut, AText, kXmlTextEscapes); }

// XML attribute value between single quotes.
std::string XmlAttributeEscape(const std::string& value) {
  std::string out;
  out.reserve(value.size() + 8);
  AppendXmlEscaped(out, value, kXmlAttributeEscapes);
  return out;
}

}  // namespace

// Splits AText on ADelimiter. A field opened by AQuote keeps delimiters literally, and a doubled
// quote inside it stands for one quote. An empty AQuote turns quoting off. A trailing delimiter
// adds one empty field, adjacent delimiters give an empty field between them, and empty text gives
// no fields. Example with ',' and ": a,"b,""c""",d gives a, then b,"c", then d.
std::vector<std::string> SplitDelimitedText(const std::string& AText, char ADelimiter, const std::string& AQuote) {
  std::vector<std::string> out;
  const std::size_t n = AText.size();
  const std::size_t q = AQuote.size();
  // The q > 0 test is needed because comparing against an empty quote always matches, which would
  // treat every position as a quote.
  auto quoteAt = [&](std::size_t i) { return q > 0 && AText.compare(i, q, AQuote) == 0; };
  std::size_t i = 0;
  while (i < n) {
    std::string field;
    if (quoteAt(i)) {
      i += q;
      while (i < n) {
        if (quoteAt(i)) {
          if (quoteAt(i + q)) {  // a doubled quote stands for one
            field += AQuote;
            i += 2 * q;
            continue;
          }
          i += q;
          break;
        }
        // An unterminated quote takes the rest of the text, delimiters included, as this one
        // field.
        field += AText[i++];
      }
      // Text after the closing quote belongs to the same field.
      const std::size_t rest = i;
      while (i < n && AText[i] != ADelimiter) ++i;
      field += AText.substr(rest, i - rest);
    } else {
      const std::size_t start = i;
      while (i < n && AText[i] != ADelimiter) ++i;
      field = AText.substr(start, i - start);
    }
    out.push_back(std::move(field));
    if (i < n && AText[i] == ADelimiter) {
      // Without this, a delimiter at the very end would end the loop with no last field, so "a,"
      // gives a and an empty string.
      if (i + 1 == n) out.emplace_back();
      ++i;
    }
  }
  return out;
}

// Returns the first filter whose name SameText accepts, or nullptr. The pointer points into this
// list and is valid only while the list is unchanged. FindFilter instead compares exactly, case
// included.
const TFilterDescription* TFilterList::FilterByAttribute(const std::string& AAttributeName) const {
  for (const auto& f : *this)
    if (SameText(f.AttributeName, AAttributeName)) return &f;
  return nullptr;
}

// FreeLists empties every list and drops authentication before the type is set. FBOName, taken
// from BOTypeName, is the source of PluralName and SingularName.
TAbstractRESTBO::TAbstractRESTBO(int ABOType) {
  FreeLists();
  FFormat = atXML;
  FBOType = ABOType;
  FBOName = BOTypeName(ABOType);
}

TAbstractRESTBO::~TAbstractRESTBO() = default;

// Encodes the ANSI bytes of AValue as hex, so any value yields a name of the form
// APrefix_<hex>.dat with no path characters. A failed conversion is logged and rethrown unchanged.
std::string TAbstractRESTBO::CacheFilename(const std::string& APrefix, const std::string& AValue) {
  try {
    const std::string bytes = Utf8ToAnsi(AValue);
    return APrefix + "_" + BufferToHex(bytes.data(), bytes.size()) + ".dat";
  } catch (const std::exception& e) {
    if (FrameworkLogger) FrameworkLogger->exc(e, "TAbstractBO.CacheFilename");
    throw;
  }
}

// Each Set call with an empty spec leaves its list empty. FreeLists then also resets the format to
// XML and drops authentication, and the type becomes -1.
void TAbstractRESTBO::Reset() {
  SetFilterList("");
  SetSortList("");
  SetAttributeList("");
  FreeLists();
  FBOType = -1;
}

// The base object has no identifier attribute, so this always throws EAbstractError.
std::string TAbstractRESTBO::IdentifierAttribute() { throw EAbstractError(); }

std::string TAbstractRESTBO::SubsidiaryAttribute() { return "Sbs No"; }

// For CSV the collection opens with a header row of the requested names, separated by commas. Each
// name is passed through EscapedValue and written between two-character sequences of a backslash
// and a double quote.
std::string TAbstractRESTBO::CollectionStartTag() {
  switch (FFormat) {
    case atXML:
      return "<" + PluralName() + ">";
    case atJSON:
      return "[";
    case atCSV: {
      std::string header;
      for (std::size_t i = 0; i < FAttributes.size(); ++i) {
        if (i > 0) header += ",";
        header += "\\\"" + EscapedValue(FAttributes[i]) + "\\\"";
      }
      return header;
    }
    default:
      return "";
  }
}

std::string TAbstractRESTBO::CollectionEndTag() {
  switch (FFormat) {
    case atXML: return "</" + PluralName() + ">";
    case atJSON: return "]";
    default: return "";
  }
}

// AContinuationNeeded holds for rows after the first. JSON and CSV then put a comma before the
// row, while XML rows need no separator.
std::string TAbstractRESTBO::RowStartTag(bool AContinuationNeeded) {
  const std::string c = AContinuationNeeded ? "," : "";
  switch (FFormat) {
    case atXML: return "<" + SingularName() + ">";
    case atJSON: return c + "{";
    case atCSV: return c;
    default: return "";
  }
}

std::string TAbstractRESTBO::RowEndTag() {
  switch (FFormat) {
    case atXML: return "</" + SingularName() + ">";
    case atJSON: return "}";
    default: return "";
  }
}

// x is the column index, and a nonzero x puts a comma before JSON and CSV columns. AEscapeQuotes
// puts a backslash before each double quote of the JSON opening. Example: JSON, x = 1, name Sbs
// No, no escaping gives ,"Sbs No":" so that the value follows inside quotes.
std::string TAbstractRESTBO::StartColumnTag(int x, const std::string& AAttributeName, bool AEscapeQuotes) {
  const std::string q = AEscapeQuotes ? "\\" : "";
  const std::string c = x != 0 ? "," : "";
  switch (FFormat) {
    case atXML: return "<ATT id='" + XmlAttributeEscape(AAttributeName) + "'>";
    case atJSON: return c + q + "\"" + JsonEscape(AAttributeName) + q + "\":" + q + "\"";
    case atCSV: return c + "\"";
    default: return "";
  }
}

// Closes what StartColumnTag opened. The value in between must already have been escaped with
// AppendEscapedValue for the same format.
std::string TAbstractRESTBO::EndColumnTag(int /*x*/, const std::string& /*AAttributeName*/, bool AEscapeQuotes) {
  const std::string q = AEscapeQuotes ? "\\" : "";
  switch (FFormat) {
    case atXML: return "</ATT>";
    case atJSON: return q + "\"";
    case atCSV: return "\"";
    default: return "";
  }
}

// Only reads are supported unless a subclass allows more verbs.
bool TAbstractRESTBO::MethodSupported(const std::string& AVerb) { return AVerb == "GET"; }

// Appends s to the BO name, so a name X gives the collection tag Xs.
std::string TAbstractRESTBO::PluralName() { return FBOName + "s"; }

std::string TAbstractRESTBO::SingularName() { return FBOName; }

// Names are separated by commas, and double quotes allow a name that holds a comma. Values are
// cleared so they are never paired with an earlier list.
void TAbstractRESTBO::SetAttributeList(const std::string& ASpec) {
  FAttributes = SplitDelimitedText(ASpec, ',', "\"");
  FValues.clear();
}

// Filters are separated by ';', with kFilterValueSeparator acting as the quote, and each filter is
// name,operator[,value...] split on commas with double quotes. Any '(' is logged as unsupported
// and leaves no filters. A parse error is logged and rethrown as a generic EInvalidRequest.
void TAbstractRESTBO::SetFilterList(const std::string& ASpec) {
  const std::string area = "TAbstractRESTBO.SetFilterList";
  const std::string cls = ClassName();
  if (FrameworkLogger) FrameworkLogger->logenter(7, area);
  // Clearing first keeps filters from an earlier spec out of this one. On a failure, the filters
  // parsed before the bad one remain.
  ClearFilters();
  FrameworkLog(9, cls + ".SetFilterList: Filter spec = [" + ASpec + "]");
  // A '(' anywhere, even inside a quoted value, rejects the whole spec silently. It returns with
  // no filters and raises no error.
  if (ASpec.find('(') != std::string::npos) {
    FrameworkLog(9, cls + ".SetFilterList: Complex filter detected -- Not yet supported");
    if (FrameworkLogger) FrameworkLogger->logexit(7, area);
    return;
  }
  try {
    const std::vector<std::string> specs = SplitDelimitedText(ASpec, ';', kFilterValueSeparator);
    FrameworkLog(9, cls + ".SetFilterList: " + std::to_string(specs.size()) + " filter specs parsed");
    for (std::size_t n = 0; n < specs.size(); ++n) {
      FrameworkLog(9, cls + ".SetFilterList:      Filter #" + std::to_string(n) + " = [" + specs[n] + "]");
      const std::vector<std::string> fields = SplitDelimitedText(specs[n], ',', "\"");
      // A bare name has no operator. This throw is caught below and replaced by the generic
      // message.
      if (fields.size() < 2)
        throw EInvalidRequest("filter #" + std::to_string(n) + " has no operator");
      const std::string& name = fields[0];
      const std::string& opText = fields[1];
      const int op = StrToFilterOperator(opText);
      std::string value;
      // The single-value operators (foEQ to foNN, and foLK) take a value only when there are
      // exactly three fields; four or more leave the value empty. Any other operator gets no
      // value.
      if ((op >= foEQ && op <= foNN) || op == foLK) {
        if (fields.size() == 3) value = fields[2];
      } else if (op == foIN || op == foOS) {
        // IN and OS join every field from the third onward with kFilterValueSeparator. Example:
        // Store No,IN,1,2 gives 1, the separator, then 2, which a reader can split again.
        for (std::size_t k = 2; k < fields.size(); ++k) {
          if (k > 2) value += kFilterValueSeparator;
          value += fields[k];
        }
      }
      FrameworkLog(9, cls + ".SetFilters:      Parsed filter = Attr:" + name + " Op:" + opText + " Value:[" + value +
                          "]");
      FFilters.emplace_back(name, op, value);
    }
  } catch (const std::exception& e) {
    if (FrameworkLogger) {
      FrameworkLogger->exc(e, area);
      FrameworkLogger->logexit(7, area);
    }
    // The detailed message reaches only the log; the caller gets a fixed text that does not repeat
    // the request.
    throw EInvalidRequest("Invalid filter specification.");
  }
  if (FrameworkLogger) FrameworkLogger->logexit(7, area);
}

// Keys are separated by ';', each as name[,direction]. A key sorts descending only when its
// trimmed, upper-cased direction starts with DESC, so desc and Descending both count; anything
// else sorts ascending.
void TAbstractRESTBO::SetSortList(const std::string& ASpec) {
  ClearSorts();
  for (const std::string& key : SplitDelimitedText(ASpec, ';', kFilterValueSeparator)) {
    const std::vector<std::string> fields = SplitDelimitedText(key, ',', "\"");
    // An empty key throws, e.g. the middle key of a;;b or the trailing one of a;.
    if (fields.empty()) throw EInvalidRequest("Invalid sort specification.");
    bool ascending = true;
    if (fields.size() > 1) ascending = UpperCase(Trim(fields[1])).substr(0, 4) != "DESC";
    FSorts.emplace_back(fields[0], ascending);
  }
}

void TAbstractRESTBO::SetStart(const std::string& ASpec) {
  int value = 0;
  // Text that is not an integer leaves the previous start unchanged rather than failing.
  if (TryStrToInt(ASpec, value)) FStart = value;
}

void TAbstractRESTBO::SetLimit(const std::string& ASpec) {
  int value = 0;
  // Text that is not an integer leaves the previous limit unchanged.
  if (TryStrToInt(ASpec, value)) FLimit = value;
}

void TAbstractRESTBO::SetAttributeValues(TStream& AStream) {
  // Cleared here because the XML parser clears only the names, not the values.
  FValues.clear();
  SetAttributeValues(AStream.ReadAll());
}

// CSV and unknown formats are ignored. JSON throws ENotYetImplemented.
void TAbstractRESTBO::SetAttributeValues(const std::string& ASpec) {
  switch (FFormat) {
    case atXML: SetAttributeValuesFromXML(ASpec); break;
    case atJSON: SetAttributeValuesFromJSON(ASpec); break;
    default: break;
  }
}

// Replaces both lists with the pairs read until the end of the record. Pairs with an empty name
// are skipped, so FAttributes and FValues stay the same length.
void TAbstractRESTBO::SetAttributeValues(TDeserializer& ADeserializer) {
  FAttributes.clear();
  FValues.clear();
  while (!ADeserializer.EndOfRecord()) {
    std::string name;
    Variant value;
    ADeserializer.GetNameAndValue(name, value);
    if (!name.empty()) {
      FAttributes.push_back(name);
      FValues.push_back(VariantToString(value));
    }
  }
}

void TAbstractRESTBO::SetAttributeValuesFromJSON(const std::string&) {
  throw ENotYetImplemented("attribute values in JSON");
}

// Takes each double-quoted text as a name, and the value as the text from two characters past the
// closing quote up to the next '<'. Example: <ATT id="Cust Id">42</ATT> gives Cust Id and 42.
// Values are stored without unescaping.
void TAbstractRESTBO::SetAttributeValuesFromXML(const std::string& AText) {
  FAttributes.clear();
  std::size_t pos = 0;
  for (;;) {
    const std::size_t open = AText.find('"', pos);
    if (open == std::string::npos) break;
    const std::size_t close = AText.find('"', open + 1);
    if (close == std::string::npos) break;
    const std::string name = AText.substr(open + 1, close - open - 1);
    const std::size_t valueStart = close + 2;  // the quote and the ">" after it
    std::string value;
    // When the quote ends the text or no '<' follows, the name is still recorded, with an empty
    // value.
    if (valueStart < AText.size()) {
      const std::size_t lt = AText.find('<', valueStart);
      if (lt != std::string::npos) value = AText.substr(valueStart, lt - valueStart);
    }
    FAttributes.push_back(name);
    FValues.push_back(value);
    // The next search starts past the name's closing quote and the '>' after it.
    pos = valueStart;
  }
}

std::string TAbstractRESTBO::EscapedValue(const std::string& AValue) const {
  std::string out;
  AppendEscapedValue(out, AValue);
  return out;
}

// XML and JSON use the escaping helpers above. CSV trims every byte at or below space from both
// ends, keeps inner ones and turns each double quote into an apostrophe, because CSV columns are
// enclosed in double quotes. Example: a CSV value of two spaces, say "hi", then a space becomes
// say 'hi'.
void TAbstractRESTBO::AppendEscapedValue(std::string& AText, std::string_view AValue) const {
  switch (FFormat) {
    case atXML:
      AppendXmlEscaped(AText, AValue);
      return;
    case atJSON:
      AppendJsonEscaped(AText, AValue);
      return;
    case atCSV: {
      // blanks and control characters trimmed at both ends, double quotes become apostrophes
      std::size_t b = 0, e = AValue.size();
      while (b < e && static_cast<unsigned char>(AValue[b]) <= ' ') ++b;
      while (e > b && static_cast<unsigned char>(AValue[e - 1]) <= ' ') --e;
      std::string_view rest = AValue.substr(b, e - b);
      for (;;) {
        // memchr jumps from quote to quote, so the text between them is copied in blocks.
        const void* quote = std::memchr(rest.data(), '"', rest.size());
        if (quote == nullptr) break;
        const std::size_t k = static_cast<std::size_t>(static_cast<const char*>(quote) - rest.data());
        AText.append(rest.data(), k);
        AText += '\'';
        rest.remove_prefix(k + 1);
      }
      AText.append(rest.data(), rest.size());
      return;
    }
    default:
      // Other formats append the value unchanged.
      AText.append(AValue.data(), AValue.size());
  }
}

// Exact, case-sensitive match on the name; returns the first such filter or nullptr.
const TFilterDescription* TAbstractRESTBO::FindFilter(const std::string& AName) const {
  for (const auto& f : FFilters)
    if (f.AttributeName == AName) return &f;
  return nullptr;
}

void TAbstractRESTBO::ClearFilters() { FFilters.clear(); }

void TAbstractRESTBO::ClearSorts() { FSorts.clear(); }

// Also resets the format to XML and drops the authentication pointer; the constructor and Reset
// both call it.
void TAbstractRESTBO::FreeLists() {
  FAttributes.clear();
  FValues.clear();
  FSorts.clear();
  FFilters.clear();
  FFormat = atXML;
  FAuthentication = nullptr;
}

// Returns the text from SanitizeSQLLiteral without quotes; the caller adds them, as the customer
// OS list does.
std::string TAbstractRESTBO::SQLTextValue(const std::string& AValue) { return SanitizeSQLLiteral(AValue); }

// Text IsSQLNumber rejects throws EInvalidValue, and the message shows the value only after
// SanitizeRequestValue. Accepted text is returned unchanged and goes into SQL without quotes.
std::string TAbstractRESTBO::SQLNumberValue(const std::string& AValue) {
  if (!IsSQLNumber(AValue)) throw EInvalidValue("filter value is not a number: " + SanitizeRequestValue(AValue));
  return AValue;
}

}  // namespace norvo
