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
