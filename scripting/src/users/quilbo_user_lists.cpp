#include "users/quilbo_user_lists.h"

namespace norvo {

std::unique_ptr<TQXStringList> QuilboUserList;
std::unique_ptr<TQXStringList> QuilboSecondUserList;

namespace {

// The first list frees its lines' objects as it goes, one by one from the last, going on past an
// object that fails to go away (TQXStringList's destructor).
void FreeLists() {
  QuilboUserList.reset();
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
