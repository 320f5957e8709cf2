// The program's own message dialogs (the system message box is never used)
// and the About dialog. Each message dialog is constructed without a parent,
// given its text once with SetMessage, then run with DoModal, which returns
// the id of the button that ended it (Escape and the close button: IDCANCEL).
#pragma once

#include <string>

#include "gui/Dialog.h"

// A message dialog: template nIDTemplate, whose control nIDText shows the
// message. The four dialogs below differ only in these two ids.
class CMessageDialogBase : public CDialog {
 public:
  void SetMessage(const std::string& strMessage) { m_strMessage = strMessage; }

 protected:
  CMessageDialogBase(UINT nIDTemplate, int nIDText) : CDialog(nIDTemplate), m_nIDText(nIDText) {}
  void DoDataExchange(CDataExchange* pDX) override;

 private:
  int m_nIDText;
  std::string m_strMessage;
};

// One button, "はい".
class COKDialog : public CMessageDialogBase {
 public:
  COKDialog();
};

// "はい" (IDOK) and "いいえ" (IDCANCEL).
class CMessageDialog : public CMessageDialogBase {
 public:
  CMessageDialog();
};

// Successful end: "再起動" (IDOK) and "キャンセル" (IDCANCEL).
class CNormalEndDialog : public CMessageDialogBase {
 public:
  CNormalEndDialog();
};

// Failed or stopped run: "はい" only, no close button.
class CEndDialog : public CMessageDialogBase {
 public:
  CEndDialog();
};

class CAboutDlg : public CDialog {
 public:
  CAboutDlg();
};

// Shows strMessage in a COKDialog; returns what DoModal returns.
INT_PTR ShowOKMessage(const std::string& strMessage);
// Asks with a CMessageDialog; true only when the answer is "はい".
bool AskYesNo(const std::string& strMessage);
