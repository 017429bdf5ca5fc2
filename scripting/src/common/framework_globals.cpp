#include "common/framework_globals.h"

namespace norvo {

std::unique_ptr<TQXStringList> FrameworkObjectList;
std::string FrameworkObjectListText;
std::unique_ptr<TQXStringList> FrameworkSecondObjectList;
TObject* FrameworkObject = nullptr;

void InitializeFrameworkGlobals() {
  // A list going frees its lines' objects one by one from the last, going on past an object that
  // fails to go away (TQXStringList's destructor).
  FrameworkObjectList.reset();
  FrameworkSecondObjectList.reset();
  FrameworkObjectList = std::make_unique<TQXStringList>();
  FrameworkSecondObjectList = std::make_unique<TQXStringList>();
  FrameworkObjectListText.clear();
}

void FinalizeFrameworkGlobals() {
  FrameworkObjectList.reset();
  FrameworkSecondObjectList.reset();
  FrameworkObjectListText.clear();
  TObject* object = FrameworkObject;
  FrameworkObject = nullptr;
  try {
    delete object;
  } catch (...) {
  }
}

}  // namespace norvo
