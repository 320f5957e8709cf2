// Dialog base: modal (DoModal) and modeless (Create) dialogs from templates.
//
// One static dialog procedure finds the C++ object (its pointer is kept in the
// window's DWLP_USER slot from WM_INITDIALOG on) and calls OnMessage, where each
// dialog handles its messages in one switch and passes the rest to its base.
// A dialog that its OnInitDialog neither shows nor moves opens centred over
// its visible owner, else over the screen's work area.
#pragma once

#include <windows.h>

#include <string>

#include "gui/Controls.h"

class CDialog;

// Direction of a data exchange: TRUE reads the controls into the members,
// FALSE puts the members into the controls.
class CDataExchange {
 public:
  CDataExchange(CDialog* pDlg, BOOL bSaveAndValidate) : m_pDlgWnd(pDlg), m_bSaveAndValidate(bSaveAndValidate) {}
  CDialog* m_pDlgWnd;
  BOOL m_bSaveAndValidate;
};

// Text of control nIDC <-> strValue.
void DDX_Text(CDataExchange* pDX, int nIDC, std::string& strValue);
// Binds control nIDC to wndControl (once; later exchanges keep the binding).
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& wndControl);

class CDialog {
 public:
  explicit CDialog(UINT nIDTemplate, HWND hParent = nullptr);
  // A modeless window still open is destroyed with its object.
  virtual ~CDialog();
  CDialog(const CDialog&) = delete;
  CDialog& operator=(const CDialog&) = delete;

  // Runs the dialog modally; returns the EndDialog result, or -1 when the
  // dialog cannot be created.
  INT_PTR DoModal();
  // Creates the dialog as a modeless window owned by hParent.
  BOOL Create(UINT nIDTemplate, HWND hParent);
  BOOL DestroyWindow();
  void EndDialog(int nResult);

  BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

  // Offered every message of the status dialogs' pumps before it is dispatched;
  // TRUE means the message was consumed. The base gives the dialog its
  // keyboard navigation.
  virtual BOOL PreTranslateMessage(MSG* pMsg);
  // Removes, translates and dispatches every message waiting for any window of
  // the thread, offering each to PreTranslateMessage first.
  void PumpMessages();

  HWND GetSafeHwnd() const { return m_hWnd; }
  HWND GetDlgItem(int nIDC) const { return ::GetDlgItem(m_hWnd, nIDC); }
  BOOL ShowWindow(int nCmdShow) const { return ::ShowWindow(m_hWnd, nCmdShow); }
  BOOL UpdateWindow() const { return ::UpdateWindow(m_hWnd); }
  BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }

  HWND m_hWnd = nullptr;

 protected:
  virtual BOOL OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();
  virtual void DoDataExchange(CDataExchange* pDX);

  // The dialog's message switch. Returns true when the message was handled,
  // with lResult as its result; false sends it to the default handling.
  // The base turns commands IDOK and IDCANCEL into OnOK and OnCancel.
  virtual bool OnMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult);

 private:
  static INT_PTR CALLBACK DialogProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
  static INT_PTR Dispatch(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
  static void CenterDialog(HWND hWnd);
  // Owner of a dialog run without a parent: the thread's active window, so that
  // a message stays above the window the user was working in.
  HWND DefaultOwner() const;

  UINT m_nIDTemplate;
  HWND m_hParent;
  bool m_bModal = false;
};
