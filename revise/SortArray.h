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
template <class T>
class CValueArray {
 public:
  CValueArray() = default;
  CValueArray(const CValueArray&) = delete;
  CValueArray& operator=(const CValueArray&) = delete;

  size_t GetSize() const { return m_aItems.size(); }
  bool IsEmpty() const { return m_aItems.empty(); }
  const T* operator[](size_t i) const { return &m_aItems[i]; }
  T* operator[](size_t i) { return &m_aItems[i]; }

  // A new element at the end, for filling.
  T* Add() {
    m_aItems.emplace_back();
    return &m_aItems.back();
  }
  // A copy of *pItem at the end (records built in code).
  T* Add(std::unique_ptr<T> pItem) {
    m_aItems.push_back(*pItem);
    return &m_aItems.back();
  }

  void RemoveAll() { m_aItems.clear(); }
  void Reserve(size_t n) { m_aItems.reserve(n); }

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
  const_iterator begin() const { return const_iterator(m_aItems.data()); }
  const_iterator end() const { return const_iterator(m_aItems.data() + m_aItems.size()); }

 private:
  std::vector<T> m_aItems;
};
