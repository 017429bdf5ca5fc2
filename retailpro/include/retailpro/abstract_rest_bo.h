#pragma once

// The base of every business object: it is told, in text, which attributes to
// deliver, which filters and sort keys to apply, where to start, how many rows to
// give and in which format; it gives the output text pieces (collection, row and
// column tags) and escapes values for the format. Derived classes turn the lists
// into SQL.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/http_utils.h"
#include "foundation/variant.h"
#include "retailpro/rest_bo_decorator.h"

namespace norvo {

class TDeserializer;
class TStream;
class TQuilboAuthentication;

// Character 255 ("ÿ", held as UTF-8): quotes a whole filter text that contains ";"
// and separates the values of an IN or OS filter.
inline constexpr const char* kFilterValueSeparator = "\xC3\xBF";

enum TExtendedFormatType : int { efXMLNodeNames, efXMLIdNames };
using TExtendedFormatTypes = unsigned;  // bit set of TExtendedFormatType

struct TSortDescription {
  TSortDescription(std::string AAttributeName, bool AAscending)
      : AttributeName(std::move(AAttributeName)), Ascending(AAscending) {}
  std::string AttributeName;
  bool Ascending;
};

struct TFilterDescription {
  TFilterDescription(std::string AAttributeName, int AOp, const std::string& AValue)
      : AttributeName(std::move(AAttributeName)), Op(AOp), Value(Variant::FromText(AValue, varUString)) {}
  std::string AttributeName;
  int Op;         // operator code (filter_operators.h)
  Variant Value;  // holds text
};

class TFilterList : public std::vector<TFilterDescription> {
 public:
  // The first filter whose attribute name equals AAttributeName without regard to
  // case; nullptr when none.
  const TFilterDescription* FilterByAttribute(const std::string& AAttributeName) const;
};

// The HTTP answer of the framework's REST side (code, content, content length).
struct THTTPResponseInfo {
  int ResponseNo = 0;
  std::string ContentText;
  long long ContentLength = -1;
};

class TAbstractRESTBO;
// The class reference of a business object: its virtual constructor.
using TBOClass = std::unique_ptr<TAbstractRESTBO> (*)(int ABOType);

template <class T>
std::unique_ptr<TAbstractRESTBO> CreateBOInstance(int ABOType) {
  return std::make_unique<T>(ABOType);
}
// The class reference of business-object class T.
template <class T>
constexpr TBOClass BOClassOf() {
  return &CreateBOInstance<T>;
}

class TAbstractRESTBO {
 public:
  explicit TAbstractRESTBO(int ABOType);
  virtual ~TAbstractRESTBO();
  TAbstractRESTBO(const TAbstractRESTBO&) = delete;
  TAbstractRESTBO& operator=(const TAbstractRESTBO&) = delete;

  // ---- virtual operations ----
  // The class name that log lines and messages show.
  virtual std::string ClassName() const { return "TAbstractRESTBO"; }
  // prefix + "_" + hex of the value's bytes in the ANSI code page + ".dat".
  virtual std::string CacheFilename(const std::string& APrefix, const std::string& AValue);
  // Empties every list and sets the BO type to -1.
  virtual void Reset();
  // The name of the business object's identifier attribute. Every concrete
  // business object overrides it; the base raises EAbstractError.
  virtual std::string IdentifierAttribute();
  virtual std::string SubsidiaryAttribute();  // "Sbs No"
  virtual std::string CollectionEndTag();
  virtual std::string CollectionStartTag();
  virtual std::string EndColumnTag(int x, const std::string& AAttributeName, bool AEscapeQuotes);
  virtual std::string RowEndTag();
  virtual std::string RowStartTag(bool AContinuationNeeded);
  virtual std::string StartColumnTag(int x, const std::string& AAttributeName, bool AEscapeQuotes);
  virtual bool MethodSupported(const std::string& AVerb);  // only "GET"
  virtual std::string PluralName();                        // BOName + "s"
  virtual std::string SingularName();                      // BOName
  // The REST side (requests served by business-object scripts, rest_bo_scripts.cpp).
  // Without a decorator they raise ENotYetImplemented; the Oracle business object
  // overrides the reads, creates and updates.
  virtual void CreateRow(THTTPResponseInfo& AResponseInfo);
  virtual void ReadRows(THTTPResponseInfo& AResponseInfo);
  virtual void UpdateRow(THTTPResponseInfo& AResponseInfo);
  virtual void DeleteRow(THTTPResponseInfo& AResponseInfo);
  // The script pieces those operations write (one line each, ending in CR LF).
  virtual void WriteCreateBO(std::string& AScript);
  virtual void WriteCloseBO(std::string& AScript);
  // A Locate line when there is an EQ filter on the identifier attribute: true.
  virtual bool WriteLocate(std::string& AScript);
  virtual bool WriteDeleteLocate(std::string& AScript);
  virtual void AfterPostScript(std::string& AScript);
  // The scripts of the four operations.
  std::string ConstructReadScript();
  std::string ConstructInsertScript();
  std::string ConstructEditScript();
  std::string ConstructDeleteScript();
  // The script variables that carry the request's data into those scripts.
  std::vector<std::pair<std::string, std::string>> ScriptVariables();

  // ---- request lists ----
  // Comma-separated names (strict splitting, a name may be enclosed in double
  // quotes, names not trimmed); empties the value list.
  void SetAttributeList(const std::string& ASpec);
  // Filters separated by ";", each "attribute,operator[,value...]". A text that
  // does not parse raises EInvalidRequest "Invalid filter specification.".
  void SetFilterList(const std::string& ASpec);
  // Sort keys separated by ";", each "attribute[,ASC|DESC]". An empty key raises
  // EInvalidRequest "Invalid sort specification.".
  void SetSortList(const std::string& ASpec);
  void SetStart(const std::string& ASpec);  // unchanged unless an integer
  void SetLimit(const std::string& ASpec);
  void SetFormat(TAcceptType AValue) { FFormat = AValue; }
  void SetAttributeValues(TStream& AStream);
  void SetAttributeValues(const std::string& ASpec);
  void SetAttributeValues(TDeserializer& ADeserializer);

  // A value escaped for the output format (XML, JSON, CSV; others unchanged).
  std::string EscapedValue(const std::string& AValue) const;
  // Appends EscapedValue(AValue) to AText without a copy of its own.
  void AppendEscapedValue(std::string& AText, std::string_view AValue) const;
  // The first filter whose attribute name equals AName exactly; nullptr when none.
  const TFilterDescription* FindFilter(const std::string& AName) const;
  void ClearFilters();
  void ClearSorts();
  void FreeLists();

  // Text of a filter value for inside a single-quoted SQL literal: cleaned and
  // with every single quote doubled, so it can never end the literal.
  static std::string SQLTextValue(const std::string& AValue);
  // A filter value that goes into SQL unquoted: must be a plain number, otherwise
  // EInvalidValue is raised.
  static std::string SQLNumberValue(const std::string& AValue);

  // ---- properties ----
  TRESTBODecorator* Decorator() const { return FDecorator.get(); }
  void SetDecorator(std::unique_ptr<TRESTBODecorator> AValue) { FDecorator = std::move(AValue); }
  TQuilboAuthentication* Authentication() const { return FAuthentication; }
  void SetAuthentication(TQuilboAuthentication* AValue) { FAuthentication = AValue; }
  bool BreakOnAttribute() const { return FBreakOnAttribute; }
  void SetBreakOnAttribute(bool AValue) { FBreakOnAttribute = AValue; }
  bool BreakOnRow() const { return FBreakOnRow; }
  void SetBreakOnRow(bool AValue) { FBreakOnRow = AValue; }

  const std::string& BOName() const { return FBOName; }
  int BOType() const { return FBOType; }
  int ChildBOType() const { return FChildBOType; }
  TAcceptType Format() const { return FFormat; }
  int Start() const { return FStart; }
  int Limit() const { return FLimit; }
  const std::vector<std::string>& Attributes() const { return FAttributes; }
  const std::vector<std::string>& Values() const { return FValues; }
  const std::vector<TSortDescription>& Sorts() const { return FSorts; }
  const TFilterList& Filters() const { return FFilters; }

 protected:
  enum class TScriptKind { Read, Insert, Edit, Delete };
  // Runs one of the scripts through the decorator's processor and writes the answer.
  void RunScript(TScriptKind AKind, THTTPResponseInfo& AResponseInfo);
  // The first EQ filter on the identifier attribute, nullptr when none.
  const TFilterDescription* IdentifierFilter();

  // A JSON reader is not part of the system: raises ENotYetImplemented.
  virtual void SetAttributeValuesFromJSON(const std::string& AText);
  void SetAttributeValuesFromXML(const std::string& AText);

  std::string FBOName;
  int FBOType = -1;
  int FChildBOType = 0;
  std::vector<std::string> FAttributes;
  std::vector<std::string> FValues;
  std::vector<TSortDescription> FSorts;
  TFilterList FFilters;
  TAcceptType FFormat = atXML;
  TExtendedFormatTypes FFormatFlags = 0;
  TQuilboAuthentication* FAuthentication = nullptr;
  std::unique_ptr<TRESTBODecorator> FDecorator;
  int FStart = 0;
  int FLimit = 0;
  bool FBreakOnRow = false;
  bool FBreakOnAttribute = false;
};

// Splits a text at a delimiter the way the request lists are parsed: only the
// delimiter separates (blanks are kept); in a field that begins with the quote the
// quoted part may hold the delimiter (a doubled quote inside stands for one) and
// the text after the closing quote is added up to the next delimiter; a
// delimiter at the very end gives a last, empty field; an empty text gives none.
std::vector<std::string> SplitDelimitedText(const std::string& AText, char ADelimiter, const std::string& AQuote);

}  // namespace norvo
