/*
 * Turns the holders' calls into window messages for the handle they carry, and turns the replies
 * back into C++ values. The handle must have been bound before any call, since nothing here looks
 * it up. Text comes back through a temporary buffer and is cut to the length the control reports.
 */
#include "gui/Controls.h"

#include <commctrl.h>

#include <vector>

std::string CWnd::GetText() const {
  int n = GetWindowTextLengthA(m_hWnd);
  if (n <= 0) return std::string();
  // One extra character holds the terminator. The count actually copied sets the result's length,
  // because the length asked for first may be larger than the text.
  std::vector<char> buf(static_cast<size_t>(n) + 1);
  int got = GetWindowTextA(m_hWnd, buf.data(), n + 1);
  return std::string(buf.data(), got > 0 ? static_cast<size_t>(got) : 0);
}

// Returns the position the bar had before the call.
int CProgressCtrl::SetPos(int nPos) const {
  return static_cast<int>(SendMessageA(m_hWnd, PBM_SETPOS, static_cast<WPARAM>(nPos), 0));
}

int CProgressCtrl::GetPos() const { return static_cast<int>(SendMessageA(m_hWnd, PBM_GETPOS, 0, 0)); }

int CListCtrl::InsertColumn(int nCol, const char* pszHeading, int nFormat, int nWidth) const {
  LVCOLUMNA col = {};
  col.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
  col.fmt = nFormat;
  col.cx = nWidth;
  col.pszText = const_cast<char*>(pszHeading);
  col.iSubItem = nCol;
  return static_cast<int>(SendMessageA(m_hWnd, LVM_INSERTCOLUMNA, static_cast<WPARAM>(nCol),
                                       reinterpret_cast<LPARAM>(&col)));
}

int CListCtrl::InsertItem(int nItem, const char* pszText) const {
  LVITEMA item = {};
  item.mask = LVIF_TEXT;
  item.iItem = nItem;
  // The field is not const, but inserting only reads the text.
  item.pszText = const_cast<char*>(pszText);
  return static_cast<int>(SendMessageA(m_hWnd, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
}

DWORD CListCtrl::SetExtendedStyle(DWORD dwExStyle) const {
  // wParam 0: the mask is the whole style, so the new style replaces the old one.
  return static_cast<DWORD>(SendMessageA(m_hWnd, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, static_cast<LPARAM>(dwExStyle)));
}

int CListCtrl::GetItemCount() const { return static_cast<int>(SendMessageA(m_hWnd, LVM_GETITEMCOUNT, 0, 0)); }

std::string CListCtrl::GetItemText(int nItem, int nSubItem) const {
  // Longer text is cut to 2047 characters plus the terminator.
  std::vector<char> buf(2048);
  LVITEMA item = {};
  item.iSubItem = nSubItem;
  item.pszText = buf.data();
  item.cchTextMax = static_cast<int>(buf.size());
  int n = static_cast<int>(SendMessageA(m_hWnd, LVM_GETITEMTEXTA, static_cast<WPARAM>(nItem),
                                        reinterpret_cast<LPARAM>(&item)));
  return std::string(buf.data(), n > 0 ? static_cast<size_t>(n) : 0);
}
