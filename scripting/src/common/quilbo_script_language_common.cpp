/*
 * Builds the built-in table, the lookup index, the operation count and the abstract operation
 * bodies from one list, script_builtins.inc, by defining its four macros differently before each
 * include. At run time PreProcessStringExpression finds a built-in from the text before the first
 * "(" and passes the text between the brackets to the built-in's operation. The operation returns
 * the text that replaces the expression. The operations defined in this file read the script
 * variables, the authentication's user, the layout folder and the SMTP settings. The e-mail
 * built-in turns every send failure into a quoted result name instead of an exception.
 */
#include "common/quilbo_script_language_common.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <unordered_map>

#include "common/response_stack.h"
#include "common/result_codes.h"
#include "foundation/abstract_error.h"
#include "foundation/folder_files.h"
#include "foundation/log_routines.h"
#include "foundation/paths_and_flags.h"
#include "foundation/secret_mask.h"
#include "foundation/streams.h"
#include "foundation/string_utils.h"
#include "language/qx_parser.h"
#include "mail/base64_text.h"
#include "mail/quilbo_config.h"
#include "mail/qx_net.h"
#include "retailpro/framework_common.h"
#include "retailpro/rpro_common.h"
#include "users/quilbo_users.h"

namespace norvo {

// ---- the built-in table ----

const std::vector<TScriptBuiltin>& ScriptBuiltins() {
  // Each kind of entry becomes one table row. Placeholders and routed built-ins point to their
  // member operation, while unrouted and name-only entries get nullptr and so answer "".
  static const std::vector<TScriptBuiltin> table{
#define NORVO_SCRIPT_BUILTIN(name, operation, body) {name, &TQuilboScriptLanguageCommon::operation, false},
#define NORVO_SCRIPT_UNROUTED(name, operation, body) {name, nullptr, false},
#define NORVO_SCRIPT_NAME_ONLY(name) {name, nullptr, false},
#define NORVO_SCRIPT_PLACEHOLDER(name, operation) {name, &TQuilboScriptLanguageCommon::operation, true},
#include "common/script_builtins.inc"
#undef NORVO_SCRIPT_BUILTIN
#undef NORVO_SCRIPT_UNROUTED
#undef NORVO_SCRIPT_NAME_ONLY
#undef NORVO_SCRIPT_PLACEHOLDER
  };
  return table;
}

const TScriptBuiltin* FindScriptBuiltin(const std::string& AName) {
  static const std::unordered_map<std::string, const TScriptBuiltin*> index = [] {
    std::unordered_map<std::string, const TScriptBuiltin*> map;
    // The key is upper-cased, so callers must upper-case the name before lookup. emplace does not
    // overwrite an existing key, so when two entries share a name, the first one in table order
    // wins.
    for (const auto& builtin : ScriptBuiltins()) map.emplace(UpperCase(builtin.Name), &builtin);  // the first stays
    return map;
  }();
  const auto it = index.find(AName);
  return it == index.end() ? nullptr : it->second;
}

int ScriptBuiltinOperationCount() {
  int count = 0;
// Name-only entries are not counted because they have no member operation; every other kind has
// one.
#define NORVO_SCRIPT_BUILTIN(name, operation, body) ++count;
#define NORVO_SCRIPT_UNROUTED(name, operation, body) ++count;
#define NORVO_SCRIPT_NAME_ONLY(name)
#define NORVO_SCRIPT_PLACEHOLDER(name, operation) ++count;
#include "common/script_builtins.inc"
#undef NORVO_SCRIPT_BUILTIN
#undef NORVO_SCRIPT_UNROUTED
#undef NORVO_SCRIPT_NAME_ONLY
#undef NORVO_SCRIPT_PLACEHOLDER
  return count;
}

// The operations a derived processor implements.
#define NORVO_SCRIPT_BODY_ABSTRACT(operation) \
  std::string TQuilboScriptLanguageCommon::operation(const std::string&) { throw EAbstractError(); }
// The body tag of each entry is pasted onto NORVO_SCRIPT_BODY_, which picks between two outcomes.
// ABSTRACT defines an operation that throws EAbstractError. OWN defines nothing here, so the
// operation's body must be written by hand (such as the bodies later in this file). Placeholders
// are always abstract.
#define NORVO_SCRIPT_BODY_OWN(operation)
#define NORVO_SCRIPT_BUILTIN(name, operation, body) NORVO_SCRIPT_BODY_##body(operation)
#define NORVO_SCRIPT_UNROUTED(name, operation, body) NORVO_SCRIPT_BODY_##body(operation)
#define NORVO_SCRIPT_NAME_ONLY(name)
#define NORVO_SCRIPT_PLACEHOLDER(name, operation) NORVO_SCRIPT_BODY_ABSTRACT(operation)
#include "common/script_builtins.inc"
#undef NORVO_SCRIPT_BUILTIN
#undef NORVO_SCRIPT_UNROUTED
#undef NORVO_SCRIPT_NAME_ONLY
#undef NORVO_SCRIPT_PLACEHOLDER
#undef NORVO_SCRIPT_BODY_ABSTRACT
#undef NORVO_SCRIPT_BODY_OWN

// ---- the processor ----

TQuilboScriptLanguageCommon::TQuilboScriptLanguageCommon() { FAliases.SetOwnsObjects(true); }

// The response manager is process-wide and keeps one stack per processor. Clearing this
// processor's stack here means no stack refers to the processor after it is gone.
TQuilboScriptLanguageCommon::~TQuilboScriptLanguageCommon() {
  FResponseList.clear();
  ClearStateCache();
  ResponseManager().Clear(this);
  FAllocatedBOs.clear();
  try {
    // An exception raised while freeing the aliases' objects is logged instead of leaving the
    // destructor.
    FAliases.Clear();
  } catch (const std::exception& e) {
    LogExc(e, ClassName() + ".Destroy while freeing FAliases");
  }
}

void TQuilboScriptLanguageCommon::ClearStateCache() {
  if (!FStateCache) return;
  // The cached objects are freed from the last to the first. Each one is freed in its own try
  // block, so one failing item is logged and the rest are still freed.
  for (std::size_t i = FStateCache->size(); i-- > 0;) {
    try {
      (*FStateCache)[i].reset();
    } catch (const std::exception& e) {
      LogExc(e, ClassName() + ".ClearStateCache while freeing item " + std::to_string(i) + " in FStateCache");
    }
  }
  FStateCache.reset();
}

void TQuilboScriptLanguageCommon::SetScript(const std::string& AValue) {
  SetScriptStream(std::make_unique<TAnsiTextStream>(std::make_unique<TMemoryStream>(AValue)));
}

void TQuilboScriptLanguageCommon::OpenScript() {
  // The flag is set before the engine opens the script, so it is already true while the base
  // OpenScript runs.
  SetScriptIsOpen(true);
  TSimpleScriptLanguageEngine::OpenScript();
}

int TQuilboScriptLanguageCommon::ResponseCode() const {
  return StrToIntDef(ScriptVars().Value("ResponseCode"), 0);
}

void TQuilboScriptLanguageCommon::SetResponseCode(int AValue) {
  ScriptVars().SetValue("ResponseCode", std::to_string(AValue));
}

std::string TQuilboScriptLanguageCommon::ResponseBody() const {
  const std::string value = ScriptVars().Value("ResponseBody");
  // The engine's no-value marker means the variable was never set; it is reported as an empty
  // body.
  return value == kNoValueMarker ? std::string() : value;
}

void TQuilboScriptLanguageCommon::SetResponseBody(const std::string& AValue) {
  ScriptVars().SetValue("ResponseBody", AValue);
}

std::string TQuilboScriptLanguageCommon::PreProcessStringExpression(const std::string& s) {
  try {
    const std::size_t open = s.find('(');
    if (open != std::string::npos) {
      // The key is everything up to and including the first "(", upper-cased, because the table
      // names keep their "(". The argument text is what follows, trimmed and cut at the last ")".
      // For example, "name( a, b ) " would give the key "NAME(" and the argument text "a, b".
      // Without a ")", the arguments are empty. A leading space before the name means no built-in
      // is found.
      if (const TScriptBuiltin* builtin = FindScriptBuiltin(UpperCase(s.substr(0, open + 1)))) {
        std::string params = Trim(s.substr(open + 1));
        const std::size_t close = params.rfind(')');
        params = close == std::string::npos ? std::string() : Trim(params.substr(0, close));
        return builtin->Operation ? (this->*builtin->Operation)(params) : std::string();
      }
    }
    return TSimpleScriptLanguageEngine::PreProcessStringExpression(s);
  } catch (const EQuilboScriptException&) {
    throw;
  } catch (const std::exception& e) {
    LogExc(e, ClassName() + ".PreProcessStringExpression processing line #" + std::to_string(form_line_no) + ": \"" +
                  VisibleNul(s) + "\"");
    SetError(5, ExceptionClassName(e) + ": " + VisibleNul(ExceptionMessage(e)));
    throw;
  }
}

// ---- arguments, codes and properties ----

std::vector<std::string> TQuilboScriptLanguageCommon::ParseFunctionParams(const std::string& AParams, int AExpected,
                                                                         const std::string& AFunctionName) {
  const std::string tokenChars = "()*+,/=[\\]|";
  TQXStringParserInput input(Trim(AParams));
  // The parser is given four character sets: control characters up to 13 and the comma act as
  // separators; the operator characters become separate tokens; letters, digits, space, "-", "."
  // and "_" (plus the operators) form words; and the quote and bracket characters enclose quoted
  // text.
  TQXParser parser(&input, CharRange(0, 13) | CharSetOf(","), CharSetOf(tokenChars),
                   CharSetOf(" -._" + tokenChars) | CharRange('0', '9') | CharRange('A', 'Z') | CharRange('a', 'z'),
                   CharSetOf("\"'[]"));
  std::vector<std::string> params;
  parser.ParseToList(params);
  // The count is only checked when AExpected is 0 or more. If AExpected is 2 and three arguments
  // arrive, the error message names the third one, params[2], which is the first extra argument.
  if (AExpected >= 0) {
    if (static_cast<int>(params.size()) < AExpected)
      throw ETooFewParamsException("Too few parameters in call to " + AFunctionName);
    if (static_cast<int>(params.size()) > AExpected)
      throw EInvalidParamException("Invalid parameter \"" + VisibleNul(params[static_cast<std::size_t>(AExpected)]) +
                                   "\" in call to " + AFunctionName);
  }
  return params;
}

std::string TQuilboScriptLanguageCommon::CodeToStr(int AValue) { return ResultCodeName(AValue); }

int TQuilboScriptLanguageCommon::AttributePropertyNameToID(const std::string& APropertyName) {
  return AttributePropertyID(APropertyName);
}

// ---- the built-ins with a body ----

std::string TQuilboScriptLanguageCommon::PermissionsXML(const std::string& AXML) { return AXML + "<PERMISSIONS />"; }

std::string TQuilboScriptLanguageCommon::Process_GETDEVICECONFIGURATION(const std::string&) {
  // Without an authentication or without a user, the call fails as a script error instead of
  // returning XML.
  const TQuilboUser* user = FAuthentication ? FAuthentication->User() : nullptr;
  if (!user) throw EScriptLanguageException("GETDEVICECONFIGURATION( needs an authenticated user");
  const std::string xml = "<APPLICATION Component=\"" + std::to_string(kRProAppComponent) + "\" Version=\"" +
                          kRProAppVersion + "\" Schema=\"" + std::to_string(kRProAppSchema) + "\" Build=\"" +
                          kRProAppBuild + "\" /><USER EmployeeID=\"" + std::to_string(user->EmployeeID) + "\" />";
  // The permissions element is appended only when the user's permissions are not tied to the RPro
  // user.
  return user->TiePermissionsToRProUser ? xml : PermissionsXML(xml);
}

std::string TQuilboScriptLanguageCommon::Process_GETLAYOUT(const std::string& AParams) {
  const std::string& folder = PrintLayoutsDir;
  // Without a layout folder configured, every name answers an empty quoted text.
  if (folder.empty()) return Quoted("");
  // Only a plain file name inside the layout folder.
  if (AParams.empty() || AParams.find_first_of(std::string("/\\\0", 3)) != std::string::npos ||
      AParams.find("..") != std::string::npos) {
    LogWarn(0, "Layout name refused: \"" + VisibleNul(AParams) + "\"", ClassName() + ".Process_GETLAYOUT");
    return Quoted("");
  }
  std::string content;
  // Any status other than Read answers an empty quoted text, so the script cannot tell a missing
  // file apart from an unreadable one.
  if (ReadFileInsideFolder(folder, AParams, content) != TFolderFileStatus::Read) return Quoted("");
  // The four characters are replaced with entity names, so none of them remains inside the quoted
  // result.
  content = ReplaceAll(content, "<", "&LT;");
  content = ReplaceAll(content, ">", "&GT;");
  content = ReplaceAll(content, "\"", "&DQUOT;");
  content = ReplaceAll(content, "'", "&SQUOT;");
  return Quoted(content);
}

std::string TQuilboScriptLanguageCommon::CounterValue(const std::string& AParams, int ADelta) {
  // The variable name is upper-cased. A missing or non-numeric value counts as 0, so the first
  // increment of an unknown name gives "1". The variable itself is not changed here; only the
  // computed value is returned.
  const int value = StrToIntDef(ScriptVars().Value(UpperCase(AParams)), 0);
  int result = 0;
  // __builtin_add_overflow detects overflow; for example, adding 1 to INT_MAX raises ERangeError
  // instead of wrapping around.
  if (__builtin_add_overflow(value, ADelta, &result)) throw ERangeError("Range check error");
  return Quoted(std::to_string(result));
}

std::string TQuilboScriptLanguageCommon::Process_INCVALUE(const std::string& AParams) { return CounterValue(AParams, 1); }
std::string TQuilboScriptLanguageCommon::Process_DECVALUE(const std::string& AParams) { return CounterValue(AParams, -1); }

std::string TQuilboScriptLanguageCommon::Process_GETLASTERRORMESSAGE(const std::string&) {
  return Quoted(LastErrorMessage);
}
std::string TQuilboScriptLanguageCommon::Process_GETLASTERRORCODE(const std::string&) {
  return Quoted(std::to_string(LastErrorCode));
}
std::string TQuilboScriptLanguageCommon::Process_GETLASTERRORFUNCTION(const std::string&) {
  return Quoted(LastErrorFunction);
}

// These built-ins answer a fixed quoted text without doing anything else.
std::string TQuilboScriptLanguageCommon::Process_SAVESTATE(const std::string&) { return Quoted("NOTYETIMPLEMENTED"); }
std::string TQuilboScriptLanguageCommon::Process_RESTORESTATE(const std::string&) { return Quoted("NOTYETIMPLEMENTED"); }
std::string TQuilboScriptLanguageCommon::Process_PUSHEVENTRESPONSE(const std::string&) {
  return Quoted("NOTYETIMPLEMENTED");
}
std::string TQuilboScriptLanguageCommon::Process_POPEVENTRESPONSE(const std::string&) {
  return Quoted("NOTYETIMPLEMENTED");
}
std::string TQuilboScriptLanguageCommon::Process_CLEAREVENTRESPONSESFORHANDLE(const std::string&) {
  return Quoted("NOTYETIMPLEMENTED");
}
std::string TQuilboScriptLanguageCommon::Process_CLEAREVENTRESPONSES(const std::string&) {
  return Quoted("NOTYETIMPLEMENTED");
}

// ---- e-mail ----

std::string TQuilboScriptLanguageCommon::Process_Email(const std::string& AParams) {
  // The settings are checked in this order, and the first one that is empty is the result that
  // gets returned.
  if (SMTPHost.empty()) return Quoted("NOHOST");
  if (SMTPUsername.empty()) return Quoted("NOUSERNAME");
  if (SMTPPassword.empty()) return Quoted("NOPASSWORD");
  // Each argument is one quoted name=value pair ('toaddr=someone'); names in any case.
  const std::vector<std::string> params = ParseFunctionParams(AParams, -1, "EMAIL");
  // Returns the value after the first "=" of the first argument whose name matches, ignoring
  // letter case; an unknown name gives "".
  auto value = [&params](const std::string& AName) {
    for (const auto& p : params) {
      const auto eq = p.find('=');
      if (eq != std::string::npos && SameText(p.substr(0, eq), AName)) return p.substr(eq + 1);
    }
    return std::string();
  };
  const std::string toAddr = value("toaddr");
  if (toAddr.empty()) return Quoted("NOTOADDR");
  const std::string subject = value("subject");
  std::string fromAddr = value("fromaddr");
  std::string fromName = value("fromname");
  // Undecodable Base64 is a line error; nothing is sent.
  const std::string uuBody = value("uubody");
  // A non-empty uubody takes precedence, and the plain body argument is then ignored.
  const std::string bodyText = uuBody.empty() ? value("body") : DecodeBase64(uuBody);
  std::vector<std::string> body;
  {
    // CR LF and lone CR are both turned into LF before the text is split into lines.
    const std::string text = ReplaceAll(ReplaceAll(bodyText, "\r\n", "\n"), "\r", "\n");
    std::size_t pos = 0;
    while (pos < text.size()) {
      const auto eol = text.find('\n', pos);
      body.push_back(text.substr(pos, eol == std::string::npos ? std::string::npos : eol - pos));
      if (eol == std::string::npos) break;
      pos = eol + 1;
    }
    // An empty line is always appended at the end, so "a\r\nb" gives "a", "b", "", and an empty
    // body gives a single "".
    body.emplace_back();
  }
  std::vector<std::string> attachments;
  const std::string uuAttachment = value("uuattachment");
  if (!uuAttachment.empty()) {
    // The decoded attachment text is used as a file path; if it decodes to nothing, no attachment
    // is sent.
    const std::string path = DecodeBase64(uuAttachment);
    if (!path.empty()) attachments.push_back(path);
  }
  // The configured sender address and sender name fill in whatever the call left out.
  if (fromAddr.empty()) fromAddr = SMTPFromAddress;
  if (fromName.empty()) fromName = SMTPFromName;
  try {
    LogMsg(0, "Transmitting email:", LogTagInfo, "");
    LogMsg(0, "      SMTPHost: " + MaskSecrets(SMTPHost), LogTagInfo, "");
    LogMsg(0, "      SMTPUsername: " + SMTPUsername, LogTagInfo, "");
    LogMsg(0, "      SMTPPassword: ********", LogTagInfo, "");  // never the password itself
    LogMsg(0, "      SMTPPort: " + std::to_string(SMTPPort), LogTagInfo, "");
    LogMsg(0, "      tmpFromAddr: " + VisibleNul(fromAddr), LogTagInfo, "");
    LogMsg(0, "      tmpFromName: " + VisibleNul(fromName), LogTagInfo, "");
    LogMsg(0, "      tmpToAddr: " + VisibleNul(toAddr), LogTagInfo, "");
    LogMsg(0, "      tmpSubject: " + VisibleNul(subject), LogTagInfo, "");
    // The body only by its length; its lines at the detail level.
    LogMsg(0, "      tmpBody: " + std::to_string(bodyText.size()) + " characters", LogTagInfo, "");
    for (const auto& line : body) LogMsg(9, "      tmpBody: " + VisibleNul(line), LogTagInfo, "");
    // nullptr is passed when there are no attachments, instead of an empty list.
    SendMailMessage(SMTPHost, SMTPUsername, SMTPPassword, fromAddr, fromName, toAddr, subject, body, false,
                    attachments.empty() ? nullptr : &attachments, true, SMTPPort, false);
  } catch (const ESMTPReplyError& e) {
    LogExc(e, ClassName() + ".Process_Email while sending email");
    return Quoted(SMTPReplyErrorName(e.ReplyCode));
  } catch (const ESocketError& e) {
    LogExc(e, ClassName() + ".Process_Email while sending email");
    return Quoted(SocketErrorName(e.ErrorCode));
  } catch (const std::exception& e) {
    LogExc(e, ClassName() + ".Process_Email while sending email");
    return Quoted("EMAILSENDFAILED");
  }
  return Quoted("SUCCESS");
}

}  // namespace norvo
