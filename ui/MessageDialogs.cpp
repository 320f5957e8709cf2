#include "ui/MessageDialogs.h"

#include "res/resource.h"

COKDialog::COKDialog() : CDialog(IDD_OK_DIALOG) {}

void COKDialog::DoDataExchange(CDataExchange* pDX) { DDX_Text(pDX, IDC_EDIT_MESSAGE, m_strMessage); }

CMessageDialog::CMessageDialog() : CDialog(IDD_MESSAGE_DIALOG) {}

void CMessageDialog::DoDataExchange(CDataExchange* pDX) { DDX_Text(pDX, IDC_EDIT_MESSAGE, m_strMessage); }

CNormalEndDialog::CNormalEndDialog() : CDialog(IDD_NORMALEND_DIALOG) {}

void CNormalEndDialog::DoDataExchange(CDataExchange* pDX) { DDX_Text(pDX, IDC_STATIC_MESSAGE, m_strMessage); }

CEndDialog::CEndDialog() : CDialog(IDD_END_DIALOG) {}

void CEndDialog::DoDataExchange(CDataExchange* pDX) { DDX_Text(pDX, IDC_STATIC_MESSAGE, m_strMessage); }

CAboutDlg::CAboutDlg() : CDialog(IDD_ABOUTBOX) {}

INT_PTR ShowOKMessage(const std::string& strMessage) {
  COKDialog dlg;
  dlg.SetMessage(strMessage);
  return dlg.DoModal();
}

bool AskYesNo(const std::string& strMessage) {
  CMessageDialog dlg;
  dlg.SetMessage(strMessage);
  return dlg.DoModal() == IDOK;
}
