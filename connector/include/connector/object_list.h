#pragma once
// An owning list of objects that keeps insertion order: the list frees its items,
// from the last to the first, when it is cleared or destroyed.
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace norvo {

template <typename T>
class TObjectList {
 public:
  using Pointer = std::unique_ptr<T>;

  TObjectList() = default;
  TObjectList(TObjectList&&) noexcept = default;
  TObjectList& operator=(TObjectList&& other) noexcept {
    if (this != &other) {
      Clear();
      items_ = std::move(other.items_);
    }
    return *this;
  }
  // Deep copy (only for item types that can be copied).
  TObjectList(const TObjectList& other) { CopyFrom(other); }
  TObjectList& operator=(const TObjectList& other) {
    if (this != &other) {
      Clear();
      CopyFrom(other);
    }
    return *this;
  }
  ~TObjectList() { Clear(); }

  int Count() const { return static_cast<int>(items_.size()); }
  bool Empty() const { return items_.empty(); }

  T& operator[](int index) { return *items_.at(Checked(index)); }
  const T& operator[](int index) const { return *items_.at(Checked(index)); }
  T* Items(int index) { return items_.at(Checked(index)).get(); }
  const T* Items(int index) const { return items_.at(Checked(index)).get(); }

  // Appends the item (the list takes it over) and returns it.
  T& Add(Pointer item) {
    if (!item) throw std::invalid_argument("TObjectList::Add: null item");
    items_.push_back(std::move(item));
    return *items_.back();
  }
  template <typename... Args>
  T& Emplace(Args&&... args) {
    return Add(std::make_unique<T>(std::forward<Args>(args)...));
  }
  void Insert(int index, Pointer item) {
    if (!item) throw std::invalid_argument("TObjectList::Insert: null item");
    if (index < 0 || index > Count()) throw std::out_of_range("TObjectList::Insert: index out of range");
    items_.insert(items_.begin() + index, std::move(item));
  }
  // Frees the item at index and removes it.
  void Delete(int index) {
    if (Checked(index) >= items_.size()) throw std::out_of_range("TObjectList::Delete: index out of range");
    items_.erase(items_.begin() + index);
  }
  // Removes the item at index without freeing it.
  Pointer Extract(int index) {
    Pointer p = std::move(items_.at(Checked(index)));
    items_.erase(items_.begin() + index);
    return p;
  }
  // Moves the item at curIndex to newIndex; both must name an item (nothing moves otherwise).
  void Move(int curIndex, int newIndex) {
    if (Checked(curIndex) >= items_.size() || Checked(newIndex) >= items_.size())
      throw std::out_of_range("TObjectList::Move: index out of range");
    Pointer p = Extract(curIndex);
    Insert(newIndex, std::move(p));
  }
  void Exchange(int a, int b) { std::swap(items_.at(Checked(a)), items_.at(Checked(b))); }
  // Position of the item, or -1.
  int IndexOf(const T* item) const {
    for (std::size_t i = 0; i < items_.size(); ++i)
      if (items_[i].get() == item) return static_cast<int>(i);
    return -1;
  }
  // Frees every item, from the last to the first, and empties the list.
  void Clear() {
    while (!items_.empty()) items_.pop_back();
  }

  auto begin() { return items_.begin(); }
  auto end() { return items_.end(); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 protected:
  std::vector<Pointer>& Storage() { return items_; }

 private:
  static std::size_t Checked(int index) {
    if (index < 0) throw std::out_of_range("TObjectList: negative index");
    return static_cast<std::size_t>(index);
  }
  void CopyFrom(const TObjectList& other) {
    items_.reserve(other.items_.size());
    for (const auto& p : other.items_) items_.push_back(std::make_unique<T>(*p));
  }

  std::vector<Pointer> items_;
};

}  // namespace norvo
