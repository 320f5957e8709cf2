/*
 * Runs the start dialog and the two modeless dialogs that report on long work. The worker calls a
 * callback with the dialog as an untyped pointer; the dialog shows itself and pumps waiting
 * messages, and only then looks at the cancel flag, which a stop click handled in that pump may
 * have set. If the user confirms the stop, 1 travels back through the callback, otherwise 0.
 */
#include "ui/StatusDialogs.h"

#include "gui/Strings.h"
#include "res/resource.h"
#include "ui/MessageDialogs.h"

namespace {

// Titles shown in the left column; the rest go to the right one.
constexpr size_t kLeftColumnTitles = 7;

}  // namespace

CStartDialog::CStartDialog() : CDialog(IDD_START_DIALOG) {}

void CStartDialog::DoDataExchange(CDataExchange* pDX) {
  DDX_Control(pDX, IDC_STATIC_HEADING, m_staticHeading);
  DDX_Control(pDX, IDC_STATIC_TITLES_LEFT, m_staticTitlesLeft);
  DDX_Control(pDX, IDC_STATIC_TITLES_RIGHT, m_staticTitlesRight);
}

BOOL CStartDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  std::string strLeft;
  std::string strRight;
  // With nine titles, indices 0 to 6 go left and 7 and 8 go right.
  for (size_t i = 0; i < m_arrTitles.size(); ++i) {
    (i < kLeftColumnTitles ? strLeft : strRight) += m_arrTitles[i] + "\n";
  }
  // The heading (1023) keeps its template text.
  m_staticTitlesLeft.SetText(strLeft);
  m_staticTitlesRight.SetText(strRight);
  return TRUE;
}

void CStartDialog::OnCancel() {
  // A no leaves the dialog open, because EndDialog is then not called.
  if (AskYesNo(LoadResString(IDS_CONFIRM_STOP))) EndDialog(IDCANCEL);
}

CStatusDialog::CStatusDialog(UINT nIDTemplate, int nIDStop)
    : CDialog(nIDTemplate), m_nIDTemplate(nIDTemplate), m_nIDStop(nIDStop) {}

BOOL CStatusDialog::Create(HWND hParent) { return CDialog::Create(m_nIDTemplate, hParent); }

bool CStatusDialog::OnMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  switch (uMsg) {
    case WM_COMMAND:
      if (LOWORD(wParam) == m_nIDStop && HIWORD(wParam) == BN_CLICKED) {
        // Only records the click; ConfirmCancel asks the question later, once the pump has
        // returned.
        m_bCancel = true;
        return true;
      }
      break;
  }
  return CDialog::OnMessage(uMsg, wParam, lParam, lResult);
}

BOOL CStatusDialog::PreTranslateMessage(MSG* pMsg) {
  if (pMsg->message == WM_KEYDOWN && (pMsg->wParam == VK_RETURN || pMsg->wParam == VK_ESCAPE)) return TRUE;
  return CDialog::PreTranslateMessage(pMsg);
}

void CStatusDialog::ShowAndPump() {
  if (!IsWindowVisible()) ShowWindow(SW_SHOW);
  PumpMessages();
}

int CStatusDialog::ConfirmCancel(UINT nIDConfirm) {
  // Without a set flag no question appears. A no clears the flag, so work goes on until another
  // click; after a yes it stays set, and a further report would ask again.
  if (m_bCancel && !AskYesNo(LoadResString(nIDConfirm))) m_bCancel = false;
  return m_bCancel ? 1 : 0;
}

CWaitDialog::CWaitDialog() : CStatusDialog(IDD_WAIT_DIALOG, IDC_BUTTON_SEARCH_STOP) {}

void CWaitDialog::DoDataExchange(CDataExchange* pDX) { DDX_Text(pDX, IDC_EDIT_STATUS, m_strStatus); }

int CWaitDialog::ShowStatus(const std::string& strText) {
  ShowAndPump();
  // Asked before the new text shows.
  const int nStop = ConfirmCancel(IDS_CONFIRM_SEARCH_STOP);
  m_strStatus = strText;
  // FALSE copies from member to control through DoDataExchange, so m_strStatus must be assigned
  // first.
  UpdateData(FALSE);
  return nStop;
}

CProgressDialog::CProgressDialog() : CStatusDialog(IDD_PROGRESS_DIALOG, IDC_BUTTON_PROGRESS_STOP) {}

void CProgressDialog::DoDataExchange(CDataExchange* pDX) {
  DDX_Control(pDX, IDC_EDIT_FONT, m_editFont);
  DDX_Control(pDX, IDC_PROGRESS_OVERALL, m_progressOverall);
  DDX_Control(pDX, IDC_EDIT_STEP, m_editStep);
  DDX_Control(pDX, IDC_PROGRESS_CURRENT, m_progressCurrent);
  DDX_Control(pDX, IDC_EDIT_OVERALL, m_editOverall);
  DDX_Control(pDX, IDC_EDIT_CURRENT, m_editCurrent);
}

int CProgressDialog::ShowProgress(int nOverall, int nCurrent, const std::string& strText1,
                                  const std::string& strText2) {
  ShowAndPump();
  m_progressOverall.SetPos(nOverall);
  m_progressCurrent.SetPos(nCurrent);
  // The numbers are painted at once so that they move while the caller is busy.
  m_editOverall.SetText(FormatString("%d%%", {nOverall}));
  m_editOverall.UpdateNow();
  m_editCurrent.SetText(FormatString("%d%%", {nCurrent}));
  m_editCurrent.UpdateNow();
  m_editFont.SetText(strText1);
  m_editStep.SetText(strText2);
  m_pfnSleep(1);
  // Asked after the new values show.
  const int nStop = ConfirmCancel(IDS_CONFIRM_STOP);
  // Holds only when both values are 100: a finished font in an unfinished run, such as 40 and 100,
  // does not wait.
  if (nOverall == 100 && nCurrent == 100) m_pfnSleep(kFinishedHoldMs);
  return nStop;
}

int SearchCallback(const char* pszText, void* pWindow) {
  // Without a dialog the search goes on, unreported.
  if (pWindow == nullptr) return 0;
  // The cast is unchecked, so the caller must pass a pointer that was a CWaitDialog* when it
  // became void*.
  return static_cast<CWaitDialog*>(pWindow)->ShowStatus(TextFromArgument(pszText));
}

int ProgressCallback(int nOverall, int nCurrent, const char* pszText1, const char* pszText2, void* pWindow) {
  if (pWindow == nullptr) return 0;
  return static_cast<CProgressDialog*>(pWindow)->ShowProgress(nOverall, nCurrent, TextFromArgument(pszText1),
                                                               TextFromArgument(pszText2));
}
