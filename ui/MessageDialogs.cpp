/*
 * Binds each message dialog to its template and text control, and wraps two of them in helpers
 * that build the dialog, set its text and run it modally.
 */
#include "ui/MessageDialogs.h"

#include "res/resource.h"

void CMessageDialogBase::DoDataExchange(CDataExchange* pDX) { DDX_Text(pDX, m_nIDText, m_strMessage); }

COKDialog::COKDialog() : CMessageDialogBase(IDD_OK_DIALOG, IDC_EDIT_MESSAGE) {}

CMessageDialog::CMessageDialog() : CMessageDialogBase(IDD_MESSAGE_DIALOG, IDC_EDIT_MESSAGE) {}

CNormalEndDialog::CNormalEndDialog() : CMessageDialogBase(IDD_NORMALEND_DIALOG, IDC_STATIC_MESSAGE) {}

CEndDialog::CEndDialog() : CMessageDialogBase(IDD_END_DIALOG, IDC_STATIC_MESSAGE) {}

CAboutDlg::CAboutDlg() : CDialog(IDD_ABOUTBOX) {}

INT_PTR ShowOKMessage(const std::string& strMessage) {
  COKDialog dlg;
  dlg.SetMessage(strMessage);
  return dlg.DoModal();
}

bool AskYesNo(const std::string& strMessage) {
  CMessageDialog dlg;
  dlg.SetMessage(strMessage);
  // Escape and the close button give IDCANCEL, so they count as a no.
  return dlg.DoModal() == IDOK;
}
