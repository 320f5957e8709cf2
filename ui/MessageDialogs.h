// The program's own message dialogs (the system message box is never used)
// and the About dialog. Each message dialog is constructed without a parent,
// given its text once with SetMessage, then run with DoModal, which returns
// the id of the button that ended it (Escape and the close button: IDCANCEL).
#pragma once

#include <string>

#include "gui/Dialog.h"

// One button, "はい".
class COKDialog : public CDialog {
 public:
  COKDialog();
  void SetMessage(const std::string& strMessage) { m_strMessage = strMessage; }

 protected:
  void DoDataExchange(CDataExchange* pDX) override;

 private:
  std::string m_strMessage;
};

// "はい" (IDOK) and "いいえ" (IDCANCEL).
class CMessageDialog : public CDialog {
 public:
  CMessageDialog();
  void SetMessage(const std::string& strMessage) { m_strMessage = strMessage; }

 protected:
  void DoDataExchange(CDataExchange* pDX) override;

 private:
  std::string m_strMessage;
};

// Successful end: "再起動" (IDOK) and "キャンセル" (IDCANCEL).
class CNormalEndDialog : public CDialog {
 public:
  CNormalEndDialog();
  void SetMessage(const std::string& strMessage) { m_strMessage = strMessage; }

 protected:
  void DoDataExchange(CDataExchange* pDX) override;

 private:
  std::string m_strMessage;
};

// Failed or stopped run: "はい" only, no close button.
class CEndDialog : public CDialog {
 public:
  CEndDialog();
  void SetMessage(const std::string& strMessage) { m_strMessage = strMessage; }

 protected:
  void DoDataExchange(CDataExchange* pDX) override;

 private:
  std::string m_strMessage;
};

class CAboutDlg : public CDialog {
 public:
  CAboutDlg();
};

// Shows strMessage in a COKDialog; returns what DoModal returns.
INT_PTR ShowOKMessage(const std::string& strMessage);
// Asks with a CMessageDialog; true only when the answer is "はい".
bool AskYesNo(const std::string& strMessage);
