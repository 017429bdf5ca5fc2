#pragma once
// The base of the business-object script processors: the script engine plus the function-call
// syntax NAME(arguments) over the built-in list (script_builtins.inc), the result-code names,
// the attribute-property identifiers, the argument splitter of the built-ins, the response
// variables ResponseCode and ResponseBody, and the caller's authentication.
//
// A built-in call is the whole expression argument: the name begins it, in any letter case,
// immediately followed by "(". Built-ins without a body here belong to a derived processor;
// calling one raises EAbstractError, a line error.
#include <memory>
#include <string>
#include <vector>

#include "foundation/qx_string_list.h"
#include "language/script_engine.h"

namespace norvo {

class TQuilboAuthentication;

// Ends a script with an HTTP status; it passes through the evaluator and Execute unchanged.
class EQuilboScriptException : public EScriptingPassthroughException {
 public:
  EQuilboScriptException(int AHTTPErrorCode, std::string AHTTPErrorMessage, std::string AMessage)
      : EScriptingPassthroughException(std::move(AMessage)),
        HTTPErrorCode(AHTTPErrorCode),
        HTTPErrorMessage(std::move(AHTTPErrorMessage)) {}
  std::string ClassName() const override { return "EQuilboScriptException"; }
  int HTTPErrorCode;
  std::string HTTPErrorMessage;
};

class TQuilboScriptLanguageCommon : public TSimpleScriptLanguageEngine {
 public:
  TQuilboScriptLanguageCommon();
  ~TQuilboScriptLanguageCommon() override;

  std::string ClassName() const override { return "TQuilboScriptLanguageCommon"; }

  // The script text becomes the script stream.
  void SetScript(const std::string& AValue);
  void OpenScript() override;
  std::string PreProcessStringExpression(const std::string& s) override;

  // The script variable ResponseCode as a number (0 when missing or no number).
  int ResponseCode() const;
  void SetResponseCode(int AValue);
  std::string ResponseBody() const;
  void SetResponseBody(const std::string& AValue);

  TQuilboAuthentication* Authentication() const { return FAuthentication; }
  void SetAuthentication(TQuilboAuthentication* AValue) { FAuthentication = AValue; }
  bool IncludeUnAliasedAttributes() const { return FIncludeUnAliasedAttributes; }
  void SetIncludeUnAliasedAttributes(bool AValue) { FIncludeUnAliasedAttributes = AValue; }

  // The arguments of a built-in: split at commas, quotes removed, operators apart. AExpected -1:
  // any number; otherwise fewer raise ETooFewParamsException and more EInvalidParamException.
  static std::vector<std::string> ParseFunctionParams(const std::string& AParams, int AExpected,
                                                      const std::string& AFunctionName);
  static std::string CodeToStr(int AValue);
  static int AttributePropertyNameToID(const std::string& APropertyName);

  // AXML followed by the permissions element.
  virtual std::string PermissionsXML(const std::string& AXML);
  virtual void TestClear() {}

  // One operation per built-in: the argument text in, the replacement text out.
#define NORVO_SCRIPT_BUILTIN(name, operation, body) virtual std::string operation(const std::string& AParams);
#define NORVO_SCRIPT_UNROUTED(name, operation, body) virtual std::string operation(const std::string& AParams);
#define NORVO_SCRIPT_NAME_ONLY(name)
#define NORVO_SCRIPT_PLACEHOLDER(name, operation) virtual std::string operation(const std::string& AParams);
#include "common/script_builtins.inc"
#undef NORVO_SCRIPT_BUILTIN
#undef NORVO_SCRIPT_UNROUTED
#undef NORVO_SCRIPT_NAME_ONLY
#undef NORVO_SCRIPT_PLACEHOLDER

 protected:
  void ClearStateCache();

  std::vector<std::string> FAllocatedBOs;
  TQXStringList FAliases;  // owns the objects of its lines
  TQuilboAuthentication* FAuthentication = nullptr;  // not owned
  std::unique_ptr<std::vector<std::unique_ptr<TObject>>> FStateCache;
  std::vector<std::string> FResponseList;
  bool FIncludeUnAliasedAttributes = false;

 private:
  std::string CounterValue(const std::string& AParams, int ADelta);
};

// The built-in list as a table, in lookup order.
struct TScriptBuiltin {
  using TOperation = std::string (TQuilboScriptLanguageCommon::*)(const std::string&);
  const char* Name;       // with its "(" (placeholders in lower case)
  TOperation Operation;   // nullptr: the name answers ""
  bool Placeholder;
};
const std::vector<TScriptBuiltin>& ScriptBuiltins();
// The built-in of an upper-cased name with its "(" (the first entry of that name), nullptr when none.
const TScriptBuiltin* FindScriptBuiltin(const std::string& AName);
// The number of operations the processor has for built-ins.
int ScriptBuiltinOperationCount();

}  // namespace norvo
