/*
 * TQXStringList keeps an ordered list of text lines in FLines, each paired with an optional object
 * pointer. Index accessors check bounds and throw EStringListError. Name lookups compare
 * case-insensitively and use the first match. When FOwnsObjects is set, Delete and Clear also
 * delete each line's object. The UpperCaseStrings overloads trim and upper-case every line in
 * place.
 */
#include "foundation/qx_string_list.h"

#include <exception>

#include "foundation/string_utils.h"

namespace norvo {

TQXStringList::~TQXStringList() {
  // A destructor must not throw. Clear stops at an object that fails to go (its line is gone by
  // then); the lines above it still own their objects, so it goes on until the list is empty.
  while (Count() > 0) {
    try {
      Clear();
    } catch (...) {
      // See above: the loop goes on until the list is empty.
    }
  }
}

namespace {
EStringListError IndexError(int AIndex) {
  return EStringListError("List index out of bounds (" + std::to_string(AIndex) + ")");
}
}  // namespace

void TQXStringList::CheckIndex(int AIndex) const {
  // Valid indexes run from 0 to Count()-1; with 3 lines, index 3 or -1 throws.
  if (AIndex < 0 || AIndex >= Count()) throw IndexError(AIndex);
}

const std::string& TQXStringList::Strings(int AIndex) const {
  CheckIndex(AIndex);
  return FLines[static_cast<std::size_t>(AIndex)].Text;
}

void TQXStringList::SetStrings(int AIndex, const std::string& AText) {
  CheckIndex(AIndex);
  FLines[static_cast<std::size_t>(AIndex)].Text = AText;
}

TObject* TQXStringList::Objects(int AIndex) const {
  CheckIndex(AIndex);
  return FLines[static_cast<std::size_t>(AIndex)].Object;
}

void TQXStringList::SetObjects(int AIndex, TObject* AObject) {
  CheckIndex(AIndex);
  FLines[static_cast<std::size_t>(AIndex)].Object = AObject;
}

int TQXStringList::Add(const std::string& AText) { return AddObject(AText, nullptr); }

int TQXStringList::AddObject(const std::string& AText, TObject* AObject) {
  FLines.push_back({AText, AObject});
  return Count() - 1;
}

void TQXStringList::InsertObject(int AIndex, const std::string& AName, TObject* AObject) {
  // A negative index appends instead of failing. An index equal to Count() inserts at the end, so
  // only indexes above Count() throw.
  if (AIndex < 0) {
    AddObject(AName, AObject);
    return;
  }
  if (AIndex > Count()) throw IndexError(AIndex);
  FLines.insert(FLines.begin() + AIndex, TLine{AName, AObject});
}

int TQXStringList::IndexOf(const std::string& AText) const {
  for (std::size_t i = 0; i < FLines.size(); ++i)
    if (SameText(FLines[i].Text, AText)) return static_cast<int>(i);
  // -1 means no line matched, even ignoring case.
  return -1;
}

TObject* TQXStringList::ObjectByName(const std::string& AName) const {
  const int i = IndexOf(AName);
  // nullptr stands both for a missing name and for a line that has no object.
  return i < 0 ? nullptr : FLines[static_cast<std::size_t>(i)].Object;
}

void TQXStringList::Delete(int AIndex) {
  CheckIndex(AIndex);
  TObject* object = FLines[static_cast<std::size_t>(AIndex)].Object;
  FLines.erase(FLines.begin() + AIndex);
  if (FOwnsObjects && object != nullptr) {
    try {
      delete object;
    } catch (const std::exception& e) {
      // Only std::exception is rewrapped with the class name; any other thrown type propagates
      // unchanged.
      throw Exception(ExceptionClassName(e) + " exception freeing owned object in TQXStringList.Delete");
    }
  }
}

void TQXStringList::Clear() {
  if (!FOwnsObjects) {
    FLines.clear();
    return;
  }
  // Deleting from the last line down keeps every index still to be visited valid.
  for (int i = Count() - 1; i >= 0; --i) Delete(i);
}

// A missing name gives -1, which CheckIndex in Delete rejects with an index error.
void TQXStringList::RemoveName(const std::string& AName) { Delete(IndexOf(AName)); }

std::vector<std::string>& UpperCaseStrings(std::vector<std::string>& AList) {
  for (std::string& line : AList) line = UpperCase(Trim(line));
  return AList;
}

TQXStringList& UpperCaseStrings(TQXStringList& AList) {
  // Only the text changes; each line keeps its object.
  for (int i = 0; i < AList.Count(); ++i) AList.SetStrings(i, UpperCase(Trim(AList.Strings(i))));
  return AList;
}

}  // namespace norvo
