// Owned Windows handles for the _win.cpp edges: closed on destruction, moved
// but never copied, so no exit path can forget one or close one twice.
#pragma once

#include <windows.h>

// How a kind of handle is closed.
struct CCloseHandleCloser {
  static BOOL Close(HANDLE h) { return ::CloseHandle(h); }
};
struct CFindCloseCloser {  // FindFirstFile's handles
  static BOOL Close(HANDLE h) { return ::FindClose(h); }
};

template <typename CLOSER>
class COwnedHandle {
 public:
  COwnedHandle() = default;
  explicit COwnedHandle(HANDLE h) : m_h(h) {}
  ~COwnedHandle() { Close(); }
  COwnedHandle(const COwnedHandle&) = delete;
  COwnedHandle& operator=(const COwnedHandle&) = delete;
  COwnedHandle(COwnedHandle&& other) noexcept : m_h(other.Release()) {}
  COwnedHandle& operator=(COwnedHandle&& other) noexcept {
    if (this != &other) {
      Close();
      m_h = other.Release();
    }
    return *this;
  }

  // Both markers of "no handle" that Windows functions answer with.
  static bool IsValidHandle(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  bool IsValid() const { return IsValidHandle(m_h); }
  HANDLE Get() const { return m_h; }
  // Gives the handle up without closing it.
  HANDLE Release() {
    HANDLE h = m_h;
    m_h = INVALID_HANDLE_VALUE;
    return h;
  }
  // Closes the handle now; false when closing it failed. Nothing to close
  // counts as success.
  bool Close() {
    if (!IsValid()) return true;
    return CLOSER::Close(Release()) != FALSE;
  }

 private:
  HANDLE m_h = INVALID_HANDLE_VALUE;
};

using CHandle = COwnedHandle<CCloseHandleCloser>;
using CFindHandle = COwnedHandle<CFindCloseCloser>;
