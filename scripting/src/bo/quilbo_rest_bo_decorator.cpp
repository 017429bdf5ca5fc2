/*
 * Adapts a Quilbo script processor to the REST business-object script interface. Variables are set
 * and read by upper-cased name in the processor's script variables. Run hands the processor to a
 * worker thread and turns the result into an HTTP code and text. The decorator builds each
 * processor from its factory with its pool.
 */
#include "bo/quilbo_rest_bo_decorator.h"

#include "foundation/string_utils.h"
#include "workers/quilbo_v9_worker_threads.h"

namespace norvo {

TQuilboRESTBOProcessor::TQuilboRESTBOProcessor(std::shared_ptr<TQuilboScriptLanguageCommon> AProcessor,
                                               TWorkerThreadManager* APool)
    : FProcessor(std::move(AProcessor)), FPool(APool) {}

void TQuilboRESTBOProcessor::SetVariable(const std::string& AName, const std::string& AValue) {
  FProcessor->ScriptVars().SetValue(UpperCase(AName), AValue);
}

std::string TQuilboRESTBOProcessor::Variable(const std::string& AName) const {
  std::string value;
  // A variable that is missing or holds kNoValueMarker reads as empty.
  if (!FProcessor->ScriptVars().Find(UpperCase(AName), value) || value == kNoValueMarker) return "";
  return value;
}

TRESTBOScriptOutcome TQuilboRESTBOProcessor::Run() {
  // Without a pool of its own, the shared worker thread manager is used.
  TWorkerThreadManager& pool = FPool ? *FPool : WorkerThreadManager();
  auto task = pool.AllocThread(FProcessor);
  if (!task) return {503, "No worker thread is free to run the script"};
  // Waits up to MaxRunTime plus five seconds, then cancels and waits the same span again, so a
  // script that ignores the cancel costs about twice the limit before the 500.
  const auto limit = FProcessor->MaxRunTime + std::chrono::seconds(5);
  if (!task->Wait(limit)) {
    task->Cancel();
    if (!task->Wait(limit)) return {500, "The script did not end"};  // the worker keeps the processor alive
  }
  // A script exception answers its HTTP error text and, after two blanks and a line break, its
  // own message.
  if (task->LastErrorClass() == "EQuilboScriptException")
    return {task->HTTPErrorcode(), task->LastErrorMessage() + "  \r\n" + task->LastScriptExceptionMessage()};
  return {task->HTTPErrorcode(), task->LastErrorMessage()};
}

std::unique_ptr<TRESTBOScriptProcessor> TQuilboRESTBODecorator::CreateProcessor() {
  return std::make_unique<TQuilboRESTBOProcessor>(FFactory(), FPool);
}

}  // namespace norvo
