#pragma once
// The two global string lists of the users module. They exist between InitializeQuilboUserLists
// (start-up, both empty) and FinalizeQuilboUserLists (shutdown); the first list owns the objects
// attached to its lines and frees them with itself, the second attaches none of its own. Nothing
// in this system fills them.
#include <memory>

#include "foundation/qx_string_list.h"

namespace norvo {

extern std::unique_ptr<TQXStringList> QuilboUserList;
extern std::unique_ptr<TQXStringList> QuilboSecondUserList;

// Creates both lists empty; lists made before are freed first.
void InitializeQuilboUserLists();
// Frees the first list with every line's object (from the last line, going on past an object
// that fails to go away), then the second list.
void FinalizeQuilboUserLists();

}  // namespace norvo
