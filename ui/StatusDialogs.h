// The start dialog and the two status dialogs that accompany the search and
// the revision run, with the callbacks that the long-running code calls.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "gui/Dialog.h"

// Names the target fonts before the search; "次へ" ends it with IDOK, a
// confirmed "中　止" with IDCANCEL.
class CStartDialog : public CDialog {
 public:
  CStartDialog();

  // The font titles it lists, in order: the update definition's start-dialog
  // texts (the main dialog reads them anew before showing it).
  void SetTitles(std::vector<std::string> arrTitles) { m_arrTitles = std::move(arrTitles); }

 protected:
  BOOL OnInitDialog() override;
  void OnCancel() override;
  void DoDataExchange(CDataExchange* pDX) override;

 private:
  CStatic m_staticHeading;
  CStatic m_staticTitlesLeft;
  CStatic m_staticTitlesRight;
  std::vector<std::string> m_arrTitles;
};

// A modeless status dialog: its stop button (nIDStop) sets the cancel flag,
// and Enter and Escape do nothing, so that only that button stops it.
class CStatusDialog : public CDialog {
 public:
  BOOL Create(HWND hParent);
  BOOL PreTranslateMessage(MSG* pMsg) override;

  // Set by the stop button; cleared when the user does not confirm.
  bool m_bCancel = false;

 protected:
  CStatusDialog(UINT nIDTemplate, int nIDStop);
  bool OnMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;

  // Shows the dialog if it is hidden and handles the messages waiting for it
  // (a click on the stop button among them).
  void ShowAndPump();
  // A set cancel flag stays set only when the user confirms it in a yes/no
  // dialog with the text nIDConfirm. 1 when it is still set, else 0.
  int ConfirmCancel(UINT nIDConfirm);

 private:
  UINT m_nIDTemplate;
  int m_nIDStop;
};

// Modeless search dialog.
class CWaitDialog : public CStatusDialog {
 public:
  CWaitDialog();
  // Shows strText; 1 when the user confirmed a cancel, else 0.
  int ShowStatus(const std::string& strText);

  std::string m_strStatus;

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
};

// Modeless progress dialog of the revision run.
class CProgressDialog : public CStatusDialog {
 public:
  CProgressDialog();
  // nOverall: the whole run, nCurrent: the font in hand, both in percent.
  // 1 when the user confirmed a cancel, else 0.
  int ShowProgress(int nOverall, int nCurrent, const std::string& strText1, const std::string& strText2);

  // How the dialog waits (the short yield after each report and the hold of
  // the finished state): Sleep, unless a test gives its own clock.
  typedef void(WINAPI* SLEEP_FUNCTION)(DWORD dwMilliseconds);
  void SetSleep(SLEEP_FUNCTION pfnSleep) { m_pfnSleep = pfnSleep; }

 protected:
  void DoDataExchange(CDataExchange* pDX) override;

 private:
  SLEEP_FUNCTION m_pfnSleep = &::Sleep;
  CEdit m_editFont;
  CProgressCtrl m_progressOverall;
  CEdit m_editStep;
  CProgressCtrl m_progressCurrent;
  CEdit m_editOverall;
  CEdit m_editCurrent;
};

// Search callback: pWindow is the CWaitDialog. Non-zero stops the search.
int SearchCallback(const char* pszText, void* pWindow);
// Progress callback: pWindow is the CProgressDialog. 1 stops the revision.
int ProgressCallback(int nOverall, int nCurrent, const char* pszText1, const char* pszText2, void* pWindow);

// Time the progress dialog holds the finished state on screen.
constexpr DWORD kFinishedHoldMs = 1000;
