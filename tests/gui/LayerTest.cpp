// The dialog layer: string table, formatting, callback texts, executable
// name, owning arrays, message dispatch, data exchange and the message pump.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "GuiTestUtil.h"
#include "gui/Dialog.h"
#include "gui/Strings.h"
#include "gui/WinApp.h"
#include "res/resource.h"
#include "tests/support/CodePage.h"

namespace {

// ---- string table -------------------------------------------------------

struct CStringCase {
  UINT nID;
  const char* pszUtf8;
};

// The texts as written, in UTF-8; the test converts them to code page 932
// (Shift-JIS) and compares the loaded strings byte for byte.
const CStringCase kStrings[] = {
    {IDS_ABOUTBOX, u8"QUILLON Font Updater2022のﾊﾞｰｼﾞｮﾝ情報(&A)..."},  // 101: half-width katakana stay single bytes
    {IDS_CONFIRM_STOP,  // 102
     u8"フォントの改訂を中止します。\r\n"
     u8"\r\n"
     u8"中止する場合は、”はい”ボタン、\r\n"
     u8"中止しない場合は、”いいえ”ボタンを押してください。"},
    {IDS_NORMAL_END,  // 105
     u8"改訂が正常に終了しました。\r\n"
     u8"\r\n"
     u8"改訂したフォントを有効にする為に、システムを再起動します。\r\n"
     u8"再起動する場合は、”再起動”を押してください。"},
    {IDS_REVISE_STOPPED, u8"フォントファイルの改訂を中止しました。"},  // 106
    {IDS_NO_FONT_FOUND,  // 107
     u8"該当するフォントがありませんでした。\r\n"
     u8"\r\n"
     u8"改訂プログラムを終了します。"},
    {IDS_NOTHING_TO_REVISE,  // 108
     u8"改訂対象となるフォントが存在しません。\r\n"
     u8"改訂を開始できません。"},
    {IDS_INIT_ERROR,  // 109
     u8"セットアップの初期化でエラーが発生しました。\r\n"
     u8"マシンを再起動後、今一度、改訂プログラムを実行して下さい。\r\n"
     u8"改善されない場合は、弊社サポートまで、ご連絡ください。"},
    {IDS_OS_NOT_SUPPORTED,  // 110
     u8"このOSはサポートしていません。\r\n"
     u8"動作環境をご確認下さい。"},
    {IDS_NOT_ADMINISTRATOR,  // 111
     u8"現在、ログオンしているユーザの権限では、改訂できません。\r\n"
     u8"Administrator権限のあるユーザで、ログオンしなおしてください。"},
    {IDS_NO_TARGET_ENTRY,  // 112
     u8"改訂元のフォントが存在しません。\r\n"
     u8"改訂を中止します。"},
    {IDS_READ_FAILED, u8"改訂元ファイル(%s)の読み込みに失敗しました。"},  // 114
    {IDS_CONFIRM_SEARCH_STOP,  // 116
     u8"改訂対象フォントの検索を中止します。\r\n"
     u8"\r\n"
     u8"中止する場合は、”はい”ボタン、\r\n"
     u8"中止しない場合は、”いいえ”ボタンを押してください。"},
    {IDS_UPDATE_DATA_FAILED, u8"改訂プログラムの差分ファイルの読み込みに失敗しました。"},  // 119
    {IDS_REBUILD_FAILED, u8"テンポラリフォルダからフォント(%s)の再構築に失敗しました。"},  // 121
    {IDS_READBACK_FAILED, u8"改訂後のフォントファイル(%s)の読み込みに失敗しました。"},  // 123
    {IDS_VERIFY_FAILED, u8"改訂後のフォントファイル(%s)のベリファイが一致しません。"},  // 124
};

// The ASSERTs stop at the first text that has no valid expectation, while the EXPECTs let the loop
// go on, so one run names every string that differs.
TEST(StringTable, LoadsEveryTextAsShiftJis) {
  // The expected bytes are in code page 932, so under any other ANSI code page the comparisons
  // would say nothing about the string table. The ASSERT ends the test before the loop.
  ASSERT_EQ(GetACP(), 932u) << "run under a Japanese locale (LANG=ja_JP.UTF-8) so that the code page is 932";
  for (const CStringCase& c : kStrings) {
    const std::string strExpected = testsupport::Utf8ToCp932(c.pszUtf8);
    // This marker stands for a text that could not be converted. Without the check, a mistake in
    // kStrings would look like a wrong resource.
    ASSERT_NE(strExpected, "(invalid)") << "string " << c.nID;
    std::string str;
    EXPECT_TRUE(LoadResString(c.nID, str)) << c.nID;
    EXPECT_EQ(str, strExpected) << "string " << c.nID;
  }
}

TEST(StringTable, MissingStringIsEmptyAndReported) {
  // The old content shows that a failed load empties the string instead of leaving it as it was.
  std::string str = "old";
  EXPECT_FALSE(LoadResString(9999, str));
  EXPECT_EQ(str, "");
  // This overload has no success flag, so a caller sees a missing string only as empty text.
  EXPECT_EQ(LoadResString(9999), "");
}

// ---- formatting -----------------------------------------------------------

TEST(FormatString, FillsOnlyPercentSAndPercentD) {
  struct {
    const char* pszFormat;
    // One vector type has to hold both texts and numbers, hence the "#" prefix: "#-3" is passed as
    // the number -3, "one" as a text.
    std::vector<std::string> args;  // "#n" is the number n
    const char* pszExpected;
  } cases[] = {
      {"%d%%", {"#0"}, "0%"},
      {"%d%%", {"#100"}, "100%"},
      {"%d%%", {"#45"}, "45%"},
      {"%d%%", {"#-3"}, "-3%"},
      {"(%s)", {"C:\\Fonts\\a.otf"}, "(C:\\Fonts\\a.otf)"},
      {"%s and %d", {"x", "#7"}, "x and 7"},
      {"%s %s", {"one"}, "one "},       // no argument left: empty, nothing read
      {"%x %n %5d", {"#1"}, "%x %n %5d"},  // unknown sequences stay as they are
      {"%%s", {"no"}, "%s"},
      {"end %", {}, "end %"},
      {"", {"x"}, ""},
  };
  // FormatString is given braced lists, whose length is fixed when compiling, so each argument
  // count needs its own call. Rows may have none, one or two arguments; a third would be dropped.
  for (const auto& c : cases) {
    std::vector<std::string> texts = c.args;
    std::string strResult;
    if (texts.empty()) {
      strResult = FormatString(c.pszFormat, {});
    } else if (texts.size() == 1) {
      // For "#45" the part after the mark, "45", becomes the number 45 and "%d%%" gives "45%". An
      // argument without the mark is passed as text.
      strResult = texts[0][0] == '#' ? FormatString(c.pszFormat, {std::stoi(texts[0].substr(1))})
                                     : FormatString(c.pszFormat, {texts[0]});
    } else {
      // With two arguments the first must be a text and the second a marked number: {"x", "#7"}
      // turns "%s and %d" into "x and 7". A second argument without digits after its first
      // character would make std::stoi throw.
      strResult = FormatString(c.pszFormat, {texts[0], std::stoi(texts[1].substr(1))});
    }
    EXPECT_EQ(strResult, c.pszExpected) << c.pszFormat;
  }
}

TEST(FormatString, FillsAStringTableMessageWithAShiftJisPath) {
  // "C:\表\ソ.otf": both characters end in the byte 0x5C.
  const char kPath[] = "C:\\\x95\x5c\\\x83\x5c.otf";
  std::string strMessage = FormatString(LoadResString(IDS_READBACK_FAILED), {kPath});
  std::string strFormat = LoadResString(IDS_READBACK_FAILED);
  // Searching byte by byte works in Shift-JIS text, because '%' (0x25) lies below the range of
  // trail bytes and so cannot be half of a character.
  size_t nAt = strFormat.find("%s");
  ASSERT_NE(nAt, std::string::npos);
  // The expected message is cut from the loaded format itself, where + 2 skips the two characters
  // of "%s". The path must arrive byte for byte, its 0x5C trail bytes included.
  EXPECT_EQ(strMessage, strFormat.substr(0, nAt) + kPath + strFormat.substr(nAt + 2));
}

// ---- callback texts ---------------------------------------------------------

TEST(TextFromArgument, NullIdOrString) {
  EXPECT_EQ(TextFromArgument(nullptr), "");
  // MAKEINTRESOURCEA puts the id in the low 16 bits of a pointer whose other bits are zero, which
  // is how an id can be told from the address of a text.
  EXPECT_EQ(TextFromArgument(MAKEINTRESOURCEA(IDS_REVISE_STOPPED)), LoadResString(IDS_REVISE_STOPPED));
  // If the string were missing, both sides of the comparison above would be empty and equal; this
  // check rules that out.
  EXPECT_FALSE(TextFromArgument(MAKEINTRESOURCEA(IDS_REVISE_STOPPED)).empty());
  EXPECT_EQ(TextFromArgument(MAKEINTRESOURCEA(0xFFFF)), "");  // an id that does not load
  const char kText[] = "\x83\x74\x83\x48\x83\x93\x83\x67";
  EXPECT_EQ(TextFromArgument(kText), kText);
}

// ---- executable name ------------------------------------------------------

TEST(ExeBaseName, DropsFolderAndExtension) {
  struct {
    const char* pszPath;
    const char* pszExpected;
  } cases[] = {
      {"C:\\Program Files\\plinth_202210.exe", "plinth_202210"},
      {"C:\\x\\plinth_202210.EXE", "plinth_202210"},
      {"C:\\a.b\\name.tar.exe", "name.tar"},
      {"C:\\dir\\noextension", "noextension"},
      {"plain.exe", "plain"},
      {"C:\\\x95\x5c\\\x83\x5c.exe", "\x83\x5c"},  // trail bytes 0x5C are not separators
  };
  // Only the last dot after the last separator counts: "C:\a.b\name.tar.exe" gives "name.tar", and
  // the dot in the folder name plays no part.
  for (const auto& c : cases) EXPECT_EQ(ExeBaseName(c.pszPath), c.pszExpected) << c.pszPath;
}

// ---- dispatch and data exchange -------------------------------------------

constexpr UINT WM_PROBE_RESULT = WM_APP + 1;
// PreTranslateMessage stops this message, yet OnMessage would record it. If it turns up in m_seen,
// it got past the filter.
constexpr UINT WM_PROBE_SWALLOWED = WM_APP + 2;
constexpr UINT WM_PROBE_SEEN = WM_APP + 3;

// A dialog on the two-button message template that records what reaches it.
class CProbeDialog : public CDialog {
 public:
  CProbeDialog() : CDialog(IDD_MESSAGE_DIALOG) {}

  // Travels both ways through DDX_Text: into the edit control when the dialog is initialised, and
  // back out of it on OK.
  std::string m_strText = "first";
  CWnd m_wndEdit;
  // Each handler counts before it calls its base class, so these tell how often a handler was
  // entered, whatever the base then does.
  int m_nInit = 0, m_nOK = 0, m_nCancel = 0;
  std::vector<UINT> m_seen;
  // Kept to show that m_hWnd is already set while OnInitDialog runs, not just after Create
  // returns.
  HWND m_hWndAtInit = nullptr;

  // TRUE means the message is dealt with and must not be dispatched; all others get the base
  // class's own handling.
  BOOL PreTranslateMessage(MSG* pMsg) override {
    if (pMsg->message == WM_PROBE_SWALLOWED) return TRUE;
    return CDialog::PreTranslateMessage(pMsg);
  }

 protected:
  BOOL OnInitDialog() override {
    ++m_nInit;
    m_hWndAtInit = m_hWnd;
    return CDialog::OnInitDialog();
  }
  void OnOK() override {
    ++m_nOK;
    CDialog::OnOK();
  }
  void OnCancel() override {
    ++m_nCancel;
    CDialog::OnCancel();
  }
  void DoDataExchange(CDataExchange* pDX) override {
    DDX_Control(pDX, IDC_EDIT_MESSAGE, m_wndEdit);
    DDX_Text(pDX, IDC_EDIT_MESSAGE, m_strText);
  }
  // Returning true marks the message as handled, with lResult as its answer. Messages not listed
  // here must go on to the base class, or the dialog would lose its normal behaviour.
  bool OnMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override {
    switch (uMsg) {
      case WM_PROBE_RESULT:
        // Doubling gives an answer that differs from both the input and a plain TRUE: 21 comes
        // back as 42.
        lResult = static_cast<LRESULT>(wParam) * 2;
        return true;
      case WM_PROBE_SWALLOWED:
      case WM_PROBE_SEEN:
        m_seen.push_back(uMsg);
        return true;
      // Windows takes the answer to this message from the dialog procedure's return value, not
      // from DWLP_MSGRESULT, so it covers the second way a result can travel.
      case WM_QUERYDRAGICON:
        lResult = 0x1234;
        return true;
    }
    return CDialog::OnMessage(uMsg, wParam, lParam, lResult);
  }
};

class DialogLayer : public ::testing::Test {
 protected:
  void SetUp() override { CWinApp::EnableDialogControls(); }
  // A timer still waiting for its dialog would otherwise fire in the message loop of a later test
  // and act on that test's dialog.
  void TearDown() override { guitest::Cancel(); }
};

// Follows one modeless dialog through its whole life. SendMessageA returns only after the message
// has been handled, so the counters can be checked on the next line.
TEST_F(DialogLayer, ModelessCreateFindsTheObjectAndExchangesData) {
  CProbeDialog dlg;
  ASSERT_TRUE(dlg.Create(IDD_MESSAGE_DIALOG, nullptr));
  EXPECT_EQ(dlg.m_nInit, 1);
  EXPECT_EQ(dlg.m_hWndAtInit, dlg.m_hWnd);
  // The window carries the address of its object here, which links a bare window handle back to
  // the C++ dialog.
  EXPECT_EQ(GetWindowLongPtrA(dlg.m_hWnd, DWLP_USER), reinterpret_cast<LONG_PTR>(&dlg));
  // OnInitDialog put the member into the control and bound the control.
  EXPECT_EQ(guitest::ItemText(dlg.m_hWnd, IDC_EDIT_MESSAGE), "first");
  EXPECT_EQ(dlg.m_wndEdit.m_hWnd, GetDlgItem(dlg.m_hWnd, IDC_EDIT_MESSAGE));

  // Results reach the sender through DWLP_MSGRESULT, or directly for the
  // messages that return them so; unhandled messages get the default.
  EXPECT_EQ(SendMessageA(dlg.m_hWnd, WM_PROBE_RESULT, 21, 0), 42);
  EXPECT_EQ(SendMessageA(dlg.m_hWnd, WM_QUERYDRAGICON, 0, 0), 0x1234);
  EXPECT_EQ(SendMessageA(dlg.m_hWnd, WM_APP + 9, 0, 0), 0);

  // IDOK reads the controls back, then ends the dialog.
  SetDlgItemTextA(dlg.m_hWnd, IDC_EDIT_MESSAGE, "edited");
  SendMessageA(dlg.m_hWnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  EXPECT_EQ(dlg.m_nOK, 1);
  EXPECT_EQ(dlg.m_strText, "edited");
  // OK has ended the dialog but, as it is modeless, not destroyed its window. Cancel therefore
  // still arrives, and DestroyWindow below still has a window to destroy.
  SendMessageA(dlg.m_hWnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  EXPECT_EQ(dlg.m_nCancel, 1);

  // Notifications other than clicks are not commands.
  SendMessageA(dlg.m_hWnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_SETFOCUS), 0);
  // The low word of wParam was IDOK again, but the high word held BN_SETFOCUS instead of
  // BN_CLICKED, so the count must stay at 1.
  EXPECT_EQ(dlg.m_nOK, 1);

  EXPECT_TRUE(dlg.DestroyWindow());
  EXPECT_EQ(dlg.m_hWnd, nullptr);
}

TEST_F(DialogLayer, DialogOpensCentred) {
  CProbeDialog dlg;
  ASSERT_TRUE(dlg.Create(IDD_MESSAGE_DIALOG, nullptr));
  RECT rc, rcWork;
  GetWindowRect(dlg.m_hWnd, &rc);
  MONITORINFO mi = {};
  mi.cbSize = sizeof(mi);
  ASSERT_TRUE(GetMonitorInfoA(MonitorFromWindow(dlg.m_hWnd, MONITOR_DEFAULTTOPRIMARY), &mi));
  rcWork = mi.rcWork;
  // The sum of two opposite edges is twice the centre, which avoids rounding; a difference of 2
  // allows one pixel off centre. In a work area from 0 to 1024, a dialog from 361 to 662 gives
  // 1023 against 1024.
  EXPECT_LE(std::abs((rc.left + rc.right) - (rcWork.left + rcWork.right)), 2);
  EXPECT_LE(std::abs((rc.top + rc.bottom) - (rcWork.top + rcWork.bottom)), 2);
}

// A window that outlived its object would keep a dangling address in DWLP_USER. The handle is
// copied to a variable outside the inner scope so that it can be checked after the destructor has
// run.
TEST_F(DialogLayer, ModelessWindowGoesWithItsObject) {
  HWND hWnd;
  {
    CProbeDialog dlg;
    ASSERT_TRUE(dlg.Create(IDD_MESSAGE_DIALOG, nullptr));
    hWnd = dlg.m_hWnd;
    EXPECT_TRUE(IsWindow(hWnd));
  }
  EXPECT_FALSE(IsWindow(hWnd));
}

TEST_F(DialogLayer, PumpOffersEveryMessageToPreTranslateMessage) {
  CProbeDialog dlg;
  ASSERT_TRUE(dlg.Create(IDD_MESSAGE_DIALOG, nullptr));
  PostMessageA(dlg.m_hWnd, WM_PROBE_SWALLOWED, 0, 0);
  PostMessageA(dlg.m_hWnd, WM_PROBE_SEEN, 0, 0);
  dlg.PumpMessages();
  // Posted messages arrive in order, so the second one being recorded shows that the pump went on
  // after the swallowed one.
  EXPECT_EQ(dlg.m_seen, std::vector<UINT>{WM_PROBE_SEEN});
  MSG msg;
  EXPECT_FALSE(PeekMessageA(&msg, dlg.m_hWnd, 0, 0, PM_NOREMOVE)) << "the pump leaves nothing waiting";
}

TEST_F(DialogLayer, DoModalReturnsTheEndingButton) {
  struct {
    const char* pszName;
    // Runs in a timer callback inside the modal loop. The actions below post their messages
    // instead of sending them, so the callback has returned before the dialog starts to end.
    std::function<void(HWND)> fnUser;
    INT_PTR nExpected;
  } cases[] = {
      {"OK button", [](HWND h) { guitest::Press(h, IDOK); }, IDOK},
      {"Cancel button", [](HWND h) { guitest::Press(h, IDCANCEL); }, IDCANCEL},
      {"Escape key", [](HWND h) { guitest::PostKey(h, VK_ESCAPE); }, IDCANCEL},
      {"close button", [](HWND h) { PostMessageA(h, WM_CLOSE, 0, 0); }, IDCANCEL},
  };
  for (auto& c : cases) {
    CProbeDialog dlg;
    // Must come before DoModal, which does not return until the dialog has ended. The edit
    // control's id is what identifies the dialog to act on.
    guitest::OnNextDialog(IDC_EDIT_MESSAGE, c.fnUser);
    EXPECT_EQ(dlg.DoModal(), c.nExpected) << c.pszName;
    EXPECT_TRUE(guitest::Acted()) << c.pszName;
    EXPECT_EQ(dlg.m_nInit, 1) << c.pszName;
    // The object outlives its window here, so the handle must be reset and not keep naming a
    // destroyed window.
    EXPECT_EQ(dlg.m_hWnd, nullptr) << c.pszName;
  }
}

TEST_F(DialogLayer, ListControlOnTheMainTemplate) {
  // The main dialog's template, without the main dialog's own initialisation.
  class CListHost : public CDialog {
   public:
    CListHost() : CDialog(IDD_VELLUMARK_DIALOG) {}
    CListCtrl m_list;

   protected:
    // Only the list is bound, so the template's other controls play no part in this test.
    void DoDataExchange(CDataExchange* pDX) override { DDX_Control(pDX, IDC_LIST_FONT, m_list); }
  } dlg;
  ASSERT_TRUE(dlg.Create(IDD_VELLUMARK_DIALOG, nullptr));
  ASSERT_NE(dlg.m_list.m_hWnd, nullptr);
  EXPECT_EQ(GetWindowLongA(dlg.m_list.m_hWnd, GWL_STYLE) & LVS_TYPEMASK, LVS_REPORT);

  const char kHeading[] = "\x83\x74\x83\x48\x83\x93\x83\x67\x96\xbc";
  EXPECT_EQ(dlg.m_list.InsertColumn(0, kHeading, LVCFMT_LEFT, 600), 0);
  EXPECT_EQ(SendMessageA(dlg.m_list.m_hWnd, LVM_GETCOLUMNWIDTH, 0, 0), 600);
  char szHeading[64] = {};
  LVCOLUMNA col = {};
  col.mask = LVCF_TEXT | LVCF_FMT;
  col.pszText = szHeading;
  col.cchTextMax = sizeof(szHeading);
  ASSERT_TRUE(SendMessageA(dlg.m_list.m_hWnd, LVM_GETCOLUMNA, 0, reinterpret_cast<LPARAM>(&col)));
  EXPECT_STREQ(szHeading, kHeading);
  // Only the alignment bits are compared, since fmt can carry other flags as well.
  EXPECT_EQ(col.fmt & LVCFMT_JUSTIFYMASK, LVCFMT_LEFT);

  // The new extended style replaces whatever the list had.
  SendMessageA(dlg.m_list.m_hWnd, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_GRIDLINES);
  dlg.m_list.SetExtendedStyle(LVS_EX_FULLROWSELECT);
  // The grid lines set just before must be gone. If SetExtendedStyle only added its flags, both
  // styles would be reported.
  EXPECT_EQ(SendMessageA(dlg.m_list.m_hWnd, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0), LVS_EX_FULLROWSELECT);

  const char* kPaths[] = {"C:\\Fonts\\a.otf", "D:\\\x95\x5c\\b.otf"};
  // Each insertion must return the index asked for, which shows that the list keeps the given
  // order and does not sort.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(dlg.m_list.InsertItem(i, kPaths[i]), i);
  ASSERT_EQ(dlg.m_list.GetItemCount(), 2);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(dlg.m_list.GetItemText(i, 0), kPaths[i]);
}

// No template has this id. DoModal must answer -1, which cannot be taken for IDOK or IDCANCEL, and
// Create must answer false.
TEST_F(DialogLayer, DoModalWithoutTemplateFails) {
  CDialog dlg(4321);
  EXPECT_EQ(dlg.DoModal(), -1);
  EXPECT_FALSE(dlg.Create(4321, nullptr));
}

}  // namespace
