/*
 * Turns every NUL character into backslash-zero; strings holding none come back unchanged.
 */
#include "language/script_exceptions.h"

#include "foundation/string_utils.h"

namespace norvo {

std::string VisibleNul(const std::string& S) {
  if (S.find('\0') == std::string::npos) return S;
  return ReplaceAll(S, std::string_view("\0", 1), "\\0");
}

}  // namespace norvo
