// The program's dialogs: message dialogs, the search and progress dialogs and
// their callbacks, and the message of each revision result.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "GuiTestUtil.h"
#include "app/RunResult.h"
#include "gui/Strings.h"
#include "gui/WinApp.h"
#include "res/resource.h"
#include "ui/MessageDialogs.h"
#include "ui/StatusDialogs.h"

namespace {

// The bytes are written as escapes, so the text sent and compared does not depend on the encoding
// the compiler assumes for the source. The empty middle line makes the CR LF pairs part of the
// check: they must come back unchanged from edit and static controls alike.
const char kMultiLine[] = "\x88\xea\x8d\x73\x96\xda\r\n\r\n\x8e\x4f\x8d\x73\x96\xda";  // "一行目\r\n\r\n三行目"

// The dialog controls are enabled before every test. Cancel sits in TearDown, not at the end of
// the test bodies, because a failed ASSERT leaves a body early while TearDown still runs.
class Dialogs : public ::testing::Test {
 protected:
  void SetUp() override { CWinApp::EnableDialogControls(); }
  void TearDown() override { guitest::Cancel(); }
};

// ---- message dialogs --------------------------------------------------------

struct CMessageCase {
  // Only labels failures.
  const char* pszName;
  // Runs the dialog modally to its end and gives back what DoModal returned.
  std::function<INT_PTR(const std::string&)> fnRun;
  // Used twice: OnNextDialog gets it to pick the dialog, and ItemText reads the shown message from
  // it.
  int nTextId;
  // Plays the user. It has to end the dialog, because fnRun does not return while the modal loop
  // runs.
  std::function<void(HWND)> fnUser;
  INT_PTR nExpected;
};

// The message is set before DoModal, which blocks until the dialog ends. Each call uses a new
// dialog object, so no state passes from one case to the next.
template <class T>
INT_PTR RunMessage(const std::string& strMessage) {
  T dlg;
  dlg.SetMessage(strMessage);
  return dlg.DoModal();
}

TEST_F(Dialogs, MessageDialogsShowTheirTextAndReportTheButton) {
  // nId is captured by value because the returned lambda is called long after press has returned.
  auto press = [](int nId) { return [nId](HWND h) { guitest::Press(h, nId); }; };
  auto escape = [](HWND h) { guitest::PostKey(h, VK_ESCAPE); };
  // Posted, not sent, so the dialog handles the close from its message loop and not inside this
  // lambda.
  auto close = [](HWND h) { PostMessageA(h, WM_CLOSE, 0, 0); };
  // Escape and the close box must give the same IDCANCEL as the cancel button. COKDialog has an
  // Escape row too: it reports IDCANCEL, so its result is not always IDOK.
  CMessageCase cases[] = {
      {"COKDialog はい", RunMessage<COKDialog>, IDC_EDIT_MESSAGE, press(IDOK), IDOK},
      {"COKDialog Escape", RunMessage<COKDialog>, IDC_EDIT_MESSAGE, escape, IDCANCEL},
      {"CMessageDialog はい", RunMessage<CMessageDialog>, IDC_EDIT_MESSAGE, press(IDOK), IDOK},
      {"CMessageDialog いいえ", RunMessage<CMessageDialog>, IDC_EDIT_MESSAGE, press(IDCANCEL), IDCANCEL},
      {"CMessageDialog Escape", RunMessage<CMessageDialog>, IDC_EDIT_MESSAGE, escape, IDCANCEL},
      {"CMessageDialog close", RunMessage<CMessageDialog>, IDC_EDIT_MESSAGE, close, IDCANCEL},
      {"CNormalEndDialog 再起動", RunMessage<CNormalEndDialog>, IDC_STATIC_MESSAGE, press(IDOK), IDOK},
      {"CNormalEndDialog キャンセル", RunMessage<CNormalEndDialog>, IDC_STATIC_MESSAGE, press(IDCANCEL), IDCANCEL},
      {"CNormalEndDialog close", RunMessage<CNormalEndDialog>, IDC_STATIC_MESSAGE, close, IDCANCEL},
      {"CEndDialog はい", RunMessage<CEndDialog>, IDC_STATIC_MESSAGE, press(IDOK), IDOK},
      {"CEndDialog Escape", RunMessage<CEndDialog>, IDC_STATIC_MESSAGE, escape, IDCANCEL},
  };
  for (auto& c : cases) {
    std::string strShown;
    // The action is armed before fnRun because DoModal blocks this thread. The text is read before
    // fnUser, which ends the dialog and its controls with it. Capturing locals by reference works
    // since fnRun returns before they go out of scope.
    guitest::OnNextDialog(c.nTextId, [&](HWND h) {
      strShown = guitest::ItemText(h, c.nTextId);
      c.fnUser(h);
    });
    EXPECT_EQ(c.fnRun(kMultiLine), c.nExpected) << c.pszName;
    // Tells a dialog that was really operated from one that returned the expected code without the
    // action having run.
    EXPECT_TRUE(guitest::Acted()) << c.pszName;
    EXPECT_EQ(strShown, kMultiLine) << c.pszName;
  }
}

TEST_F(Dialogs, OnlyTheEndDialogHasNoCloseButton) {
  struct {
    const char* pszName;
    std::function<INT_PTR(const std::string&)> fnRun;
    int nTextId;
    bool bSysMenu;
  } cases[] = {
      {"COKDialog", RunMessage<COKDialog>, IDC_EDIT_MESSAGE, true},
      {"CMessageDialog", RunMessage<CMessageDialog>, IDC_EDIT_MESSAGE, true},
      {"CNormalEndDialog", RunMessage<CNormalEndDialog>, IDC_STATIC_MESSAGE, true},
      {"CEndDialog", RunMessage<CEndDialog>, IDC_STATIC_MESSAGE, false},
  };
  for (auto& c : cases) {
    // Starts as the opposite of the expected value, so a case whose inspection never runs fails.
    // For CEndDialog false is expected, so it starts as true.
    bool bSysMenu = !c.bSysMenu;
    guitest::OnNextDialog(c.nTextId, [&](HWND h) {
      // Read from the running window, so styles changed after the template was loaded count as
      // well.
      bSysMenu = (GetWindowLongA(h, GWL_STYLE) & WS_SYSMENU) != 0;
      guitest::Press(h, IDOK);
    });
    c.fnRun("x");
    EXPECT_EQ(bSysMenu, c.bSysMenu) << c.pszName;
  }
}

// ---- search dialog ------------------------------------------------------------

TEST_F(Dialogs, SearchDialogShowsEachStatus) {
  CWaitDialog dlg;
  ASSERT_TRUE(dlg.Create(nullptr));
  // Create leaves the window hidden; the first callback shows it.
  EXPECT_FALSE(dlg.IsWindowVisible());
  const char kText[] = "C:\\\x83\x74\x83\x48\x83\x93\x83\x67";
  EXPECT_EQ(SearchCallback(kText, &dlg), 0);
  EXPECT_TRUE(dlg.IsWindowVisible());
  EXPECT_EQ(guitest::ItemText(dlg.m_hWnd, IDC_EDIT_STATUS), kText);
  EXPECT_EQ(dlg.m_strStatus, kText);
  // The text argument is either a real string or a string id packed into the pointer by
  // MAKEINTRESOURCE. For an id the dialog must show the loaded resource text.
  EXPECT_EQ(SearchCallback(MAKEINTRESOURCEA(IDS_REVISE_STOPPED), &dlg), 0);
  EXPECT_EQ(guitest::ItemText(dlg.m_hWnd, IDC_EDIT_STATUS), LoadResString(IDS_REVISE_STOPPED));
  // Null is accepted and clears the line, so the previous status does not linger.
  EXPECT_EQ(SearchCallback(nullptr, &dlg), 0);
  EXPECT_EQ(guitest::ItemText(dlg.m_hWnd, IDC_EDIT_STATUS), "");
}

TEST_F(Dialogs, SearchCancelAsksBeforeTheNewTextShows) {
  struct {
    const char* pszName;
    int nAnswer;
    int nExpected;
  } cases[] = {
      {"はい", IDOK, 1},
      {"いいえ", IDCANCEL, 0},
  };
  for (auto& c : cases) {
    CWaitDialog dlg;
    ASSERT_TRUE(dlg.Create(nullptr));
    SearchCallback("before", &dlg);
    // The press alone asks nothing. The question comes up inside the next SearchCallback, which is
    // why the answer is armed only after this.
    guitest::Press(dlg.m_hWnd, IDC_BUTTON_SEARCH_STOP);
    std::string strAsked, strStatusWhileAsked;
    // Two windows are read here: h is the question, dlg the search dialog behind it. The status
    // must still be "before", as the callback asks first and sets the new text afterwards.
    guitest::OnNextDialog(IDC_EDIT_MESSAGE, [&](HWND h) {
      strAsked = guitest::ItemText(h, IDC_EDIT_MESSAGE);
      strStatusWhileAsked = guitest::ItemText(dlg.m_hWnd, IDC_EDIT_STATUS);
      guitest::Press(h, c.nAnswer);
    });
    // 1 tells the search to stop, 0 to go on. "after" is shown in both cases, even when the stop
    // was confirmed.
    EXPECT_EQ(SearchCallback("after", &dlg), c.nExpected) << c.pszName;
    EXPECT_TRUE(guitest::Acted()) << c.pszName;
    EXPECT_EQ(strAsked, LoadResString(IDS_CONFIRM_SEARCH_STOP)) << c.pszName;
    EXPECT_EQ(strStatusWhileAsked, "before") << c.pszName;
    EXPECT_EQ(guitest::ItemText(dlg.m_hWnd, IDC_EDIT_STATUS), "after") << c.pszName;
    EXPECT_EQ(dlg.m_bCancel, c.nExpected == 1) << c.pszName;
  }
}

// The stop button is pressed once but the question comes twice. A confirmed cancel stays set in
// m_bCancel, so a caller that goes on after a 1 is asked again on its next call.
TEST_F(Dialogs, ConfirmedSearchCancelAsksAgainOnTheNextCall) {
  CWaitDialog dlg;
  ASSERT_TRUE(dlg.Create(nullptr));
  guitest::Press(dlg.m_hWnd, IDC_BUTTON_SEARCH_STOP);
  guitest::OnNextDialog(IDC_EDIT_MESSAGE, [](HWND h) { guitest::Press(h, IDOK); });
  EXPECT_EQ(SearchCallback("a", &dlg), 1);
  guitest::OnNextDialog(IDC_EDIT_MESSAGE, [](HWND h) { guitest::Press(h, IDOK); });
  EXPECT_EQ(SearchCallback("b", &dlg), 1);
  EXPECT_TRUE(guitest::Acted());
}

// ---- progress dialog ----------------------------------------------------------

TEST_F(Dialogs, ProgressShowsBarsPercentagesAndTexts) {
  CProgressDialog dlg;
  ASSERT_TRUE(dlg.Create(nullptr));
  // No row has both bars at 100: that state is held for a second, and this test leaves the
  // dialog's real sleep in place.
  struct {
    int nOverall, nCurrent;
    const char* pszOverall;
    const char* pszCurrent;
  } cases[] = {
      {0, 0, "0%", "0%"},
      {45, 100, "45%", "100%"},
      {100, 99, "100%", "99%"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProgressCallback(c.nOverall, c.nCurrent, "one", "two", &dlg), 0);
    EXPECT_EQ(guitest::ItemText(dlg.m_hWnd, IDC_EDIT_OVERALL), c.pszOverall);
    EXPECT_EQ(guitest::ItemText(dlg.m_hWnd, IDC_EDIT_CURRENT), c.pszCurrent);
    // The bar's position is compared directly with the percentage, which holds only while its
    // range is 0 to 100.
    EXPECT_EQ(SendDlgItemMessageA(dlg.m_hWnd, IDC_PROGRESS_OVERALL, PBM_GETPOS, 0, 0), c.nOverall);
    EXPECT_EQ(SendDlgItemMessageA(dlg.m_hWnd, IDC_PROGRESS_CURRENT, PBM_GETPOS, 0, 0), c.nCurrent);
  }
  EXPECT_TRUE(dlg.IsWindowVisible());
}

TEST_F(Dialogs, ProgressTextsAreStringsIdsOrEmpty) {
  CProgressDialog dlg;
  ASSERT_TRUE(dlg.Create(nullptr));
  // The byte 0x5C is also the code of a backslash. Here it occurs once straight after 0x95 and
  // once as the separator, and both must reach the control unchanged.
  const char kPath[] = "C:\\\x95\x5c\\a.otf";
  // One text is a string and the other an id in the same call, so each argument has to be resolved
  // on its own.
  ProgressCallback(10, 20, kPath, MAKEINTRESOURCEA(IDS_REVISE_STOPPED), &dlg);
  EXPECT_EQ(guitest::ItemText(dlg.m_hWnd, IDC_EDIT_FONT), kPath);
  EXPECT_EQ(guitest::ItemText(dlg.m_hWnd, IDC_EDIT_STEP), LoadResString(IDS_REVISE_STOPPED));
  ProgressCallback(10, 20, nullptr, nullptr, &dlg);
  EXPECT_EQ(guitest::ItemText(dlg.m_hWnd, IDC_EDIT_FONT), "");
  EXPECT_EQ(guitest::ItemText(dlg.m_hWnd, IDC_EDIT_STEP), "");
}

// The order is the reverse of the search dialog's: the new values are shown first, then the
// question is asked. Going from 5/5 to 60/70, the overall field already reads "60%" and the step
// "d" while the question is open.
TEST_F(Dialogs, ProgressCancelAsksAfterTheNewValuesShow) {
  struct {
    const char* pszName;
    int nAnswer;
    int nExpected;
  } cases[] = {
      {"はい", IDOK, 1},
      {"いいえ", IDCANCEL, 0},
  };
  for (auto& c : cases) {
    CProgressDialog dlg;
    ASSERT_TRUE(dlg.Create(nullptr));
    ProgressCallback(5, 5, "a", "b", &dlg);
    guitest::Press(dlg.m_hWnd, IDC_BUTTON_PROGRESS_STOP);
    std::string strAsked, strOverallWhileAsked, strStepWhileAsked;
    guitest::OnNextDialog(IDC_EDIT_MESSAGE, [&](HWND h) {
      strAsked = guitest::ItemText(h, IDC_EDIT_MESSAGE);
      strOverallWhileAsked = guitest::ItemText(dlg.m_hWnd, IDC_EDIT_OVERALL);
      strStepWhileAsked = guitest::ItemText(dlg.m_hWnd, IDC_EDIT_STEP);
      guitest::Press(h, c.nAnswer);
    });
    EXPECT_EQ(ProgressCallback(60, 70, "c", "d", &dlg), c.nExpected) << c.pszName;
    EXPECT_TRUE(guitest::Acted()) << c.pszName;
    EXPECT_EQ(strAsked, LoadResString(IDS_CONFIRM_STOP)) << c.pszName;
    EXPECT_EQ(strOverallWhileAsked, "60%") << c.pszName;
    EXPECT_EQ(strStepWhileAsked, "d") << c.pszName;
    EXPECT_EQ(dlg.m_bCancel, c.nExpected == 1) << c.pszName;
  }
}

// The run's last report, both bars at 100, stays on screen for one second
// before the caller goes on; no other report is held. The dialog's waits go
// to a clock of the test's: what it asks for is recorded, no time passes.
std::vector<DWORD>& SleptFor() {
  static std::vector<DWORD> s_aMs;
  return s_aMs;
}
// Has the signature of the Windows Sleep function, so it can take its place in the dialog.
void WINAPI RecordSleep(DWORD dwMs) { SleptFor().push_back(dwMs); }

TEST_F(Dialogs, ProgressHoldsOnlyTheFinishedStateForASecond) {
  CProgressDialog dlg;
  ASSERT_TRUE(dlg.Create(nullptr));
  // Must come before the first callback, or that report would really wait.
  dlg.SetSleep(&RecordSleep);
  struct {
    int nOverall, nCurrent;
    // The waits expected from one report, in order. Each report asks for 1 ms; only 100/100 adds
    // 1000 ms. The rows 100/99 and 99/100 show that one full bar is not enough.
    std::vector<DWORD> aSlept;
  } cases[] = {
      {100, 100, {1, 1000}}, {100, 99, {1}}, {99, 100, {1}}, {0, 100, {1}}, {100, 0, {1}}, {0, 0, {1}},
  };
  for (const auto& c : cases) {
    // Without this, the second row would compare {1, 1000, 1} with {1}.
    SleptFor().clear();
    EXPECT_EQ(0, ProgressCallback(c.nOverall, c.nCurrent, "a", "b", &dlg));
    EXPECT_EQ(SleptFor(), c.aSlept) << c.nOverall << "/" << c.nCurrent;
    // The new values show.
    EXPECT_EQ(guitest::ItemText(dlg.m_hWnd, IDC_EDIT_OVERALL), std::to_string(c.nOverall) + "%");
  }
  // Ties the constant to the literal 1000 in the table, so a change to one shows up against the
  // other.
  EXPECT_EQ(kFinishedHoldMs, 1000u);
}

// ---- Enter and Escape in the status dialogs -----------------------------------

TEST_F(Dialogs, EnterAndEscapeDoNotStopTheStatusDialogs) {
  // Both dialogs are created anew for each key, so a cancel set by Enter could not show up as a
  // failure of Escape.
  for (WPARAM vk : {VK_RETURN, VK_ESCAPE}) {
    CWaitDialog dlgWait;
    ASSERT_TRUE(dlgWait.Create(nullptr));
    SearchCallback("x", &dlgWait);
    // The key goes to the stop button, as if it had the focus, and then to the dialog itself. No
    // answer is armed, because no question may appear.
    guitest::PostKey(GetDlgItem(dlgWait.m_hWnd, IDC_BUTTON_SEARCH_STOP), vk);
    guitest::PostKey(dlgWait.m_hWnd, vk);
    EXPECT_EQ(SearchCallback("y", &dlgWait), 0) << vk;
    EXPECT_TRUE(dlgWait.IsWindowVisible()) << vk;
    EXPECT_FALSE(dlgWait.m_bCancel) << vk;

    CProgressDialog dlgProgress;
    ASSERT_TRUE(dlgProgress.Create(nullptr));
    ProgressCallback(1, 1, "x", "y", &dlgProgress);
    guitest::PostKey(GetDlgItem(dlgProgress.m_hWnd, IDC_BUTTON_PROGRESS_STOP), vk);
    guitest::PostKey(dlgProgress.m_hWnd, vk);
    EXPECT_EQ(ProgressCallback(2, 2, "x", "y", &dlgProgress), 0) << vk;
    EXPECT_TRUE(dlgProgress.IsWindowVisible()) << vk;
    EXPECT_FALSE(dlgProgress.m_bCancel) << vk;
  }
}

// The last argument is the dialog. With null there is nothing to show or to ask, and the callbacks
// return 0, so the work goes on.
TEST_F(Dialogs, CallbacksWithoutAWindowNeverStop) {
  EXPECT_EQ(SearchCallback("x", nullptr), 0);
  EXPECT_EQ(ProgressCallback(1, 2, "x", "y", nullptr), 0);
}

// ---- styles of the running windows -------------------------------------------

// Shows a dialog of the program and hands its running window to fnInspect:
// a modal one from inside its loop (then "OK" ends it), a modeless one after
// Create.
using Inspect = std::function<void(HWND)>;

// nControlId is a control that the awaited dialog contains. The result is false if the inspection
// never ran, which lets callers ASSERT on it.
template <class T>
bool InspectModal(int nControlId, const Inspect& fnInspect) {
  T dlg;
  guitest::OnNextDialog(nControlId, [&](HWND h) {
    fnInspect(h);
    guitest::Press(h, IDOK);
  });
  dlg.DoModal();
  return guitest::Acted();
}

// The dialog object lives only until the return, so fnInspect must copy out what it needs and not
// keep the handle.
template <class T>
bool InspectModeless(HWND hOwner, const Inspect& fnInspect) {
  T dlg;
  if (!dlg.Create(hOwner)) return false;
  fnInspect(dlg.m_hWnd);
  return true;
}

struct CDialogCase {
  const char* pszName;
  // Hides whether the dialog is modal or modeless, so one loop can inspect both kinds.
  std::function<bool(const Inspect&)> fnShow;
};

TEST_F(Dialogs, StartStatusAndAboutDialogsRunWithoutSystemMenu) {
  CDialogCase cases[] = {
      {"129 start", [](const Inspect& f) { return InspectModal<CStartDialog>(IDC_STATIC_TITLES_LEFT, f); }},
      {"100 About", [](const Inspect& f) { return InspectModal<CAboutDlg>(IDOK, f); }},
      {"170 search", [](const Inspect& f) { return InspectModeless<CWaitDialog>(nullptr, f); }},
      {"130 progress", [](const Inspect& f) { return InspectModeless<CProgressDialog>(nullptr, f); }},
  };
  for (auto& c : cases) {
    // Starts with the bit that must be absent, so a style that was never read fails the check.
    LONG nStyle = WS_SYSMENU;
    ASSERT_TRUE(c.fnShow([&](HWND h) { nStyle = GetWindowLongA(h, GWL_STYLE); })) << c.pszName;
    EXPECT_EQ(nStyle & WS_SYSMENU, 0) << c.pszName;
    EXPECT_NE(nStyle & WS_CAPTION, 0) << c.pszName;
  }
}

// The start dialog lists the titles it is given: the first seven on the
// left, the rest on the right, each followed by a line feed.
TEST_F(Dialogs, StartDialogListsItsTitlesInTwoColumns) {
  // Seven titles fill the left column exactly and leave the right one empty. With nine, T8 and T9
  // move to the right.
  struct {
    int nTitles;
    const char* pszLeft;
    const char* pszRight;
  } cases[] = {
      {0, "", ""},
      {7, "T1\nT2\nT3\nT4\nT5\nT6\nT7\n", ""},
      {9, "T1\nT2\nT3\nT4\nT5\nT6\nT7\n", "T8\nT9\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nTitles);
    std::vector<std::string> arrTitles;
    for (int i = 1; i <= c.nTitles; ++i) arrTitles.push_back("T" + std::to_string(i));
    CStartDialog dlg;
    dlg.SetTitles(arrTitles);
    // "?" is never an expected text, so a column that was not read cannot pass for an empty one in
    // the row with no titles.
    std::string strLeft = "?", strRight = "?";
    guitest::OnNextDialog(IDC_STATIC_TITLES_LEFT, [&](HWND h) {
      strLeft = guitest::ItemText(h, IDC_STATIC_TITLES_LEFT);
      strRight = guitest::ItemText(h, IDC_STATIC_TITLES_RIGHT);
      guitest::Press(h, IDOK);
    });
    EXPECT_EQ(IDOK, dlg.DoModal());
    ASSERT_TRUE(guitest::Acted());
    EXPECT_EQ(c.pszLeft, strLeft);
    EXPECT_EQ(c.pszRight, strRight);
  }
}

// The version line of the About box shows '&' as it is (SS_NOPREFIX, as its
// template declares).
TEST_F(Dialogs, AboutVersionLineHasNoPrefixProcessing) {
  bool bFound = false;
  LONG nStyle = 0;
  ASSERT_TRUE(InspectModal<CAboutDlg>(IDOK, [&](HWND hDlg) {
    // Walks the dialog's direct children in Z order and recognises the line by class and text, so
    // the test needs no control id for it.
    for (HWND h = GetWindow(hDlg, GW_CHILD); h != nullptr; h = GetWindow(h, GW_HWNDNEXT)) {
      char szClass[16] = {};
      GetClassNameA(h, szClass, sizeof(szClass));
      if (lstrcmpiA(szClass, "Static") == 0 && guitest::WindowText(h) == "plinth_202210 Version 1.0") {
        bFound = true;
        nStyle = GetWindowLongA(h, GWL_STYLE);
      }
    }
  }));
  // Checked first, so a missing or reworded line is reported as such and not as a missing style.
  ASSERT_TRUE(bFound);
  EXPECT_NE(nStyle & SS_NOPREFIX, 0);
}

// The search and the progress dialog open centred: over the screen's work
// area when their owner is hidden (as the main dialog is while they show) or
// missing, over a visible owner.
TEST_F(Dialogs, StatusDialogsOpenCentred) {
  // Created without WS_VISIBLE, so it starts hidden. It spans 40 to 540 across and 30 to 430 down,
  // which puts its centre at (290, 230).
  HWND hOwner = CreateWindowExA(0, "Static", "owner", WS_POPUP | WS_BORDER, 40, 30, 500, 400, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(hOwner, nullptr);
  struct {
    const char* pszOwner;
    HWND hOwner;
    bool bShowOwner;
  } owners[] = {
      {"no owner", nullptr, false},
      {"hidden owner", hOwner, false},
      {"visible owner", hOwner, true},
  };
  for (const auto& o : owners) {
    // Set before the dialogs are created, because the owner's visibility decides what they centre
    // on. SW_SHOWNOACTIVATE shows the owner without activating it.
    ShowWindow(hOwner, o.bShowOwner ? SW_SHOWNOACTIVATE : SW_HIDE);
    CDialogCase cases[] = {
        {"170 search", [&o](const Inspect& f) { return InspectModeless<CWaitDialog>(o.hOwner, f); }},
        {"130 progress", [&o](const Inspect& f) { return InspectModeless<CProgressDialog>(o.hOwner, f); }},
    };
    for (auto& c : cases) {
      RECT rc = {}, rcArea = {};
      // Both rectangles are taken while the dialog exists; its window is not available once fnShow
      // has returned.
      ASSERT_TRUE(c.fnShow([&](HWND h) {
        GetWindowRect(h, &rc);
        if (o.bShowOwner) {
          GetWindowRect(hOwner, &rcArea);
        } else {
          MONITORINFO mi = {};
          // GetMonitorInfo fails unless cbSize is filled in first.
          mi.cbSize = sizeof(mi);
          GetMonitorInfoA(MonitorFromWindow(h, MONITOR_DEFAULTTOPRIMARY), &mi);
          rcArea = mi.rcWork;
        }
      })) << c.pszName;
      // Twice the centres: a few pixels of rounding either way.
      const LONG nOffX = (rc.left + rc.right) - (rcArea.left + rcArea.right);
      const LONG nOffY = (rc.top + rc.bottom) - (rcArea.top + rcArea.bottom);
      // Doubled sums avoid halving, so a limit of 4 means two pixels. A dialog 301 wide over the
      // owner may lie from 140 to 441: its sum is 581 against the owner's 580, an offset of 1.
      EXPECT_LE(std::abs(nOffX), 4) << c.pszName << ", " << o.pszOwner;
      EXPECT_LE(std::abs(nOffY), 4) << c.pszName << ", " << o.pszOwner;
    }
  }
  DestroyWindow(hOwner);
}

// ---- the message of each revision result ------------------------------------

TEST(RunResult, EveryCodeHasItsMessage) {
  // 0, 1, 10, 12 and 13 have messages of their own. 3, 6, 14 and the negative -1 all give
  // IDS_REVISE_STOPPED, so several results share one text and the id cannot be mapped back to a
  // code.
  struct {
    int nResult;
    UINT nID;
  } cases[] = {
      {0, IDS_NORMAL_END}, {1, IDS_READ_FAILED},     {10, IDS_REBUILD_FAILED}, {12, IDS_READBACK_FAILED},
      {13, IDS_VERIFY_FAILED}, {6, IDS_REVISE_STOPPED}, {3, IDS_REVISE_STOPPED}, {14, IDS_REVISE_STOPPED},
      {-1, IDS_REVISE_STOPPED},
  };
  for (const auto& c : cases) EXPECT_EQ(MessageIdForResult(c.nResult), c.nID) << c.nResult;
}

}  // namespace
