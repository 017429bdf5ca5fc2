#pragma once

// The business object of Custom SQL feeds: it has no attribute table and builds no SQL of its own.
// Its read SQL, and optionally its collection and row tags, come from handlers its owner assigns.
// Registered under business-object type 0.

#include <functional>
#include <string>
#include <vector>

#include "retailpro/oracle_rest_bo.h"

namespace norvo {

using TOnReadSQLConstruction = std::function<std::string(std::vector<std::string>& AAttributesUsed)>;
using TOnTag = std::function<std::string()>;
using TOnContinuedTag = std::function<std::string(bool AContinuationNeeded)>;

class TCustomSQLRESTBO : public TOracleRESTBO {
 public:
  explicit TCustomSQLRESTBO(int ABOType);

  std::string ClassName() const override { return "TCustomSQLRESTBO"; }
  std::string IdentifierAttribute() override { return FIdentifierAttribute; }
  std::string CollectionEndTag() override;
  std::string CollectionStartTag() override;
  std::string RowEndTag() override;
  std::string RowStartTag(bool AContinuationNeeded) override;
  // True only for "GET" (exact case).
  bool MethodSupported(const std::string& AVerb) override;
  void AssignFilters(int ALevel, TOracleQuery& AQuery, TFilterList& AFilters) override;
  void AssignParameters(int ALevel, TOracleQuery& AQuery, const std::vector<std::string>& AValues,
                        std::vector<std::string>& AColumns) override;
  void ConstructCreateSQL(int ALevel, std::vector<std::string>& AColumns, std::string& ASQL,
                          TChildLevelFlags& AChildren) override;
  void DoSupplementalInserts(TOracleSession& ASession, THTTPResponseInfo& AResponseInfo) override;
  void ConstructUpdateSQL(int ALevel, std::vector<std::string>& AColumns, std::string& ASQL,
                          TChildLevelFlags& AChildren, TFilterList& AFilters) override;
  // The text of OnReadSQLConstruction, called with the attribute list unchanged; empty when no
  // handler is assigned or the handler raises (which is logged).
  std::string ConstructReadSQL(std::vector<std::string>& AttributesUsed) override;

  // ---- properties ----
  const std::string& UppercasedAttributes() const { return FUppercasedAttributes; }
  void SetUppercasedAttributes(const std::string& AValue) { FUppercasedAttributes = AValue; }
  std::vector<std::string>* Fieldnames() const { return FFieldnames; }
  void SetFieldnames(std::vector<std::string>* AValue) { FFieldnames = AValue; }  // not owned
  void SetIdentifierAttribute(const std::string& AValue) { FIdentifierAttribute = AValue; }
  std::vector<int>& IndexBuffer() { return FIndexBuffer; }

  TOnReadSQLConstruction OnReadSQLConstruction;
  TOnTag OnCollectionStartTag;
  TOnTag OnCollectionEndTag;
  TOnContinuedTag OnRowStartTag;
  TOnTag OnRowEndTag;

 protected:
  int FSbsNo = 0;
  std::string FUppercasedAttributes;
  std::vector<std::string>* FFieldnames = nullptr;
  std::string FIdentifierAttribute;
  std::vector<int> FIndexBuffer;
};

// Registers TCustomSQLRESTBO under type 0 in the process-wide business-object factory (once).
void RegisterCustomSQLRESTBO();

}  // namespace norvo
