// An ordered array that owns its elements: clearing it or destroying it
// deletes them.
#pragma once

#include <memory>
#include <utility>
#include <vector>

template <class T>
class CObjectArray {
 public:
  int GetSize() const { return static_cast<int>(m_items.size()); }
  // Null when nIndex is outside the array.
  T* GetAt(int nIndex) const {
    return nIndex >= 0 && nIndex < GetSize() ? m_items[static_cast<size_t>(nIndex)].get() : nullptr;
  }
  T* Add(std::unique_ptr<T> pItem) {
    m_items.push_back(std::move(pItem));
    return m_items.back().get();
  }
  void RemoveAll() { m_items.clear(); }

 private:
  std::vector<std::unique_ptr<T>> m_items;
};
