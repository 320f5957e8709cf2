// The dialog layer: string table, formatting, callback texts, executable
// name, owning arrays, message dispatch, data exchange and the message pump.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "GuiTestUtil.h"
#include "gui/Dialog.h"
#include "gui/ObjectArray.h"
#include "gui/Strings.h"
#include "gui/WinApp.h"
#include "res/resource.h"

namespace {

// ---- string table -------------------------------------------------------

struct CStringCase {
  UINT nID;
  const char* pszShiftJis;
};

// The texts as Shift-JIS bytes (code page 932), independent of the resource
// compiler and of the run-time conversion.
const CStringCase kStrings[] = {
    {IDS_ABOUTBOX,  // 101: half-width katakana stay single bytes
     "\x51\x55\x49\x4c\x4c\x4f\x4e\x20\x46\x6f\x6e\x74\x20\x55\x70\x64\x61\x74\x65\x72\x32\x30\x32\x32"
     "\x82\xcc\xca\xde\xb0\xbc\xde\xae\xdd\x8f\xee\x95\xf1\x28\x26\x41\x29\x2e\x2e\x2e"},
    {IDS_CONFIRM_STOP,  // 102
     "\x83\x74\x83\x48\x83\x93\x83\x67\x82\xcc\x89\xfc\x92\xf9\x82\xf0\x92\x86\x8e\x7e\x82\xb5\x82\xdc"
     "\x82\xb7\x81\x42\x0d\x0a\x0d\x0a\x92\x86\x8e\x7e\x82\xb7\x82\xe9\x8f\xea\x8d\x87\x82\xcd\x81\x41"
     "\x81\x68\x82\xcd\x82\xa2\x81\x68\x83\x7b\x83\x5e\x83\x93\x81\x41\x0d\x0a\x92\x86\x8e\x7e\x82\xb5"
     "\x82\xc8\x82\xa2\x8f\xea\x8d\x87\x82\xcd\x81\x41\x81\x68\x82\xa2\x82\xa2\x82\xa6\x81\x68\x83\x7b"
     "\x83\x5e\x83\x93\x82\xf0\x89\x9f\x82\xb5\x82\xc4\x82\xad\x82\xbe\x82\xb3\x82\xa2\x81\x42"},
    {IDS_NORMAL_END,  // 105
     "\x89\xfc\x92\xf9\x82\xaa\x90\xb3\x8f\xed\x82\xc9\x8f\x49\x97\xb9\x82\xb5\x82\xdc\x82\xb5\x82\xbd"
     "\x81\x42\x0d\x0a\x0d\x0a\x89\xfc\x92\xf9\x82\xb5\x82\xbd\x83\x74\x83\x48\x83\x93\x83\x67\x82\xf0"
     "\x97\x4c\x8c\xf8\x82\xc9\x82\xb7\x82\xe9\x88\xd7\x82\xc9\x81\x41\x83\x56\x83\x58\x83\x65\x83\x80"
     "\x82\xf0\x8d\xc4\x8b\x4e\x93\xae\x82\xb5\x82\xdc\x82\xb7\x81\x42\x0d\x0a\x8d\xc4\x8b\x4e\x93\xae"
     "\x82\xb7\x82\xe9\x8f\xea\x8d\x87\x82\xcd\x81\x41\x81\x68\x8d\xc4\x8b\x4e\x93\xae\x81\x68\x82\xf0"
     "\x89\x9f\x82\xb5\x82\xc4\x82\xad\x82\xbe\x82\xb3\x82\xa2\x81\x42"},
    {IDS_REVISE_STOPPED,  // 106
     "\x83\x74\x83\x48\x83\x93\x83\x67\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xcc\x89\xfc\x92\xf9\x82\xf0"
     "\x92\x86\x8e\x7e\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42"},
    {IDS_NO_FONT_FOUND,  // 107
     "\x8a\x59\x93\x96\x82\xb7\x82\xe9\x83\x74\x83\x48\x83\x93\x83\x67\x82\xaa\x82\xa0\x82\xe8\x82\xdc"
     "\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81\x42\x0d\x0a\x0d\x0a\x89\xfc\x92\xf9\x83\x76\x83\x8d"
     "\x83\x4f\x83\x89\x83\x80\x82\xf0\x8f\x49\x97\xb9\x82\xb5\x82\xdc\x82\xb7\x81\x42"},
    {IDS_NOTHING_TO_REVISE,  // 108
     "\x89\xfc\x92\xf9\x91\xce\x8f\xdb\x82\xc6\x82\xc8\x82\xe9\x83\x74\x83\x48\x83\x93\x83\x67\x82\xaa"
     "\x91\xb6\x8d\xdd\x82\xb5\x82\xdc\x82\xb9\x82\xf1\x81\x42\x0d\x0a\x89\xfc\x92\xf9\x82\xf0\x8a\x4a"
     "\x8e\x6e\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x81\x42"},
    {IDS_INIT_ERROR,  // 109
     "\x83\x5a\x83\x62\x83\x67\x83\x41\x83\x62\x83\x76\x82\xcc\x8f\x89\x8a\xfa\x89\xbb\x82\xc5\x83\x47"
     "\x83\x89\x81\x5b\x82\xaa\x94\xad\x90\xb6\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42\x0d\x0a\x83\x7d"
     "\x83\x56\x83\x93\x82\xf0\x8d\xc4\x8b\x4e\x93\xae\x8c\xe3\x81\x41\x8d\xa1\x88\xea\x93\x78\x81\x41"
     "\x89\xfc\x92\xf9\x83\x76\x83\x8d\x83\x4f\x83\x89\x83\x80\x82\xf0\x8e\xc0\x8d\x73\x82\xb5\x82\xc4"
     "\x89\xba\x82\xb3\x82\xa2\x81\x42\x0d\x0a\x89\xfc\x91\x50\x82\xb3\x82\xea\x82\xc8\x82\xa2\x8f\xea"
     "\x8d\x87\x82\xcd\x81\x41\x95\xbe\x8e\xd0\x83\x54\x83\x7c\x81\x5b\x83\x67\x82\xdc\x82\xc5\x81\x41"
     "\x82\xb2\x98\x41\x97\x8d\x82\xad\x82\xbe\x82\xb3\x82\xa2\x81\x42"},
    {IDS_OS_NOT_SUPPORTED,  // 110
     "\x82\xb1\x82\xcc\x4f\x53\x82\xcd\x83\x54\x83\x7c\x81\x5b\x83\x67\x82\xb5\x82\xc4\x82\xa2\x82\xdc"
     "\x82\xb9\x82\xf1\x81\x42\x0d\x0a\x93\xae\x8d\xec\x8a\xc2\x8b\xab\x82\xf0\x82\xb2\x8a\x6d\x94\x46"
     "\x89\xba\x82\xb3\x82\xa2\x81\x42"},
    {IDS_NOT_ADMINISTRATOR,  // 111
     "\x8c\xbb\x8d\xdd\x81\x41\x83\x8d\x83\x4f\x83\x49\x83\x93\x82\xb5\x82\xc4\x82\xa2\x82\xe9\x83\x86"
     "\x81\x5b\x83\x55\x82\xcc\x8c\xa0\x8c\xc0\x82\xc5\x82\xcd\x81\x41\x89\xfc\x92\xf9\x82\xc5\x82\xab"
     "\x82\xdc\x82\xb9\x82\xf1\x81\x42\x0d\x0a\x41\x64\x6d\x69\x6e\x69\x73\x74\x72\x61\x74\x6f\x72\x8c"
     "\xa0\x8c\xc0\x82\xcc\x82\xa0\x82\xe9\x83\x86\x81\x5b\x83\x55\x82\xc5\x81\x41\x83\x8d\x83\x4f\x83"
     "\x49\x83\x93\x82\xb5\x82\xc8\x82\xa8\x82\xb5\x82\xc4\x82\xad\x82\xbe\x82\xb3\x82\xa2\x81\x42"},
    {IDS_NO_TARGET_ENTRY,  // 112
     "\x89\xfc\x92\xf9\x8c\xb3\x82\xcc\x83\x74\x83\x48\x83\x93\x83\x67\x82\xaa\x91\xb6\x8d\xdd\x82\xb5"
     "\x82\xdc\x82\xb9\x82\xf1\x81\x42\x0d\x0a\x89\xfc\x92\xf9\x82\xf0\x92\x86\x8e\x7e\x82\xb5\x82\xdc"
     "\x82\xb7\x81\x42"},
    {IDS_READ_FAILED,  // 114
     "\x89\xfc\x92\xf9\x8c\xb3\x83\x74\x83\x40\x83\x43\x83\x8b\x28\x25\x73\x29\x82\xcc\x93\xc7\x82\xdd"
     "\x8d\x9e\x82\xdd\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42"},
    {IDS_CONFIRM_SEARCH_STOP,  // 116
     "\x89\xfc\x92\xf9\x91\xce\x8f\xdb\x83\x74\x83\x48\x83\x93\x83\x67\x82\xcc\x8c\x9f\x8d\xf5\x82\xf0"
     "\x92\x86\x8e\x7e\x82\xb5\x82\xdc\x82\xb7\x81\x42\x0d\x0a\x0d\x0a\x92\x86\x8e\x7e\x82\xb7\x82\xe9"
     "\x8f\xea\x8d\x87\x82\xcd\x81\x41\x81\x68\x82\xcd\x82\xa2\x81\x68\x83\x7b\x83\x5e\x83\x93\x81\x41"
     "\x0d\x0a\x92\x86\x8e\x7e\x82\xb5\x82\xc8\x82\xa2\x8f\xea\x8d\x87\x82\xcd\x81\x41\x81\x68\x82\xa2"
     "\x82\xa2\x82\xa6\x81\x68\x83\x7b\x83\x5e\x83\x93\x82\xf0\x89\x9f\x82\xb5\x82\xc4\x82\xad\x82\xbe"
     "\x82\xb3\x82\xa2\x81\x42"},
    {IDS_UPDATE_DATA_FAILED,  // 119
     "\x89\xfc\x92\xf9\x83\x76\x83\x8d\x83\x4f\x83\x89\x83\x80\x82\xcc\x8d\xb7\x95\xaa\x83\x74\x83\x40"
     "\x83\x43\x83\x8b\x82\xcc\x93\xc7\x82\xdd\x8d\x9e\x82\xdd\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc"
     "\x82\xb5\x82\xbd\x81\x42"},
    {IDS_REBUILD_FAILED,  // 121
     "\x83\x65\x83\x93\x83\x7c\x83\x89\x83\x8a\x83\x74\x83\x48\x83\x8b\x83\x5f\x82\xa9\x82\xe7\x83\x74"
     "\x83\x48\x83\x93\x83\x67\x28\x25\x73\x29\x82\xcc\x8d\xc4\x8d\x5c\x92\x7a\x82\xc9\x8e\xb8\x94\x73"
     "\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42"},
    {IDS_READBACK_FAILED,  // 123
     "\x89\xfc\x92\xf9\x8c\xe3\x82\xcc\x83\x74\x83\x48\x83\x93\x83\x67\x83\x74\x83\x40\x83\x43\x83\x8b"
     "\x28\x25\x73\x29\x82\xcc\x93\xc7\x82\xdd\x8d\x9e\x82\xdd\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc"
     "\x82\xb5\x82\xbd\x81\x42"},
    {IDS_VERIFY_FAILED,  // 124
     "\x89\xfc\x92\xf9\x8c\xe3\x82\xcc\x83\x74\x83\x48\x83\x93\x83\x67\x83\x74\x83\x40\x83\x43\x83\x8b"
     "\x28\x25\x73\x29\x82\xcc\x83\x78\x83\x8a\x83\x74\x83\x40\x83\x43\x82\xaa\x88\xea\x92\x76\x82\xb5"
     "\x82\xdc\x82\xb9\x82\xf1\x81\x42"},
};

TEST(StringTable, LoadsEveryTextAsShiftJis) {
  ASSERT_EQ(GetACP(), 932u) << "run under a Japanese locale (LANG=ja_JP.UTF-8) so that the code page is 932";
  for (const CStringCase& c : kStrings) {
    std::string str;
    EXPECT_TRUE(LoadResString(c.nID, str)) << c.nID;
    EXPECT_EQ(str, std::string(c.pszShiftJis)) << "string " << c.nID;
  }
}

TEST(StringTable, MissingStringIsEmptyAndReported) {
  std::string str = "old";
  EXPECT_FALSE(LoadResString(9999, str));
  EXPECT_EQ(str, "");
  EXPECT_EQ(LoadResString(9999), "");
}

// ---- formatting -----------------------------------------------------------

TEST(FormatString, FillsOnlyPercentSAndPercentD) {
  struct {
    const char* pszFormat;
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
  for (const auto& c : cases) {
    std::vector<std::string> texts = c.args;
    std::string strResult;
    if (texts.empty()) {
      strResult = FormatString(c.pszFormat, {});
    } else if (texts.size() == 1) {
      strResult = texts[0][0] == '#' ? FormatString(c.pszFormat, {std::stoi(texts[0].substr(1))})
                                     : FormatString(c.pszFormat, {texts[0]});
    } else {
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
  size_t nAt = strFormat.find("%s");
  ASSERT_NE(nAt, std::string::npos);
  EXPECT_EQ(strMessage, strFormat.substr(0, nAt) + kPath + strFormat.substr(nAt + 2));
}

// ---- callback texts ---------------------------------------------------------

TEST(TextFromArgument, NullIdOrString) {
  EXPECT_EQ(TextFromArgument(nullptr), "");
  EXPECT_EQ(TextFromArgument(MAKEINTRESOURCEA(IDS_REVISE_STOPPED)), LoadResString(IDS_REVISE_STOPPED));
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
  for (const auto& c : cases) EXPECT_EQ(ExeBaseName(c.pszPath), c.pszExpected) << c.pszPath;
}

// ---- owning arrays ----------------------------------------------------------

struct CCounted {
  explicit CCounted(int* pnAlive) : m_pnAlive(pnAlive) { ++*m_pnAlive; }
  ~CCounted() { --*m_pnAlive; }
  int* m_pnAlive;
};

TEST(ObjectArray, OwnsItsElements) {
  int nAlive = 0;
  {
    CObjectArray<CCounted> arr;
    CCounted* pFirst = arr.Add(std::make_unique<CCounted>(&nAlive));
    arr.Add(std::make_unique<CCounted>(&nAlive));
    EXPECT_EQ(nAlive, 2);
    EXPECT_EQ(arr.GetAt(0), pFirst);
    EXPECT_EQ(arr.GetAt(2), nullptr);
    EXPECT_EQ(arr.GetAt(-1), nullptr);
    arr.RemoveAll();
    EXPECT_EQ(nAlive, 0);
    EXPECT_EQ(arr.GetSize(), 0);
    arr.Add(std::make_unique<CCounted>(&nAlive));
  }
  EXPECT_EQ(nAlive, 0);
}

// ---- dispatch and data exchange -------------------------------------------

constexpr UINT WM_PROBE_RESULT = WM_APP + 1;
constexpr UINT WM_PROBE_SWALLOWED = WM_APP + 2;
constexpr UINT WM_PROBE_SEEN = WM_APP + 3;

// A dialog on the two-button message template that records what reaches it.
class CProbeDialog : public CDialog {
 public:
  CProbeDialog() : CDialog(IDD_MESSAGE_DIALOG) {}

  std::string m_strText = "first";
  CWnd m_wndEdit;
  int m_nInit = 0, m_nOK = 0, m_nCancel = 0;
  std::vector<UINT> m_seen;
  HWND m_hWndAtInit = nullptr;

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
  bool OnMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override {
    switch (uMsg) {
      case WM_PROBE_RESULT:
        lResult = static_cast<LRESULT>(wParam) * 2;
        return true;
      case WM_PROBE_SWALLOWED:
      case WM_PROBE_SEEN:
        m_seen.push_back(uMsg);
        return true;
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
  void TearDown() override { guitest::Cancel(); }
};

TEST_F(DialogLayer, ModelessCreateFindsTheObjectAndExchangesData) {
  CProbeDialog dlg;
  ASSERT_TRUE(dlg.Create(IDD_MESSAGE_DIALOG, nullptr));
  EXPECT_EQ(dlg.m_nInit, 1);
  EXPECT_EQ(dlg.m_hWndAtInit, dlg.m_hWnd);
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
  SendMessageA(dlg.m_hWnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  EXPECT_EQ(dlg.m_nCancel, 1);

  // Notifications other than clicks are not commands.
  SendMessageA(dlg.m_hWnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_SETFOCUS), 0);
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
  EXPECT_LE(std::abs((rc.left + rc.right) - (rcWork.left + rcWork.right)), 2);
  EXPECT_LE(std::abs((rc.top + rc.bottom) - (rcWork.top + rcWork.bottom)), 2);
}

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
  EXPECT_EQ(dlg.m_seen, std::vector<UINT>{WM_PROBE_SEEN});
  MSG msg;
  EXPECT_FALSE(PeekMessageA(&msg, dlg.m_hWnd, 0, 0, PM_NOREMOVE)) << "the pump leaves nothing waiting";
}

TEST_F(DialogLayer, DoModalReturnsTheEndingButton) {
  struct {
    const char* pszName;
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
    guitest::OnNextDialog(IDC_EDIT_MESSAGE, c.fnUser);
    EXPECT_EQ(dlg.DoModal(), c.nExpected) << c.pszName;
    EXPECT_TRUE(guitest::Acted()) << c.pszName;
    EXPECT_EQ(dlg.m_nInit, 1) << c.pszName;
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
  EXPECT_EQ(col.fmt & LVCFMT_JUSTIFYMASK, LVCFMT_LEFT);

  // The new extended style replaces whatever the list had.
  SendMessageA(dlg.m_list.m_hWnd, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_GRIDLINES);
  dlg.m_list.SetExtendedStyle(LVS_EX_FULLROWSELECT);
  EXPECT_EQ(SendMessageA(dlg.m_list.m_hWnd, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0), LVS_EX_FULLROWSELECT);

  const char* kPaths[] = {"C:\\Fonts\\a.otf", "D:\\\x95\x5c\\b.otf"};
  for (int i = 0; i < 2; ++i) EXPECT_EQ(dlg.m_list.InsertItem(i, kPaths[i]), i);
  ASSERT_EQ(dlg.m_list.GetItemCount(), 2);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(dlg.m_list.GetItemText(i, 0), kPaths[i]);
}

TEST_F(DialogLayer, DoModalWithoutTemplateFails) {
  CDialog dlg(4321);
  EXPECT_EQ(dlg.DoModal(), -1);
  EXPECT_FALSE(dlg.Create(4321, nullptr));
}

}  // namespace
