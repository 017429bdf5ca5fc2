#pragma once
// Pre-answered prompts of business objects, kept per script processor: an answer is an entry for
// one business-object handle, the answers of one processor form its stack, and the process-wide
// manager holds the stacks of all processors.
//
// Every operation of the manager takes its lock. The lock is recursive, so a caller may still
// bracket a sequence of calls with Enter and Leave.
#include <memory>
#include <vector>

#include "foundation/mutex.h"

namespace norvo {

class TQuilboScriptLanguageCommon;

class TResponseEntry {
 public:
  TResponseEntry(TQuilboScriptLanguageCommon* AScriptProcessor, int ABOHandle, int AButtonClicked, bool AHandled)
      : ScriptProcessor(AScriptProcessor), BOHandle(ABOHandle), ButtonClicked(AButtonClicked), Handled(AHandled) {}
  virtual ~TResponseEntry() = default;

  TQuilboScriptLanguageCommon* ScriptProcessor;  // not owned
  int BOHandle;
  int ButtonClicked;
  bool Handled;
};

// The answers of one processor, oldest first; the stack owns them.
class TResponseStack {
 public:
  explicit TResponseStack(TQuilboScriptLanguageCommon* AScriptProcessor) : ScriptProcessor(AScriptProcessor) {}
  virtual ~TResponseStack() = default;

  void Push(int ABOHandle, int AButtonClicked, bool AHandled);
  // The newest entry for the handle, taken out of the stack (the caller owns it); none: nullptr.
  std::unique_ptr<TResponseEntry> Pop(int ABOHandle);
  // Removes and frees every entry for the handle.
  void ClearHandle(int ABOHandle);
  void Clear() { FItems.clear(); }
  int Count() const { return static_cast<int>(FItems.size()); }

  TQuilboScriptLanguageCommon* const ScriptProcessor;  // not owned

 private:
  std::vector<std::unique_ptr<TResponseEntry>> FItems;
};

class TResponseManager {
 public:
  void Enter() ACQUIRE(FCS) { FCS.Lock(); }
  void Leave() RELEASE(FCS) { FCS.Unlock(); }

  // The processor's stack (created when missing) receives the entry.
  void Push(TQuilboScriptLanguageCommon* AScriptProcessor, int ABOHandle, int AButtonClicked, bool AHandled);
  // The newest entry of the processor for the handle (logged); a stack left empty is removed.
  std::unique_ptr<TResponseEntry> Pop(TQuilboScriptLanguageCommon* AScriptProcessor, int ABOHandle);
  // The newest entry for the handle in the most recently created stack that holds one.
  std::unique_ptr<TResponseEntry> Pop(int ABOHandle);
  // Frees the processor's entries for the handle; the stack stays even when empty.
  void ClearHandle(TQuilboScriptLanguageCommon* AScriptProcessor, int ABOHandle);
  // Removes and frees the processor's stack.
  void Clear(TQuilboScriptLanguageCommon* AScriptProcessor);

  int StackCount();
  // The number of entries in the processor's stack, -1 when it has none.
  int EntryCount(TQuilboScriptLanguageCommon* AScriptProcessor);

 private:
  std::vector<std::unique_ptr<TResponseStack>>::iterator FindStack(TQuilboScriptLanguageCommon* AScriptProcessor)
      REQUIRES(FCS);

  TRecursiveMutex FCS;
  std::vector<std::unique_ptr<TResponseStack>> FList GUARDED_BY(FCS);  // one per processor, in creation order
};

// The manager of the process.
TResponseManager& ResponseManager();

}  // namespace norvo
