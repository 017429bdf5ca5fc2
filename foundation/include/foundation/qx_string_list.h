#pragma once
// A list of text lines, each with an optional object attached, that owns those objects: a line
// that goes (Delete, Clear, destruction) frees its object while OwnsObjects is on. Lookups by
// line text compare without regard to case, first match wins, as in an unsorted string list.

#include <memory>
#include <string>
#include <vector>

#include "foundation/exception.h"

namespace norvo {

// The base of the objects a TQXStringList can own. Its destructor may raise, so an owner can
// report an object that fails to go away instead of ending the process.
class TObject {
 public:
  virtual ~TObject() noexcept(false) = default;
};

// A position outside the list ("List index out of bounds (n)").
class EStringListError : public Exception {
 public:
  using Exception::Exception;
  std::string ClassName() const override { return "EStringListError"; }
};

class TQXStringList {
 public:
  TQXStringList() = default;
  virtual ~TQXStringList();
  TQXStringList(const TQXStringList&) = delete;
  TQXStringList& operator=(const TQXStringList&) = delete;

  bool OwnsObjects() const { return FOwnsObjects; }
  void SetOwnsObjects(bool AValue) { FOwnsObjects = AValue; }

  int Count() const { return static_cast<int>(FLines.size()); }
  const std::string& Strings(int AIndex) const;
  void SetStrings(int AIndex, const std::string& AText);
  TObject* Objects(int AIndex) const;
  // Attaches AObject to line AIndex; the object that was there is not freed (as in the base list).
  void SetObjects(int AIndex, TObject* AObject);

  // Appends a line; its position.
  int Add(const std::string& AText);
  int AddObject(const std::string& AText, TObject* AObject);
  // With AIndex below 0 the line is appended; otherwise inserted at AIndex with AObject attached.
  virtual void InsertObject(int AIndex, const std::string& AName, TObject* AObject);

  // Position of the first line equal to AText without regard to case, -1 when there is none.
  int IndexOf(const std::string& AText) const;
  // The object of the line AName names, nullptr when no line matches.
  virtual TObject* ObjectByName(const std::string& AName) const;

  // Removes line AIndex and, while OwnsObjects is on, frees its object. An exception from freeing
  // it becomes an Exception "<class> exception freeing owned object in TQXStringList.Delete"
  // (the line is gone by then). A position outside the list raises EStringListError.
  virtual void Delete(int AIndex);
  // Removes every line; while OwnsObjects is on, one by one from the last, freeing their objects.
  virtual void Clear();
  // Delete of the line AName names; a name that is not there fails like Delete(-1).
  void RemoveName(const std::string& AName);

 private:
  struct TLine {
    std::string Text;
    TObject* Object = nullptr;
  };
  void CheckIndex(int AIndex) const;
  std::vector<TLine> FLines;
  bool FOwnsObjects = true;
};

// Every line trimmed (characters below 33 at both ends) and upper-cased (a to z only), in place.
std::vector<std::string>& UpperCaseStrings(std::vector<std::string>& AList);
TQXStringList& UpperCaseStrings(TQXStringList& AList);

}  // namespace norvo
