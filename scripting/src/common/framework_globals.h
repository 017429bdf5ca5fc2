#pragma once
// The framework's global lists and object: two string lists that own the objects of their lines,
// an empty text beside the first, and one object reference. A business-object layer may fill
// them; nothing in this system does. They exist between InitializeFrameworkGlobals (start-up)
// and FinalizeFrameworkGlobals (shutdown).
#include <memory>
#include <string>

#include "foundation/qx_string_list.h"

namespace norvo {

extern std::unique_ptr<TQXStringList> FrameworkObjectList;
extern std::string FrameworkObjectListText;
extern std::unique_ptr<TQXStringList> FrameworkSecondObjectList;
// Empty; freed at shutdown when set.
extern TObject* FrameworkObject;

// Creates both lists (empty, owning their lines' objects); lists made before are freed first.
void InitializeFrameworkGlobals();
// Frees every line's object of both lists and then the lists, going on past an object that fails
// to go away, and frees the object reference when set.
void FinalizeFrameworkGlobals();

}  // namespace norvo
