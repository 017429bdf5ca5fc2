// The business object's REST side: the scripts that read, insert, update and delete rows through
// the script processor's business-object built-ins, and the runner that answers with what the
// script leaves in RESPONSECODE and RESPONSEBODY.
//
// Request data reaches a script only as variables set before the run (see ScriptVariables):
// ATTRNAMEi, ATTRVALUEi and ATTRALIASi ("name=ATTi") for attribute i, FILTERATTRi and
// FILTERVALUEi for filter i, IDATTR and IDVALUE for the identifier attribute and its EQ filter,
// and the output tags COLLECTIONSTART, COLLECTIONEND, ROWSTART, ROWEND, IDSTART and IDEND. So a
// quote, backslash or line break in a value is stored as sent and cannot add a statement.
#include <initializer_list>

#include "foundation/log_routines.h"
#include "foundation/string_utils.h"
#include "retailpro/abstract_rest_bo.h"
#include "retailpro/http_exceptions.h"
#include "bo/filter_operators.h"

namespace norvo {

namespace {

// Every script line ends with CR LF.
void Line(std::string& AScript, const std::string& ALine) { AScript += ALine + "\r\n"; }
void Lines(std::string& AScript, std::initializer_list<std::string> ALines) {
  for (const auto& line : ALines) Line(AScript, line);
}

void Answer(THTTPResponseInfo& AResponse, int AStatus, const std::string& AContent) {
  AResponse.ResponseNo = AStatus;
  AResponse.ContentText = AContent;
  AResponse.ContentLength = static_cast<long long>(AContent.size());
}

// The comparison is on upper-cased text, so sbs_no or Sbs No match as well.
bool IsSubsidiaryName(const std::string& AName) {
  const std::string upper = UpperCase(AName);
  return upper == "SBSNO" || upper == "SBS_NO" || upper == "SBS NO" || upper == "SUBSIDIARY NUMBER";
}

}  // namespace

// ---- the pieces ----

const TFilterDescription* TAbstractRESTBO::IdentifierFilter() {
  // Returns the first EQ filter whose attribute name equals the identifier attribute, ignoring
  // case, and nullptr when the identifier is empty or no such filter exists. The pointer points
  // into FFilters and holds only while that list is unchanged.
  const std::string id = UpperCase(IdentifierAttribute());
  if (id.empty()) return nullptr;
  for (const auto& f : FFilters)
    if (f.Op == foEQ && UpperCase(f.AttributeName) == id) return &f;
  return nullptr;
}

void TAbstractRESTBO::WriteCreateBO(std::string& AScript) {
  // Only the BO type is written as a literal; every value from the request reaches the script
  // through variables.
  Line(AScript, "SET BOHandle = CreateBO( " + std::to_string(FBOType) + " )");
}

void TAbstractRESTBO::WriteCloseBO(std::string& AScript) {
  Line(AScript, "SET rstat = Close( BOHandle )");
  Line(AScript, "SET rstat = ClearIncluded( BOHandle )");
}

// Locate leaves its status in rstat for the caller's next IF. False means no line was written, so
// rstat still holds the status of the earlier call.
bool TAbstractRESTBO::WriteLocate(std::string& AScript) {
  if (!IdentifierFilter()) return false;
  Line(AScript, "  SET rstat = Locate( BOHandle, IDATTR, IDVALUE )");
  return true;
}

// Deleting needs the identifier filter as well: without it the runner answers 400 before any
// script is written, so the first row is never deleted for want of a filter.
bool TAbstractRESTBO::WriteDeleteLocate(std::string& AScript) { return WriteLocate(AScript); }

// A hook with no lines here; whatever it writes goes right after a successful Post and before the
// new ID is read.
void TAbstractRESTBO::AfterPostScript(std::string&) {}

// IDATTR is always set, but IDVALUE only when there is an identifier filter; ATTRVALUEi is empty
// when FValues has fewer entries than FAttributes. Example: attribute 2 named NAME gives ATTRNAME2
// = NAME and ATTRALIAS2 = NAME=ATT2. errmsg starts empty, so the closing error test sees only
// errors the script sets.
std::vector<std::pair<std::string, std::string>> TAbstractRESTBO::ScriptVariables() {
  std::vector<std::pair<std::string, std::string>> vars;
  const std::string id = IdentifierAttribute();
  vars.emplace_back("IDATTR", id);
  if (const TFilterDescription* f = IdentifierFilter()) vars.emplace_back("IDVALUE", f->Value.AsText());
  for (std::size_t i = 0; i < FFilters.size(); ++i) {
    vars.emplace_back("FILTERATTR" + std::to_string(i), FFilters[i].AttributeName);
    vars.emplace_back("FILTERVALUE" + std::to_string(i), FFilters[i].Value.AsText());
  }
  for (std::size_t i = 0; i < FAttributes.size(); ++i) {
    const std::string n = std::to_string(i);
    vars.emplace_back("ATTRNAME" + n, FAttributes[i]);
    vars.emplace_back("ATTRVALUE" + n, i < FValues.size() ? FValues[i] : std::string());
    vars.emplace_back("ATTRALIAS" + n, FAttributes[i] + "=ATT" + n);
  }
  vars.emplace_back("COLLECTIONSTART", CollectionStartTag());
  vars.emplace_back("COLLECTIONEND", CollectionEndTag());
  vars.emplace_back("ROWSTART", RowStartTag(false));
  vars.emplace_back("ROWEND", RowEndTag());
  vars.emplace_back("IDSTART", StartColumnTag(0, id, false));
  vars.emplace_back("IDEND", EndColumnTag(0, id, false));
  vars.emplace_back("errmsg", "");
  return vars;
}

// ---- the scripts ----

namespace {

// The filter lines; a filter on the subsidiary number gets ", FALSE".
void WriteFilters(std::string& AScript, const TFilterList& AFilters, bool AMarkSubsidiary) {
  // Only the operator is written as a number, so filter 1 becomes SET rstat = SetFilter( BOHandle,
  // FILTERATTR1, op, FILTERVALUE1 ).
  for (std::size_t i = 0; i < AFilters.size(); ++i) {
    const std::string n = std::to_string(i);
    Line(AScript, "SET rstat = SetFilter( BOHandle, FILTERATTR" + n + ", " + std::to_string(AFilters[i].Op) +
                      ", FILTERVALUE" + n +
                      (AMarkSubsidiary && IsSubsidiaryName(AFilters[i].AttributeName) ? ", FALSE" : "") + " )");
  }
}

// An Include line per attribute (those with a blank name left out when ASkipBlank), then the
// Open line and the IF on its status.
void WriteIncludeAndOpen(std::string& AScript, const std::vector<std::string>& AAttributes, bool ASkipBlank) {
  // A skipped attribute keeps its index, so ATTRNAMEi still matches the variable set for attribute
  // i. The IF is left open for the caller to close with ELSE and ENDIF.
  for (std::size_t i = 0; i < AAttributes.size(); ++i)
    if (!ASkipBlank || !Trim(AAttributes[i]).empty())
      Line(AScript, "SET rstat = Include( BOHandle, ATTRNAME" + std::to_string(i) + " )");
  Line(AScript, "SET rstat = Open( BOHandle )");
  Line(AScript, "IF rstat = \"SUCCESS\" THEN");
}

// A SetValue line per attribute, indented by AIndent.
void WriteSetValues(std::string& AScript, const std::vector<std::string>& AAttributes, const std::string& AIndent,
                    bool ASkipBlank) {
  // Skipping and numbering work as in WriteIncludeAndOpen, so with the same ASkipBlank a value is
  // set only for an attribute that was included.
  for (std::size_t i = 0; i < AAttributes.size(); ++i)
    if (!ASkipBlank || !Trim(AAttributes[i]).empty())
      Line(AScript, AIndent + "SET rstat = SetValue( BOHandle, ATTRNAME" + std::to_string(i) + ", ATTRVALUE" +
                        std::to_string(i) + " )");
}

// The THEN branch is empty: only a non-empty errmsg changes the answer, becoming the body and,
// with ASetCode, setting 400. Edit and delete pass false because their scripts set their own
// codes.
void WriteErrorAnswer(std::string& AScript, bool ASetCode) {
  Line(AScript, "IF errmsg = \"\" THEN");
  Line(AScript, "ELSE");
  if (ASetCode) Line(AScript, "  SET RESPONSECODE = \"400\"");
  Line(AScript, "  SET RESPONSEBODY = errmsg");
  Line(AScript, "ENDIF");
}

}  // namespace

// Answers every row, or with an identifier filter just the located row, wrapped in the collection
// tags; a failed Open leaves its message in errmsg.
std::string TAbstractRESTBO::ConstructReadScript() {
  std::string s;
  s.reserve(16384);
  WriteCreateBO(s);
  Line(s, "SET rstat = ClearIncluded( BOHandle )");
  WriteFilters(s, FFilters, true);
  std::string aliases;
  // Example: three attributes give the argument list ATTRALIAS0,ATTRALIAS1,ATTRALIAS2.
  for (std::size_t i = 0; i < FAttributes.size(); ++i) aliases += (i ? "," : "") + std::string("ATTRALIAS") + std::to_string(i);
  Lines(s, {"SET rstat = IncludeWithAlias( BOHandle, " + aliases + ")",
              "SET rstat = Open( BOHandle )",
              "IF rstat = \"SUCCESS\" THEN",
              "  SET RESPONSEBODY = COLLECTIONSTART"});
  // The first flag keeps the JSON row loop from putting a comma before the first row.
  if (FFormat == atJSON) Line(s, "  SET first = \"TRUE\"");
  if (FFormat == atCSV) Line(s, "  SET RESPONSEBODY = RESPONSEBODY + CHR(13) + CHR(10)");  // the header line
  // With a Locate, only that row is answered and FStart and FLimit play no part.
  const bool located = WriteLocate(s);
  if (located) {
    Line(s, "  IF rstat = \"SUCCESS\" THEN");
  } else {
    Line(s, "  SET rstat = EOF( BOHandle )");
    // Example: FStart 3 makes this loop call Next twice, counting rowcnt from 1 to 3, before
    // answered rows begin; reaching EOF first also ends it.
    if (FStart > 1) {
      // Skip to row FStart (rows counted from 1).
      Lines(s, {"  SET rowcnt = 1",
                  "  WHILE rstat = \"FALSE\" DO",
                  "    IF rowcnt = " + std::to_string(FStart) + " THEN",
                  "      SET rstat = \"TRUE\"",
                  "    ELSE",
                  "      SET rstat = Next( BOHandle )",
                  "      SET rstat = EOF( BOHandle )",
                  "      INC(rowcnt)",
                  "    ENDIF",
                  "  ENDWHILE",
                  "  SET rstat = EOF( BOHandle )"});
    }
    Line(s, "  SET rowcnt = 0");
    Line(s, "  WHILE rstat = \"FALSE\" DO");
  }
  if (FFormat == atJSON) {
    Lines(s, {"    IF first = \"TRUE\" THEN",
                "      SET first = \"FALSE\"",
                "    ELSE",
                "      SET RESPONSEBODY = RESPONSEBODY + \",\"",
                "    ENDIF"});
  }
  const char* format = FFormat == atJSON ? "JSON" : FFormat == atCSV ? "CSV" : "XML";
  Line(s, std::string("    SET FIELDS = GetIncludedAttributesXMLWithIDs( BOHandle, \"") + format + "\" )");
  if (FFormat == atCSV)
    Line(s, "    SET RESPONSEBODY = RESPONSEBODY + FIELDS + CHR(13) + CHR(10)");
  else
    Line(s, "    SET RESPONSEBODY = RESPONSEBODY + ROWSTART + FIELDS + ROWEND");
  if (located) {
    Line(s, "  ENDIF");
  } else {
    Lines(s, {"    SET rstat = Next( BOHandle )",
                "    SET rstat = EOF( BOHandle )",
                "    INC(rowcnt)"});
    // Example: FLimit 5 sets rstat to TRUE when rowcnt reaches 5, which ends the loop after the
    // fifth answered row.
    if (FLimit > 0) {
      // At most FLimit rows: the counter is raised after each answered row.
      Lines(s, {"    IF rowcnt = " + std::to_string(FLimit) + " THEN",
                  "      SET rstat = \"TRUE\"",
                  "    ENDIF"});
    }
    Line(s, "  ENDWHILE");
  }
  Lines(s, {"  SET RESPONSEBODY = RESPONSEBODY + COLLECTIONEND",
              "ELSE",
              "  SET errmsg = \"Unable to open BO.  Open status = \" + rstat",
              "ENDIF",
              "SET rstat = ClearIncluded( BOHandle )"});
  WriteCloseBO(s);
  WriteErrorAnswer(s, true);
  return s;
}

// Open, Insert, a SetValue for each non-blank attribute, Post and the AfterPostScript lines, then
// the new row's IDATTR value becomes the body. On a failure RESPONSECODE stays at its preset 200
// until the closing error test sets 400.
std::string TAbstractRESTBO::ConstructInsertScript() {
  std::string s;
  s.reserve(16384);
  WriteCreateBO(s);
  // Filters get no subsidiary mark here; only the read adds ", FALSE".
  WriteFilters(s, FFilters, false);
  WriteIncludeAndOpen(s, FAttributes, true);
  Lines(s, {"  SET rstat = PushEventResponse( BOHandle, 0, TRUE )",
              "  SET insertstatus = Insert( BOHandle )",
              "  IF insertstatus = \"SUCCESS\" THEN"});
  WriteSetValues(s, FAttributes, "    ", true);
  Line(s, "    SET poststatus = Post( BOHandle )");
  Line(s, "    IF poststatus = \"SUCCESS\" THEN");
  AfterPostScript(s);
  Line(s, "      SET ATTR0 = GetValue( BOHandle, IDATTR )");
  if (FFormat == atCSV)
    Line(s, "      SET RESPONSEBODY = ATTR0 + CHR(13) + CHR(10)");
  else
    Line(s, "      SET RESPONSEBODY = ROWSTART + IDSTART + ATTR0 + IDEND + ROWEND");
  Lines(s, {"      SET RESPONSECODE=\"200\"",
              "    ELSE",
              "      SET errmsg = \"Unable to post to primary BO. Post status = \" + poststatus",
              "    ENDIF",
              "  ELSE",
              "    SET errmsg = \"Unable to put BO in insert mode.  Insert status = \" + insertstatus",
              "  ENDIF",
              "ELSE",
              "  SET errmsg = \"Unable to open BO.  Open status = \" + rstat",
              "ENDIF"});
  WriteCloseBO(s);
  WriteErrorAnswer(s, true);
  return s;
}

// Blank attributes are included and set too. WriteLocate's result goes unchecked because RunScript
// answers 400 before building this script when there is no identifier filter.
std::string TAbstractRESTBO::ConstructEditScript() {
  std::string s;
  s.reserve(16384);
  WriteCreateBO(s);
  WriteFilters(s, FFilters, false);
  WriteIncludeAndOpen(s, FAttributes, false);
  WriteLocate(s);
  Lines(s, {"  IF rstat = \"SUCCESS\" THEN",
              "    SET editstatus = Edit( BOHandle )",
              "    IF editstatus = \"SUCCESS\" THEN"});
  WriteSetValues(s, FAttributes, "      ", false);
  Lines(s, {"      SET poststatus = Post( BOHandle )",
              "      IF poststatus = \"SUCCESS\" THEN",
              "        SET ATTR0 = GetValue( BOHandle, IDATTR )"});
  if (FFormat == atCSV)
    Line(s, "        SET RESPONSEBODY = ATTR0 + CHR(13) + CHR(10)");
  else
    Line(s, "        SET RESPONSEBODY = ROWSTART + IDSTART + ATTR0 + IDEND + ROWEND");
  // A missing row answers 404, and open, edit or post failures answer 500, each with errmsg as the
  // body.
  Lines(s, {"        SET RESPONSECODE=\"200\"",
              "      ELSE",
              "        SET RESPONSECODE = \"500\"",
              "        SET errmsg = \"Unable to post to primary BO. Post status = \" + poststatus",
              "      ENDIF",
              "    ELSE",
              "      SET RESPONSECODE = \"500\"",
              "      SET errmsg = \"Unable to put BO in edit mode.  Edit status = \" + editstatus",
              "    ENDIF",
              "  ELSE",
              "    SET RESPONSECODE=\"404\"",
              "    SET errmsg = \"Matching record not found\"",
              "  ENDIF",
              "ELSE",
              "  SET RESPONSECODE = \"500\"",
              "  SET errmsg = \"Unable to open BO.  Open status = \" + rstat",
              "ENDIF"});
  WriteCloseBO(s);
  WriteErrorAnswer(s, false);
  return s;
}

// Same shape as the edit: a refused Delete gives 409 with the status appended, a row not found
// gives 404 and a failed Open gives 500.
std::string TAbstractRESTBO::ConstructDeleteScript() {
  std::string s;
  s.reserve(16384);
  WriteCreateBO(s);
  WriteFilters(s, FFilters, false);
  WriteIncludeAndOpen(s, FAttributes, false);
  WriteDeleteLocate(s);
  Lines(s, {"  IF rstat = \"SUCCESS\" THEN",
              "    SET rstat = Delete( BOHandle )",
              "    IF rstat = \"SUCCESS\" THEN",
              "      SET RESPONSECODE=\"200\"",
              "    ELSE",
              "      SET RESPONSECODE=\"409\"",
              "      SET errmsg = \"Conflict, record could not be deleted. \"",
              "      SET errmsg = errmsg + rstat",
              "    ENDIF",
              "  ELSE",
              "    SET RESPONSECODE=\"404\"",
              "    SET errmsg = \"Row not found\"",
              "    SET errmsg = errmsg + rstat",
              "  ENDIF",
              "ELSE",
              "  SET RESPONSECODE=\"500\"",
              "  SET errmsg = \"Unable to open BO.  Open status = \"",
              "  SET errmsg = errmsg + rstat",
              "ENDIF"});
  WriteCloseBO(s);
  WriteErrorAnswer(s, false);
  return s;
}

// ---- the operations ----

void TAbstractRESTBO::CreateRow(THTTPResponseInfo& AResponseInfo) {
  // Without a decorator none of the four operations can run a script, so each raises
  // ENotYetImplemented with its own name.
  if (!FDecorator) throw ENotYetImplemented(ClassName() + ".CreateRow");
  RunScript(TScriptKind::Insert, AResponseInfo);
}

void TAbstractRESTBO::ReadRows(THTTPResponseInfo& AResponseInfo) {
  if (!FDecorator) throw ENotYetImplemented(ClassName() + ".ReadRows");
  RunScript(TScriptKind::Read, AResponseInfo);
}

void TAbstractRESTBO::UpdateRow(THTTPResponseInfo& AResponseInfo) {
  if (!FDecorator) throw ENotYetImplemented(ClassName() + ".UpdateRow");
  RunScript(TScriptKind::Edit, AResponseInfo);
}

void TAbstractRESTBO::DeleteRow(THTTPResponseInfo& AResponseInfo) {
  if (!FDecorator) throw ENotYetImplemented(ClassName() + ".DeleteRow");
  RunScript(TScriptKind::Delete, AResponseInfo);
}

// Builds the script for AKind, runs it on a new processor and turns the result into the HTTP
// answer.
void TAbstractRESTBO::RunScript(TScriptKind AKind, THTTPResponseInfo& AResponseInfo) {
  const bool read = AKind == TScriptKind::Read;
  const std::string rule(60, '=');
  if (AKind == TScriptKind::Delete) LogMsg(7, "BEGIN", LogTagEnter, ClassName() + ",TAbstractBO.DeleteRow");
  // Changing or deleting acts on the one row the identifier names, never on the first row found.
  if ((AKind == TScriptKind::Edit || AKind == TScriptKind::Delete) && !IdentifierFilter()) {
    Answer(AResponseInfo, 400,
           "A filter with the operator EQ on the identifier attribute " + IdentifierAttribute() + " is required");
    return;
  }
  std::string script;
  std::string area;
  switch (AKind) {
    case TScriptKind::Read: script = ConstructReadScript(); break;
    case TScriptKind::Insert: script = ConstructInsertScript(); area = "TAbstractBO.CreateRow"; break;
    case TScriptKind::Edit: script = ConstructEditScript(); break;
    case TScriptKind::Delete: script = ConstructDeleteScript(); area = "TAbstractBO.DeleteRow"; break;
  }
  // Each run gets its own processor. RESPONSECODE is preset to 200 before the request variables,
  // so a script that never sets it answers 200.
  std::unique_ptr<TRESTBOScriptProcessor> processor = FDecorator->CreateProcessor();
  processor->SetAuthentication(FAuthentication);
  // Only reads turn off unaliased attributes.
  if (read) processor->SetIncludeUnAliasedAttributes(false);
  processor->SetVariable("RESPONSECODE", "200");
  for (const auto& [name, value] : ScriptVariables()) processor->SetVariable(name, value);

  if (read)
    LogMsg(9, "REST Server script:\r" + std::string(61, '=') + "\r" + script + "\r" + std::string(61, '=') + "\r");
  else if (AKind == TScriptKind::Edit)
    LogMsg(9, "     Script:" + script);
  else
    LogMsg(9, "Script:" + script, LogTagInfo, area);
  LogMsg(9, "     Setting script property on processor...");
  processor->SetScript(script);
  LogMsg(9, "     Processing...");
  processor->OpenScript();
  const TRESTBOScriptOutcome outcome = processor->Run();

  // A run that ended with a status (a script exception, a failure outside the script's lines)
  // answers that status, for every operation.
  if (outcome.HTTPErrorCode != 200) {
    Answer(AResponseInfo, outcome.HTTPErrorCode, outcome.LastErrorMessage);
    return;
  }
  // A processor error answers with a generic body. A read keeps the processor's response code when
  // it is above 200; every other case answers 500.
  if (!processor->ErrorMessage().empty()) {
    const int status = read && processor->ResponseCode() > 200 ? processor->ResponseCode() : 500;
    LogMsg(0, "Error in processor, returning " + std::to_string(status));
    Answer(AResponseInfo, status, "Error processing request");
    return;
  }
  LogMsg(9, "     Processing complete.");
  LogMsg(9, rule);
  LogMsg(9, "Response:");
  LogMsg(9, rule);
  // Example: 404 is kept, a blank or non-numeric code becomes 200, and 42 or 700 become 500.
  int status = StrToIntDef(Trim(processor->Variable("RESPONSECODE")), 200);
  if (status < 100 || status > 599) status = 500;
  // The built-ins answer texts with their quotes escaped; the body is sent exactly otherwise
  // (not trimmed: a CSV answer keeps the CR LF of its last line).
  const std::string body = RemoveQuoteEscapes(processor->Variable("RESPONSEBODY"));
  LogMsg(9, "Transmitting response...");
  Answer(AResponseInfo, status, body);
  LogMsg(9, rule);
}

}  // namespace norvo
