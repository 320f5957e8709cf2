#include "app/VellumarkDlg.h"

#include <shlobj.h>
#include <shlwapi.h>

#include <memory>
#include <new>
#include <string>

#include "app/RevisionRun.h"
#include "app/RunResult.h"
#include "app/SystemEdges.h"
#include "gui/Strings.h"
#include "res/resource.h"
#include "revise/OpenTypeManager.h"
#include "search/FolderCheckCtrl.h"
#include "search/FsRedirectionGuard.h"
#include "search/SafeDelete.h"
#include "search/SearchRules.h"
#include "ui/MessageDialogs.h"
#include "ui/StatusDialogs.h"
#include "update/ResFileCtrl.h"

namespace {

// "フォント名" in Shift-JIS: all other texts come from resources.
const char kColumnHeading[] = "\x83\x74\x83\x48\x83\x93\x83\x67\x96\xbc";
constexpr int kColumnWidth = 600;
// The restart: only a hung application is forced to close, the others may
// still save their work.
constexpr UINT kRestartFlags = EWX_REBOOT | EWX_FORCEIFHUNG;

bool IsAcceptedSystem(int nCode) { return nCode == SYSTEM_WIN7 || nCode == SYSTEM_WIN81 || nCode == SYSTEM_WIN10; }

}  // namespace

CVellumarkDlg::CVellumarkDlg(HWND hParent)
    : CDialog(IDD_VELLUMARK_DIALOG, hParent),
      m_hIcon(LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDR_MAINFRAME))) {}

CVellumarkDlg::~CVellumarkDlg() {
  ReleaseFolderCheckCtrl();
  ReleaseResFileCtrl();
}

void CVellumarkDlg::DoDataExchange(CDataExchange* pDX) { DDX_Control(pDX, IDC_LIST_FONT, m_listFont); }

BOOL CVellumarkDlg::OnInitDialog() {
  CDialog::OnInitDialog();

  HMENU hSysMenu = GetSystemMenu(m_hWnd, FALSE);
  std::string strAboutMenu;
  if (hSysMenu != nullptr && LoadResString(IDS_ABOUTBOX, strAboutMenu) && !strAboutMenu.empty()) {
    AppendMenuA(hSysMenu, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(hSysMenu, MF_STRING, IDM_ABOUTBOX, strAboutMenu.c_str());
  }

  SendMessageA(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
  SendMessageA(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));

  // Without a complete update definition the dialog opens empty; only Cancel leads on.
  CResFileCtrl* pResFile = GetResFileCtrl();
  int nDeclared = pResFile != nullptr ? pResFile->GetDeclaredCount() : 0;
  int nRead = pResFile != nullptr ? pResFile->GetEntryCount() : 0;
  if (nDeclared == 0 || nRead == 0 || nDeclared != nRead) {
    ShowOKMessage(LoadResString(IDS_UPDATE_DATA_FAILED));
    return FALSE;
  }

  CFolderCheckCtrl* pSearch = GetFolderCheckCtrl();

  if (!IsAcceptedSystem(CheckEnvironment())) {
    EndDialog(0);
    return FALSE;
  }

  // A run that ended while it overwrote a font left the font's original
  // bytes in the journal folder: they go back before anything else, so that
  // the search finds the old font again and this run revises it. Nothing to
  // tell: a copy that fails its checks or whose font is gone is not used; one
  // that cannot be used just now waits for a later start, and its font is
  // not revised meanwhile.
  RecoverPendingRevision();

  // The start dialog lists the definition's font titles, read anew for it.
  CStartDialog dlgStart;
  if (pResFile != nullptr) {
    pResFile->ReadFontTitles();
    dlgStart.SetTitles(pResFile->GetFontTitles());
  }
  if (dlgStart.DoModal() == IDCANCEL) {
    EndDialog(0);
    return FALSE;
  }

  m_listFont.InsertColumn(0, kColumnHeading, LVCFMT_LEFT, kColumnWidth);
  m_listFont.SetExtendedStyle(LVS_EX_FULLROWSELECT);

  if (pSearch == nullptr || pSearch->GetTargetCount() == 0) {
    ShowOKMessage(LoadResString(IDS_NO_TARGET_ENTRY));
    EndDialog(0);
    return FALSE;
  }

  // The main dialog stays invisible while the search runs under its dialog.
  CWaitDialog dlgWait;
  dlgWait.Create(m_hWnd);
  dlgWait.ShowWindow(SW_SHOW);
  dlgWait.UpdateWindow();
  pSearch->Search(SearchCallback, &dlgWait);

  int nCandidates = pSearch->GetCandidateCount();
  if (nCandidates == 0) {
    dlgWait.DestroyWindow();
    ShowOKMessage(LoadResString(IDS_NO_FONT_FOUND));
    EndDialog(0);
    return FALSE;
  }
  for (int i = 0; i < nCandidates; ++i) {
    const CFontRecord* pRecord = pSearch->GetCandidate(i);
    if (pRecord != nullptr) m_listFont.InsertItem(i, pRecord->m_szPath);
  }
  dlgWait.DestroyWindow();
  InvalidateRect(m_hWnd, nullptr, FALSE);
  return TRUE;
}

bool CVellumarkDlg::OnMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  switch (uMsg) {
    case WM_SYSCOMMAND:
      return OnSysCommand(wParam);
    case WM_PAINT:
      return OnPaint();
    case WM_QUERYDRAGICON:
      lResult = reinterpret_cast<LRESULT>(m_hIcon);
      return true;
    case WM_COMMAND:
      if (HIWORD(wParam) != BN_CLICKED) break;
      switch (LOWORD(wParam)) {
        case IDOK:  // "実行", and Enter
          OnExecute();
          return true;
        case IDCANCEL:  // "中止", Escape and the close button
          OnStop();
          return true;
      }
      break;
  }
  return CDialog::OnMessage(uMsg, wParam, lParam, lResult);
}

bool CVellumarkDlg::OnSysCommand(WPARAM wParam) {
  if ((wParam & 0xFFF0) != IDM_ABOUTBOX) return false;
  CAboutDlg dlgAbout;
  dlgAbout.DoModal();
  return true;
}

bool CVellumarkDlg::OnPaint() {
  if (!IsIconic(m_hWnd)) return false;
  PAINTSTRUCT ps;
  HDC hDC = BeginPaint(m_hWnd, &ps);
  SendMessageA(m_hWnd, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(hDC), 0);
  RECT rcClient;
  GetClientRect(m_hWnd, &rcClient);
  int x = (rcClient.right - rcClient.left - GetSystemMetrics(SM_CXICON) + 1) / 2;
  int y = (rcClient.bottom - rcClient.top - GetSystemMetrics(SM_CYICON) + 1) / 2;
  DrawIcon(hDC, x, y, m_hIcon);
  EndPaint(m_hWnd, &ps);
  return true;
}

int CVellumarkDlg::CheckEnvironment() {
  int nCode = QuerySystemCode();
  switch (nCode) {
    case SYSTEM_QUERY_FAILED:
      ShowOKMessage(LoadResString(IDS_INIT_ERROR));
      return nCode;
    case SYSTEM_VISTA:  // Vista passes here and is refused, silently, by the caller
    case SYSTEM_WIN7:
    case SYSTEM_WIN81:
    case SYSTEM_WIN10:
      if (!QueryAdministrator()) {
        ShowOKMessage(LoadResString(IDS_NOT_ADMINISTRATOR));
        return SYSTEM_NOT_ADMINISTRATOR;
      }
      return nCode;
    default:  // SYSTEM_OLD, SYSTEM_UNSUPPORTED and any other code
      ShowOKMessage(LoadResString(IDS_OS_NOT_SUPPORTED));
      return nCode;
  }
}

void CVellumarkDlg::OnExecute() {
  CFolderCheckCtrl* pSearch = GetFolderCheckCtrl();
  int nCount = pSearch != nullptr ? pSearch->GetCandidateCount() : 0;
  if (nCount == 0) {
    ShowOKMessage(LoadResString(IDS_NOTHING_TO_REVISE));
    return;
  }

  ShowWindow(SW_HIDE);
  CProgressDialog dlgProgress;
  dlgProgress.Create(m_hWnd);
  dlgProgress.ShowWindow(SW_SHOW);
  dlgProgress.UpdateWindow();

  const CFontRecord* pLast = nullptr;
  // Each font's patch is the one of its target entry in the search.
  const CSearchTargetLookup lookup(pSearch);
  CRevisionRun run;
  run.SetTargetLookup(&lookup);
  const int nResult = run.Run(
      nCount, [pSearch](int i) { return pSearch->GetCandidate(i); }, ProgressReporter(), &dlgProgress, &pLast);
  dlgProgress.DestroyWindow();

  if (nResult == ReviseCode(ERevise::kOk)) {
    std::string strMessage = LoadResString(IDS_NORMAL_END);
    PostMessageA(HWND_BROADCAST, WM_FONTCHANGE, 0, 0);
    RemoveFontCache();
    CNormalEndDialog dlgEnd;
    dlgEnd.SetMessage(strMessage);
    if (dlgEnd.DoModal() == IDOK) RestartSystem();
  } else {
    std::string strMessage =
        FormatString(LoadResString(MessageIdForResult(nResult)), {pLast != nullptr ? pLast->m_szPath : ""});
    PostMessageA(HWND_BROADCAST, WM_FONTCHANGE, 0, 0);
    CEndDialog dlgEnd;
    dlgEnd.SetMessage(strMessage);
    dlgEnd.DoModal();
  }
  CDialog::OnOK();
}

void CVellumarkDlg::OnStop() {
  if (AskYesNo(LoadResString(IDS_CONFIRM_STOP))) CDialog::OnCancel();
}

void CVellumarkDlg::RemoveFontCache() {
  RemoveDownloadCopies();
  RemoveSystemFontCache();
}

void CVellumarkDlg::RemoveDownloadCopies() {
  CFolderCheckCtrl* pSearch = GetFolderCheckCtrl();
  if (pSearch == nullptr) return;
  for (int i = 0; i < pSearch->GetDownloadFileCount(); ++i) {
    // Only a plain file reached through real folders goes: with administrator
    // rights a link put there since the search must not lead elsewhere.
    const char* pszFile = pSearch->GetDownloadFile(i);
    if (pszFile != nullptr && *pszFile != '\0') DeleteDownloadFile(pszFile);
  }
}

void CVellumarkDlg::RemoveSystemFontCache() {
  char szCache[MAX_PATH] = {};
  // Without the system folder the name alone would point into the current folder.
  if (!SHGetSpecialFolderPathA(nullptr, szCache, CSIDL_SYSTEM, FALSE) || szCache[0] == '\0') return;
  if (!PathAppendA(szCache, "fntcache.dat")) return;
  bool bExists;
  {
    CFsRedirectionGuard guard;
    bExists = PathFileExistsA(szCache) != FALSE;
  }
  if (bExists) {
    CFsRedirectionGuard guard;
    DeleteFileA(szCache);
  }
}

void CVellumarkDlg::RestartSystem() {
  bool bEnabled = false;
  HANDLE hToken = nullptr;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &hToken)) {
    TOKEN_PRIVILEGES tp = {};
    if (LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &tp.Privileges[0].Luid)) {
      tp.PrivilegeCount = 1;
      tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
      TOKEN_PRIVILEGES tpPrevious = {};
      DWORD cbPrevious = sizeof(tpPrevious);
      bEnabled = AdjustTokenPrivileges(hToken, FALSE, &tp, sizeof(tpPrevious), &tpPrevious, &cbPrevious) &&
                 GetLastError() == ERROR_SUCCESS;
    }
    CloseHandle(hToken);
  }
  RequestRestart(kRestartFlags, 0, bEnabled);
}
