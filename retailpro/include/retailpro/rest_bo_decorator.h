#pragma once
// What a business object needs to serve a request with a script: a decorator that creates a
// script processor for it. The business object writes the script, hands it with the request's
// data to the processor and answers with what the script leaves in RESPONSECODE and RESPONSEBODY.
// The script library implements both interfaces; without a decorator the business object's
// script operations raise "not implemented".
//
// Request data never becomes script text: attribute names, values, filter values and the output
// tags are set as script variables before the run, and the scripts name those variables. The
// business-object built-ins of the processor (CreateBO, SetFilter, Include, SetValue, ...) take
// their arguments as variable names or literals: an argument naming a variable stands for its
// value.
#include <memory>
#include <string>

namespace norvo {

class TAbstractRESTBO;
class TQuilboAuthentication;

// The outcome of a run on a worker thread: 200, or the status the run ended with, and its text.
struct TRESTBOScriptOutcome {
  int HTTPErrorCode = 200;
  std::string LastErrorMessage;
};

class TRESTBOScriptProcessor {
 public:
  virtual ~TRESTBOScriptProcessor() = default;
  virtual void SetAuthentication(TQuilboAuthentication* AValue) = 0;
  virtual void SetIncludeUnAliasedAttributes(bool AValue) = 0;
  virtual void SetVariable(const std::string& AName, const std::string& AValue) = 0;
  virtual std::string Variable(const std::string& AName) const = 0;
  virtual void SetScript(const std::string& AScript) = 0;
  virtual void OpenScript() = 0;
  // Runs the script on a worker thread and waits, within the processor's limits, for its end.
  virtual TRESTBOScriptOutcome Run() = 0;
  // The error the run recorded (a line error), empty when none.
  virtual std::string ErrorMessage() const = 0;
  // The variable ResponseCode as a number (0 when no number).
  virtual int ResponseCode() const = 0;
};

class TRESTBODecorator {
 public:
  explicit TRESTBODecorator(TAbstractRESTBO* ABO) : FBO(ABO) {}
  virtual ~TRESTBODecorator() = default;
  TRESTBODecorator(const TRESTBODecorator&) = delete;
  TRESTBODecorator& operator=(const TRESTBODecorator&) = delete;

  // A new processor for one script of the business object.
  virtual std::unique_ptr<TRESTBOScriptProcessor> CreateProcessor() = 0;
  TAbstractRESTBO* BO() const { return FBO; }

 protected:
  TAbstractRESTBO* FBO;  // the business object served (which owns the decorator)
};

}  // namespace norvo
