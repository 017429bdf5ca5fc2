/*
 * Entries are kept in plain vectors: a stack appends each new entry, and the manager appends each
 * new stack in creation order. Pops search from the end, so they find the newest entry. An entry
 * records the processor of its stack when it is pushed. Every manager operation holds the
 * recursive lock, which is what allows Pop by handle to call Pop by processor while already
 * holding it.
 */
#include "common/response_stack.h"

#include <algorithm>
#include <string>

#include "foundation/log_routines.h"
#include "foundation/string_utils.h"

namespace norvo {

void TResponseStack::Push(int ABOHandle, int AButtonClicked, bool AHandled) {
  FItems.push_back(std::make_unique<TResponseEntry>(ScriptProcessor, ABOHandle, AButtonClicked, AHandled));
}

std::unique_ptr<TResponseEntry> TResponseStack::Pop(int ABOHandle) {
  // The search runs backwards, so the newest entry for the handle is the one taken out.
  for (auto it = FItems.rbegin(); it != FItems.rend(); ++it) {
    if ((*it)->BOHandle != ABOHandle) continue;
    std::unique_ptr<TResponseEntry> entry = std::move(*it);
    // std::next(it).base() is the forward iterator to the same element that it points to; erasing
    // base() itself would remove the following element instead.
    FItems.erase(std::next(it).base());
    return entry;
  }
  return nullptr;
}

void TResponseStack::ClearHandle(int ABOHandle) {
  std::erase_if(FItems, [ABOHandle](const auto& entry) { return entry->BOHandle == ABOHandle; });
}

std::vector<std::unique_ptr<TResponseStack>>::iterator TResponseManager::FindStack(
    TQuilboScriptLanguageCommon* AScriptProcessor) {
  return std::find_if(FList.begin(), FList.end(),
                      [AScriptProcessor](const auto& stack) { return stack->ScriptProcessor == AScriptProcessor; });
}

void TResponseManager::Push(TQuilboScriptLanguageCommon* AScriptProcessor, int ABOHandle, int AButtonClicked,
                            bool AHandled) {
  TRecursiveMutexLock lock(FCS);
  auto it = FindStack(AScriptProcessor);
  if (it == FList.end()) {
    // A new stack is appended at the end, and it becomes the target of the push.
    FList.push_back(std::make_unique<TResponseStack>(AScriptProcessor));
    it = std::prev(FList.end());
  }
  (*it)->Push(ABOHandle, AButtonClicked, AHandled);
}

std::unique_ptr<TResponseEntry> TResponseManager::Pop(TQuilboScriptLanguageCommon* AScriptProcessor, int ABOHandle) {
  TRecursiveMutexLock lock(FCS);
  auto it = FindStack(AScriptProcessor);
  if (it == FList.end()) return nullptr;
  std::unique_ptr<TResponseEntry> entry = (*it)->Pop(ABOHandle);
  if (!entry) return nullptr;
  LogMsg(0,
         "SCRLANG: Popped response from stack: handle=" + std::to_string(entry->BOHandle) +
             "  button=" + std::to_string(entry->ButtonClicked) + "  handled=" + BoolToText(entry->Handled),
         LogTagInfo, "");
  // The iterator is still valid because the list has not changed since FindStack. An emptied stack
  // is removed, so EntryCount then answers -1 for this processor.
  if ((*it)->Count() == 0) FList.erase(it);
  return entry;
}

std::unique_ptr<TResponseEntry> TResponseManager::Pop(int ABOHandle) {
  TRecursiveMutexLock lock(FCS);
  // The stacks are walked from the newest to the oldest, and the lock is taken again by the inner
  // Pop, which the recursive mutex allows.
  for (std::size_t i = FList.size(); i-- > 0;) {
    // The stack may be removed by the pop that finds the entry; the walk ends there.
    if (auto entry = Pop(FList[i]->ScriptProcessor, ABOHandle)) return entry;
  }
  return nullptr;
}

void TResponseManager::ClearHandle(TQuilboScriptLanguageCommon* AScriptProcessor, int ABOHandle) {
  TRecursiveMutexLock lock(FCS);
  auto it = FindStack(AScriptProcessor);
  if (it != FList.end()) (*it)->ClearHandle(ABOHandle);
}

void TResponseManager::Clear(TQuilboScriptLanguageCommon* AScriptProcessor) {
  TRecursiveMutexLock lock(FCS);
  auto it = FindStack(AScriptProcessor);
  if (it != FList.end()) FList.erase(it);
}

int TResponseManager::StackCount() {
  TRecursiveMutexLock lock(FCS);
  return static_cast<int>(FList.size());
}

int TResponseManager::EntryCount(TQuilboScriptLanguageCommon* AScriptProcessor) {
  TRecursiveMutexLock lock(FCS);
  auto it = FindStack(AScriptProcessor);
  // -1 means the processor has no stack at all. A stack left empty by ClearHandle still answers 0.
  return it == FList.end() ? -1 : (*it)->Count();
}

TResponseManager& ResponseManager() {
  static TResponseManager manager;
  return manager;
}

}  // namespace norvo
