// The main dialog: everything before the user can start (OnInitDialog), the
// revision run (OnExecute) and its end.
#pragma once

#include "gui/Dialog.h"

// CheckEnvironment's answer for an accepted system whose user lacks
// administrator rights; it follows the SYSTEM_* codes of search/SearchRules.h.
enum { SYSTEM_NOT_ADMINISTRATOR = 1005 };

class CVellumarkDlg : public CDialog {
 public:
  explicit CVellumarkDlg(HWND hParent = nullptr);
  // Releases the two program-wide objects: the search object first, then the
  // update definition.
  ~CVellumarkDlg() override;

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* pDX) override;
  bool OnMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;

  // System code (SYSTEM_WIN7, SYSTEM_WIN81 and SYSTEM_WIN10 go on), or
  // SYSTEM_NOT_ADMINISTRATOR; shows the message of a failed check itself.
  int CheckEnvironment();
  void OnExecute();
  void OnStop();
  // What a successful run removes, in this order: the download-folder
  // copies of the fonts that the search collected, then the system's font
  // cache file. One step of the run under the name it is known by; each
  // half is its own function.
  void RemoveFontCache();
  void RestartSystem();

 private:
  void RemoveDownloadCopies();
  void RemoveSystemFontCache();
  bool OnSysCommand(WPARAM wParam);
  bool OnPaint();

  CListCtrl m_listFont;
  HICON m_hIcon;
};
