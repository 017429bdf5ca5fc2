#include "users/quilbo_user_lists.h"

namespace norvo {

std::unique_ptr<TQXStringList> QuilboUserList;
std::unique_ptr<TQXStringList> QuilboSecondUserList;

namespace {

void FreeLists() {
  if (QuilboUserList) {
    for (int i = QuilboUserList->Count() - 1; i >= 0; --i) {
      try {
        QuilboUserList->Delete(i);
      } catch (...) {
        // An object that fails to go away does not keep the others.
      }
    }
    QuilboUserList.reset();
  }
  QuilboSecondUserList.reset();
}

}  // namespace

void InitializeQuilboUserLists() {
  FreeLists();
  QuilboUserList = std::make_unique<TQXStringList>();
  QuilboSecondUserList = std::make_unique<TQXStringList>();
  // Its lines' objects are not its own.
  QuilboSecondUserList->SetOwnsObjects(false);
}

void FinalizeQuilboUserLists() { FreeLists(); }

}  // namespace norvo
