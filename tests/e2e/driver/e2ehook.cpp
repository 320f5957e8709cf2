// e2ehook: reads, inside the driven program, what another process cannot
// read (Wine keeps a window's menus in the process that owns them). e2edrive
// hooks the program's GUI thread with E2eGetMessageHook (WH_GETMESSAGE);
// the system loads this DLL into the program for that. When the thread takes
// the query message from its queue, the hook reads the window's system menu
// and sends the result back to the driver's window (WM_COPYDATA), then turns
// the query into WM_NULL so that the program never sees it.
//
// The result, one line per item in menu order: "id<TAB>kind<TAB>text", kind
// "string" or "separator", text as the program holds it (its ANSI code page).
#include <windows.h>

#include <string>

namespace {

const char kQueryMessage[] = "e2edrive.sysmenu";
const UINT kReplyTimeoutMs = 5000;

std::string DescribeSystemMenu(HWND hwnd) {
  std::string out;
  HMENU hMenu = GetSystemMenu(hwnd, FALSE);
  if (hMenu == nullptr) return out;
  const int nItems = GetMenuItemCount(hMenu);
  for (int i = 0; i < nItems; ++i) {
    char szText[1024] = {};
    MENUITEMINFOA mii;
    ZeroMemory(&mii, sizeof mii);
    mii.cbSize = sizeof mii;
    mii.fMask = MIIM_ID | MIIM_FTYPE | MIIM_STRING;
    mii.dwTypeData = szText;
    mii.cch = sizeof szText - 1;
    if (!GetMenuItemInfoA(hMenu, static_cast<UINT>(i), TRUE, &mii)) continue;
    const bool bSeparator = (mii.fType & MFT_SEPARATOR) != 0;
    out += std::to_string(mii.wID) + "\t" + (bSeparator ? "separator" : "string") + "\t" +
           (bSeparator ? "" : szText) + "\n";
  }
  return out;
}

}  // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK E2eGetMessageHook(int nCode, WPARAM wParam,
                                                                   LPARAM lParam) {
  MSG* pMsg = reinterpret_cast<MSG*>(lParam);
  if (nCode == HC_ACTION && wParam == PM_REMOVE && pMsg != nullptr &&
      pMsg->message == RegisterWindowMessageA(kQueryMessage)) {
    std::string strReply = DescribeSystemMenu(pMsg->hwnd);
    COPYDATASTRUCT cds;
    cds.dwData = 1;
    cds.cbData = static_cast<DWORD>(strReply.size());
    cds.lpData = strReply.empty() ? nullptr : &strReply[0];
    DWORD_PTR nResult = 0;
    SendMessageTimeoutA(reinterpret_cast<HWND>(pMsg->lParam), WM_COPYDATA,
                        reinterpret_cast<WPARAM>(pMsg->hwnd), reinterpret_cast<LPARAM>(&cds),
                        SMTO_ABORTIFHUNG, kReplyTimeoutMs, &nResult);
    pMsg->message = WM_NULL;
  }
  return CallNextHookEx(nullptr, nCode, wParam, lParam);
}
