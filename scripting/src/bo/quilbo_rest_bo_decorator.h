#pragma once
// The script library's side of a business object's REST operations: the decorator creates a
// processor (from a factory the program gives: a processor with the business-object built-ins)
// and wraps it for the business object, which runs it on the process's worker pool.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "common/quilbo_script_language_common.h"
#include "retailpro/rest_bo_decorator.h"

namespace norvo {

class TWorkerThreadManager;

class TQuilboRESTBOProcessor : public TRESTBOScriptProcessor {
 public:
  // APool nullptr: the process's pool (WorkerThreadManager()).
  TQuilboRESTBOProcessor(std::shared_ptr<TQuilboScriptLanguageCommon> AProcessor, TWorkerThreadManager* APool);

  void SetAuthentication(TQuilboAuthentication* AValue) override { FProcessor->SetAuthentication(AValue); }
  void SetIncludeUnAliasedAttributes(bool AValue) override { FProcessor->SetIncludeUnAliasedAttributes(AValue); }
  void SetVariable(const std::string& AName, const std::string& AValue) override;
  std::string Variable(const std::string& AName) const override;
  void SetScript(const std::string& AScript) override { FProcessor->SetScript(AScript); }
  void OpenScript() override { FProcessor->OpenScript(); }
  // Takes a worker thread (at most the pool's default wait), waits for the run at most the
  // processor's run-time limit and a margin, then cancels it and waits as long again. A run that
  // gets no thread or does not end answers 503 or 500.
  TRESTBOScriptOutcome Run() override;
  std::string ErrorMessage() const override { return FProcessor->ErrorMessage; }
  int ResponseCode() const override { return FProcessor->ResponseCode(); }

  TQuilboScriptLanguageCommon& Processor() { return *FProcessor; }

 private:
  std::shared_ptr<TQuilboScriptLanguageCommon> FProcessor;  // shared with the worker while it runs
  TWorkerThreadManager* FPool;
};

class TQuilboRESTBODecorator : public TRESTBODecorator {
 public:
  using TProcessorFactory = std::function<std::shared_ptr<TQuilboScriptLanguageCommon>()>;
  TQuilboRESTBODecorator(TAbstractRESTBO* ABO, TProcessorFactory AFactory, TWorkerThreadManager* APool = nullptr)
      : TRESTBODecorator(ABO), FFactory(std::move(AFactory)), FPool(APool) {}

  std::unique_ptr<TRESTBOScriptProcessor> CreateProcessor() override;

 private:
  TProcessorFactory FFactory;
  TWorkerThreadManager* FPool;
};

}  // namespace norvo
