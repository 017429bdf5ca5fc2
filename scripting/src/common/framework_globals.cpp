#include "common/framework_globals.h"

namespace norvo {

std::unique_ptr<TQXStringList> FrameworkObjectList;
std::string FrameworkObjectListText;
std::unique_ptr<TQXStringList> FrameworkSecondObjectList;
TObject* FrameworkObject = nullptr;

namespace {

// Frees the objects of the list's lines one by one from the last, then the list; an object that
// fails to go away does not keep the others.
void FreeOwningList(std::unique_ptr<TQXStringList>& AList) {
  if (!AList) return;
  for (int i = AList->Count() - 1; i >= 0; --i) {
    try {
      AList->Delete(i);
    } catch (...) {
    }
  }
  AList.reset();
}

}  // namespace

void InitializeFrameworkGlobals() {
  FreeOwningList(FrameworkObjectList);
  FreeOwningList(FrameworkSecondObjectList);
  FrameworkObjectList = std::make_unique<TQXStringList>();
  FrameworkSecondObjectList = std::make_unique<TQXStringList>();
  FrameworkObjectListText.clear();
}

void FinalizeFrameworkGlobals() {
  FreeOwningList(FrameworkObjectList);
  FreeOwningList(FrameworkSecondObjectList);
  FrameworkObjectListText.clear();
  TObject* object = FrameworkObject;
  FrameworkObject = nullptr;
  try {
    delete object;
  } catch (...) {
  }
}

}  // namespace norvo
