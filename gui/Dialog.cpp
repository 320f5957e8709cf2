/*
 * Ties a C++ object to a Win32 dialog window. DoModal and Create pass the object's address as the
 * creation parameter; WM_INITDIALOG stores it in the window's DWLP_USER slot, and later messages
 * find the object there and go to OnMessage. UpdateData runs DoDataExchange, which moves values
 * between controls and members in the direction asked for. WM_NCDESTROY cuts the tie, and a null
 * m_hWnd then marks an object without a window.
 */
#include "gui/Dialog.h"

void DDX_Text(CDataExchange* pDX, int nIDC, std::string& strValue) {
  CWnd wnd;
  wnd.m_hWnd = pDX->m_pDlgWnd->GetDlgItem(nIDC);
  if (pDX->m_bSaveAndValidate) {
    strValue = wnd.GetText();
  } else {
    wnd.SetText(strValue);
  }
}

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& wndControl) {
  // Only the first exchange binds the control; later ones leave the handle as it is.
  if (wndControl.m_hWnd == nullptr) wndControl.m_hWnd = pDX->m_pDlgWnd->GetDlgItem(nIDC);
}

CDialog::CDialog(UINT nIDTemplate, HWND hParent) : m_nIDTemplate(nIDTemplate), m_hParent(hParent) {}

CDialog::~CDialog() {
  if (m_hWnd != nullptr) {
    // The derived object is already gone: no message may reach it any more.
    SetWindowLongPtrA(m_hWnd, DWLP_USER, 0);
    // With the slot cleared, the messages sent during destruction stop in Dispatch before they
    // touch the object. A modal window is left to the system's own dialog loop.
    if (!m_bModal) ::DestroyWindow(m_hWnd);
  }
}

INT_PTR CDialog::DoModal() {
  m_bModal = true;
  HWND hOwner = m_hParent != nullptr ? m_hParent : DefaultOwner();
  // Blocks until the dialog ends, and returns the value given to EndDialog.
  INT_PTR nResult = DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(m_nIDTemplate), hOwner,
                                    DialogProc, reinterpret_cast<LPARAM>(this));
  m_bModal = false;
  return nResult;
}

BOOL CDialog::Create(UINT nIDTemplate, HWND hParent) {
  m_nIDTemplate = nIDTemplate;
  m_hParent = hParent;
  m_bModal = false;
  CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(nIDTemplate), hParent, DialogProc,
                     reinterpret_cast<LPARAM>(this));
  // The handle is judged by m_hWnd, set in WM_INITDIALOG and cleared in WM_NCDESTROY, so a window
  // destroyed during its own initialisation counts as a failure.
  return m_hWnd != nullptr;
}

BOOL CDialog::DestroyWindow() {
  if (m_hWnd == nullptr) return FALSE;
  return ::DestroyWindow(m_hWnd);  // WM_NCDESTROY clears m_hWnd
}

void CDialog::EndDialog(int nResult) {
  if (m_hWnd != nullptr) ::EndDialog(m_hWnd, nResult);
}

// TRUE reads the controls into the members, FALSE writes the members to the controls. Without a
// window nothing is exchanged, and the FALSE result keeps OnOK from closing.
BOOL CDialog::UpdateData(BOOL bSaveAndValidate) {
  if (m_hWnd == nullptr) return FALSE;
  CDataExchange dx(this, bSaveAndValidate);
  DoDataExchange(&dx);
  return TRUE;
}

BOOL CDialog::PreTranslateMessage(MSG* pMsg) {
  if (m_hWnd == nullptr || pMsg->hwnd == nullptr) return FALSE;
  if (pMsg->hwnd != m_hWnd && !IsChild(m_hWnd, pMsg->hwnd)) return FALSE;
  // A TRUE result means the message has already been processed, including keys such as Tab and
  // Enter, so the caller must not dispatch it again.
  return IsDialogMessageA(m_hWnd, pMsg);
}

void CDialog::PumpMessages() {
  MSG msg;
  // Peeking does not wait, so the loop returns once the queue is empty.
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (PreTranslateMessage(&msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  // TRUE lets the system set the initial keyboard focus.
  return TRUE;
}

void CDialog::OnOK() {
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::DoDataExchange(CDataExchange*) {}

bool CDialog::OnMessage(UINT uMsg, WPARAM wParam, LPARAM, LRESULT&) {
  switch (uMsg) {
    case WM_COMMAND:
      // BN_CLICKED is 0, which is also what the dialog manager sends for Enter and Esc, so those
      // keys reach OnOK and OnCancel too.
      if (HIWORD(wParam) != BN_CLICKED) return false;
      switch (LOWORD(wParam)) {
        case IDOK:
          OnOK();
          return true;
        case IDCANCEL:
          OnCancel();
          return true;
      }
      return false;
  }
  return false;
}

void CDialog::CenterDialog(HWND hWnd) {
  RECT rcDialog;
  GetWindowRect(hWnd, &rcDialog);
  // Over a visible owner, else over the work area of the dialog's monitor.
  RECT rcArea;
  HWND hOwner = GetWindow(hWnd, GW_OWNER);
  if (hOwner != nullptr && ::IsWindowVisible(hOwner) && !IsIconic(hOwner)) {
    GetWindowRect(hOwner, &rcArea);
  } else {
    MONITORINFO mi = {};
    mi.cbSize = sizeof(mi);
    if (!GetMonitorInfoA(MonitorFromWindow(hWnd, MONITOR_DEFAULTTOPRIMARY), &mi)) return;
    rcArea = mi.rcWork;
  }
  int cx = rcDialog.right - rcDialog.left;
  int cy = rcDialog.bottom - rcDialog.top;
  // For an area from 0 to 1920 and a dialog 400 wide, x is 0 + (1920 - 400) / 2 = 760.
  int x = rcArea.left + (rcArea.right - rcArea.left - cx) / 2;
  int y = rcArea.top + (rcArea.bottom - rcArea.top - cy) / 2;
  SetWindowPos(hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

HWND CDialog::DefaultOwner() const {
  HWND hActive = GetActiveWindow();
  // A disabled active window is passed over, and the dialog then opens without an owner.
  return hActive != nullptr && IsWindowEnabled(hActive) ? hActive : nullptr;
}

INT_PTR CALLBACK CDialog::DialogProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  // Nothing may unwind through the system's frames: a failed allocation in a
  // handler ends the program's message loop with 1 instead.
  try {
    return Dispatch(hWnd, uMsg, wParam, lParam);
  } catch (...) {
    ::PostQuitMessage(1);
    // The handler may have destroyed the window before throwing, hence the check. For a modal
    // dialog, DoModal then returns IDABORT.
    if (::IsWindow(hWnd)) ::EndDialog(hWnd, IDABORT);
    return FALSE;
  }
}

INT_PTR CDialog::Dispatch(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_INITDIALOG) {
    CDialog* pDlg = reinterpret_cast<CDialog*>(lParam);
    // The slot and m_hWnd must be set before OnInitDialog, whose UpdateData needs the handle and
    // whose calls can send messages back through here.
    SetWindowLongPtrA(hWnd, DWLP_USER, reinterpret_cast<LONG_PTR>(pDlg));
    pDlg->m_hWnd = hWnd;
    RECT rcBefore;
    GetWindowRect(hWnd, &rcBefore);
    BOOL bResult = pDlg->OnInitDialog();
    // A dialog that its initialisation neither showed nor moved opens centred.
    RECT rcAfter;
    if (IsWindow(hWnd) && !::IsWindowVisible(hWnd) && GetWindowRect(hWnd, &rcAfter) && EqualRect(&rcBefore, &rcAfter)) {
      CenterDialog(hWnd);
    }
    return bResult;
  }
  CDialog* pDlg = reinterpret_cast<CDialog*>(GetWindowLongPtrA(hWnd, DWLP_USER));
  if (pDlg == nullptr) return FALSE;  // messages before WM_INITDIALOG
  if (uMsg == WM_NCDESTROY) {
    SetWindowLongPtrA(hWnd, DWLP_USER, 0);
    pDlg->m_hWnd = nullptr;
    return FALSE;
  }
  LRESULT lResult = 0;
  // FALSE hands the message to the system's default dialog handling.
  if (!pDlg->OnMessage(uMsg, wParam, lParam, lResult)) return FALSE;
  switch (uMsg) {
    // These return their result directly; every other handled message
    // returns it through DWLP_MSGRESULT.
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    case WM_COMPAREITEM:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
    case WM_QUERYDRAGICON:
      return static_cast<INT_PTR>(lResult);
  }
  // Set last, just before returning, because a nested message could overwrite the slot.
  SetWindowLongPtrA(hWnd, DWLP_MSGRESULT, lResult);
  return TRUE;
}
