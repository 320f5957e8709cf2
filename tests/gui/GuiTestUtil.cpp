#include "GuiTestUtil.h"

#include <vector>

namespace guitest {
namespace {

struct CPending {
  int nControlId = 0;
  std::function<void(HWND)> fnAction;
  int nTicks = 0;
  bool bActed = false;
  UINT_PTR nTimer = 0;
};
CPending g_pending;

// The test display has no window manager. Wine waits up to two seconds for
// one whenever a managed window is hidden; unmanaged windows spare that wait.
// The setting is read when a program starts, so each test program sets it for
// all of them: only the first run in a new prefix waits.
struct CUnmanagedWindows {
  CUnmanagedWindows() {
    for (const char* pszExe : {"gui_layer_test.exe", "gui_dialogs_test.exe"}) {
      std::string strKey = std::string("Software\\Wine\\AppDefaults\\") + pszExe + "\\X11 Driver";
      HKEY hKey = nullptr;
      if (RegCreateKeyExA(HKEY_CURRENT_USER, strKey.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &hKey,
                          nullptr) == ERROR_SUCCESS) {
        RegSetValueExA(hKey, "Managed", 0, REG_SZ, reinterpret_cast<const BYTE*>("N"), 2);
        RegCloseKey(hKey);
      }
    }
  }
};
CUnmanagedWindows g_unmanaged;

constexpr UINT kTickMs = 20;
constexpr int kMaxTicks = 500;

struct CFind {
  int nControlId;
  HWND hFound;
};

BOOL CALLBACK FindDialog(HWND hWnd, LPARAM lParam) {
  CFind* pFind = reinterpret_cast<CFind*>(lParam);
  char szClass[16] = {};
  GetClassNameA(hWnd, szClass, sizeof(szClass));
  if (lstrcmpA(szClass, "#32770") == 0 && IsWindowVisible(hWnd) && IsWindowEnabled(hWnd) &&
      GetDlgItem(hWnd, pFind->nControlId) != nullptr) {
    pFind->hFound = hWnd;
    return FALSE;
  }
  return TRUE;
}

void CALLBACK OnTick(HWND, UINT, UINT_PTR, DWORD) {
  CFind find = {g_pending.nControlId, nullptr};
  EnumThreadWindows(GetCurrentThreadId(), FindDialog, reinterpret_cast<LPARAM>(&find));
  if (find.hFound == nullptr && ++g_pending.nTicks < kMaxTicks) return;
  KillTimer(nullptr, g_pending.nTimer);
  g_pending.nTimer = 0;
  if (find.hFound == nullptr) return;
  g_pending.bActed = true;
  auto fnAction = std::move(g_pending.fnAction);
  fnAction(find.hFound);
}

}  // namespace

void OnNextDialog(int nControlId, std::function<void(HWND)> fnAction) {
  Cancel();
  g_pending.nControlId = nControlId;
  g_pending.fnAction = std::move(fnAction);
  g_pending.nTicks = 0;
  g_pending.bActed = false;
  g_pending.nTimer = SetTimer(nullptr, 0, kTickMs, OnTick);
}

bool Acted() { return g_pending.bActed; }

void Cancel() {
  if (g_pending.nTimer != 0) KillTimer(nullptr, g_pending.nTimer);
  g_pending.nTimer = 0;
}

std::string WindowText(HWND hWnd) {
  int n = GetWindowTextLengthA(hWnd);
  std::vector<char> buf(static_cast<size_t>(n > 0 ? n : 0) + 1);
  int got = GetWindowTextA(hWnd, buf.data(), static_cast<int>(buf.size()));
  return std::string(buf.data(), got > 0 ? static_cast<size_t>(got) : 0);
}

std::string ItemText(HWND hDlg, int nId) { return WindowText(GetDlgItem(hDlg, nId)); }

void Press(HWND hDlg, int nId) {
  PostMessageA(hDlg, WM_COMMAND, MAKEWPARAM(nId, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(hDlg, nId)));
}

void PostKey(HWND hWnd, WPARAM vk) { PostMessageA(hWnd, WM_KEYDOWN, vk, 1); }

}  // namespace guitest
