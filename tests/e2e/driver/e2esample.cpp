// A small dialog program of our own for the harness self-test: a main dialog
// with a list view and an edit, whose Cancel button asks in a second modal
// dialog. It counts the keys that reach its message loop so that the test
// can tell a swallowed key from one that was never delivered.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>

namespace {

const int kMainDialog = 300;
const int kAskDialog = 301;
int g_nKeys = 0;

INT_PTR CALLBACK AskProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM) {
  if (msg == WM_INITDIALOG) return TRUE;
  if (msg == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    EndDialog(hDlg, LOWORD(wParam));
    return TRUE;
  }
  return FALSE;
}

void FillList(HWND hDlg) {
  HWND hList = GetDlgItem(hDlg, 1005);
  // "フォント名" in Shift-JIS: the list is filled through the ANSI API, like
  // the program's own list.
  char szHeading[] = "\x83\x74\x83\x48\x83\x93\x83\x67\x96\xbc";
  LVCOLUMNA col = {};
  col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
  col.fmt = LVCFMT_LEFT;
  col.cx = 600;
  col.pszText = szHeading;
  SendMessageA(hList, LVM_INSERTCOLUMNA, 0, reinterpret_cast<LPARAM>(&col));
  const char* paths[] = {"C:\\Fonts\\a.otf", "D:\\\x83\x74\x83\x48\x83\x93\x83\x67\\b.otf"};
  for (int i = 0; i < 2; ++i) {
    LVITEMA item = {};
    item.mask = LVIF_TEXT;
    item.iItem = i;
    item.pszText = const_cast<char*>(paths[i]);
    SendMessageA(hList, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
  }
}

INT_PTR CALLBACK MainProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG:
      FillList(hDlg);
      SetDlgItemTextA(hDlg, 1017, "keys=0");
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        SetDlgItemTextA(hDlg, 1017, "ok");
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        // Enter and Escape are swallowed by the loop below, so only the
        // button arrives here.
        if (DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(kAskDialog), hDlg,
                            AskProc, 0) == IDOK)
          DestroyWindow(hDlg);
        return TRUE;
      }
      return FALSE;
    case WM_DESTROY:
      PostQuitMessage(0);
      return TRUE;
  }
  return FALSE;
}

}  // namespace

int WINAPI WinMain(HINSTANCE hInst, HINSTANCE, LPSTR, int) {
  INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_LISTVIEW_CLASSES};
  InitCommonControlsEx(&icc);
  HWND hDlg = CreateDialogParamA(hInst, MAKEINTRESOURCEA(kMainDialog), nullptr, MainProc, 0);
  if (!hDlg) return 1;
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    if (msg.message == WM_KEYDOWN && (msg.wParam == VK_RETURN || msg.wParam == VK_ESCAPE) &&
        (msg.hwnd == hDlg || IsChild(hDlg, msg.hwnd))) {
      char sz[32];
      snprintf(sz, sizeof sz, "keys=%d", ++g_nKeys);
      SetDlgItemTextA(hDlg, 1017, sz);
      continue;
    }
    if (IsDialogMessageA(hDlg, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return 0;
}
