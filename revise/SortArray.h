// Owning, ordered array of object pointers. Elements are appended in order,
// kept in that order and deleted when the array is cleared or destroyed.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

template <class T>
class CSortArray {
 public:
  CSortArray() = default;
  CSortArray(const CSortArray&) = delete;
  CSortArray& operator=(const CSortArray&) = delete;
  CSortArray(CSortArray&&) = default;
  CSortArray& operator=(CSortArray&&) = default;

  size_t GetSize() const { return m_aItems.size(); }
  bool IsEmpty() const { return m_aItems.empty(); }
  T* GetAt(size_t i) const { return m_aItems[i].get(); }
  T* operator[](size_t i) const { return m_aItems[i].get(); }

  // Takes ownership; returns the element for further filling.
  T* Add(std::unique_ptr<T> pItem) {
    m_aItems.push_back(std::move(pItem));
    return m_aItems.back().get();
  }

  void RemoveAll() { m_aItems.clear(); }
  void Reserve(size_t n) { m_aItems.reserve(n); }

  typename std::vector<std::unique_ptr<T>>::const_iterator begin() const { return m_aItems.begin(); }
  typename std::vector<std::unique_ptr<T>>::const_iterator end() const { return m_aItems.end(); }

 private:
  std::vector<std::unique_ptr<T>> m_aItems;
};

// Ordered array of objects held by value, read like CSortArray (an element
// is reached through a pointer), for the many small records of a patch: one
// allocation for all of them instead of one each. A pointer to an element
// stays good until the array grows past the room Reserve made.
//
// Arrays can share one list (Share): the records of a difference block that
// several entries name are read once and held once.
template <class T>
class CValueArray {
 public:
  CValueArray() = default;
  CValueArray(const CValueArray&) = delete;
  CValueArray& operator=(const CValueArray&) = delete;

  size_t GetSize() const { return m_pItems ? m_pItems->size() : 0; }
  bool IsEmpty() const { return GetSize() == 0; }
  const T* operator[](size_t i) const { return &(*m_pItems)[i]; }
  T* operator[](size_t i) { return &Own()[i]; }

  // A new element at the end, for filling.
  T* Add() {
    Own().emplace_back();
    return &Own().back();
  }

  void RemoveAll() { m_pItems.reset(); }
  void Reserve(size_t n) { Own().reserve(n); }

  // From here on this array reads other's elements, without a copy. Filled
  // again (Add), it gets a list of its own first.
  void Share(const CValueArray& other) { m_pItems = other.m_pItems; }

  // Iterates over pointers to the elements, as CSortArray does.
  class const_iterator {
   public:
    explicit const_iterator(const T* p) : m_p(p) {}
    const T* operator*() const { return m_p; }
    const_iterator& operator++() {
      ++m_p;
      return *this;
    }
    bool operator!=(const const_iterator& other) const { return m_p != other.m_p; }

   private:
    const T* m_p;
  };
  const_iterator begin() const { return const_iterator(m_pItems ? m_pItems->data() : nullptr); }
  const_iterator end() const { return const_iterator(m_pItems ? m_pItems->data() + m_pItems->size() : nullptr); }

 private:
  // The list to fill: a new one unless this array alone holds its list.
  std::vector<T>& Own() {
    if (!m_pItems || m_pItems.use_count() != 1) {
      m_pItems = m_pItems ? std::make_shared<std::vector<T>>(*m_pItems) : std::make_shared<std::vector<T>>();
    }
    return *m_pItems;
  }

  std::shared_ptr<std::vector<T>> m_pItems;
};
