// Thin holders for the controls a dialog binds with DDX_Control. They do not
// own their windows: the dialog does.
#pragma once

#include <windows.h>

#include <string>

class CWnd {
 public:
  HWND m_hWnd = nullptr;

  void SetText(const std::string& strText) const { SetWindowTextA(m_hWnd, strText.c_str()); }
  std::string GetText() const;
  // Paints pending updates now instead of at the next paint cycle.
  void UpdateNow() const { UpdateWindow(m_hWnd); }
};

using CEdit = CWnd;
using CStatic = CWnd;

class CProgressCtrl : public CWnd {
 public:
  int SetPos(int nPos) const;
  int GetPos() const;
};

class CListCtrl : public CWnd {
 public:
  int InsertColumn(int nCol, const char* pszHeading, int nFormat, int nWidth) const;
  // Text-only item (no image, state or item data); returns its index or -1.
  int InsertItem(int nItem, const char* pszText) const;
  DWORD SetExtendedStyle(DWORD dwExStyle) const;
  int GetItemCount() const;
  std::string GetItemText(int nItem, int nSubItem) const;
};
