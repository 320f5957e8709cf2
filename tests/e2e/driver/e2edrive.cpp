// e2edrive: drives the dialogs of another process for the end-to-end tests.
//
//   e2edrive <command> [arguments] [options]
//
// A window is named by its exact title (or "hwnd:<hex>"); --has ID narrows the choice to a
// window holding a child control with that id (the start dialog and the main
// dialog share their title). Titles and every text printed are UTF-8: the
// arguments are taken from the wide command line, and texts read back from
// the program (which keeps them in code page 932) are converted on the way
// out, so the shell scripts compare plain UTF-8 strings.
//
// Exit codes: 0 done, 1 usage or a Windows call failed, 3 a wait ran out of
// time, 4 no such window or control.
//
// Every wait is bounded (--timeout MS, default 30000).

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

enum { EXIT_DONE = 0, EXIT_FAIL = 1, EXIT_TIMEOUT = 3, EXIT_NOTFOUND = 4 };

const DWORD kPollMs = 100;
// How long we wait for a busy target thread to answer one message; the
// program only pumps between the steps of its long operations.
const UINT kSendTimeoutMs = 5000;

std::string ToUtf8(const wchar_t* psz, int nLen = -1) {
  if (nLen == 0) return std::string();
  int n = WideCharToMultiByte(CP_UTF8, 0, psz, nLen, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, psz, nLen, &s[0], n, nullptr, nullptr);
  if (nLen < 0 && !s.empty() && s.back() == '\0') s.pop_back();
  return s;
}

// Text in the process's ANSI code page (932 in the test prefixes) to UTF-8.
std::string AnsiToUtf8(const char* psz) {
  int n = MultiByteToWideChar(CP_ACP, 0, psz, -1, nullptr, 0);
  if (n <= 0) return std::string();
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, psz, -1, &w[0], n);
  return ToUtf8(w.c_str());
}

void Print(const std::string& s) {
  fwrite(s.data(), 1, s.size(), stdout);
}

// One line per control: tabs, line ends and backslashes are escaped.
std::string Escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\\': out += "\\\\"; break;
      default: out += c;
    }
  }
  return out;
}

struct Options {
  std::string strTitle;
  int nHasId = -1;       // --has ID
  DWORD dwTimeout = 30000;
  bool bVisibleOnly = true;
};

std::string WindowTitle(HWND hwnd) {
  // For a top-level window this reads the title kept by the system, without
  // a message to the (possibly busy) owning thread.
  wchar_t sz[1024];
  int n = GetWindowTextW(hwnd, sz, 1024);
  return ToUtf8(sz, n);
}

std::string ClassName(HWND hwnd) {
  wchar_t sz[256];
  int n = GetClassNameW(hwnd, sz, 256);
  return ToUtf8(sz, n);
}

// Text of a control of another process: WM_GETTEXT is marshalled by the
// system; the bound keeps a hung target from hanging us.
bool ControlText(HWND hwnd, std::string* pstr) {
  DWORD_PTR nLen = 0;
  if (!SendMessageTimeoutW(hwnd, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs, &nLen))
    return false;
  std::vector<wchar_t> buf(nLen + 1, L'\0');
  DWORD_PTR nGot = 0;
  if (!SendMessageTimeoutW(hwnd, WM_GETTEXT, buf.size(), reinterpret_cast<LPARAM>(buf.data()),
                           SMTO_ABORTIFHUNG, kSendTimeoutMs, &nGot))
    return false;
  *pstr = ToUtf8(buf.data(), static_cast<int>(nGot));
  return true;
}

struct FindState {
  const Options* pOpt;
  std::vector<HWND> found;
};

BOOL CALLBACK CollectTopLevel(HWND hwnd, LPARAM lParam) {
  FindState* p = reinterpret_cast<FindState*>(lParam);
  if (p->pOpt->bVisibleOnly && !IsWindowVisible(hwnd)) return TRUE;
  if (WindowTitle(hwnd) != p->pOpt->strTitle) return TRUE;
  if (p->pOpt->nHasId >= 0 && !GetDlgItem(hwnd, p->pOpt->nHasId)) return TRUE;
  p->found.push_back(hwnd);
  return TRUE;
}

std::vector<HWND> FindWindows(const Options& opt) {
  // "hwnd:<hex>" names one window directly (as "windows" prints it).
  if (opt.strTitle.compare(0, 5, "hwnd:") == 0) {
    HWND hwnd = reinterpret_cast<HWND>(
        static_cast<ULONG_PTR>(strtoull(opt.strTitle.c_str() + 5, nullptr, 16)));
    if (IsWindow(hwnd) && (!opt.bVisibleOnly || IsWindowVisible(hwnd))) return {hwnd};
    return {};
  }
  FindState st{&opt, {}};
  EnumWindows(CollectTopLevel, reinterpret_cast<LPARAM>(&st));
  return st.found;
}

HWND FindOne(const Options& opt) {
  std::vector<HWND> v = FindWindows(opt);
  return v.empty() ? nullptr : v.front();
}

// Waits until a matching window exists; nullptr after the bound.
HWND WaitFor(const Options& opt) {
  DWORD dwStart = GetTickCount();
  for (;;) {
    HWND hwnd = FindOne(opt);
    if (hwnd) return hwnd;
    if (GetTickCount() - dwStart >= opt.dwTimeout) return nullptr;
    Sleep(kPollMs);
  }
}

// Controls in z-order, which for a dialog is the order of its template.
std::vector<HWND> Children(HWND hwnd) {
  std::vector<HWND> v;
  for (HWND h = GetWindow(hwnd, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) v.push_back(h);
  return v;
}

// Brings the dialog forward so that it is the active window of its thread,
// as a user's click would.
void Activate(HWND hwnd) {
  SetForegroundWindow(hwnd);
  DWORD dwStart = GetTickCount();
  while (GetForegroundWindow() != hwnd && GetTickCount() - dwStart < 2000) {
    Sleep(20);
    SetForegroundWindow(hwnd);
  }
}

HWND FocusOf(HWND hwnd) {
  GUITHREADINFO gti;
  ZeroMemory(&gti, sizeof gti);
  gti.cbSize = sizeof gti;
  DWORD tid = GetWindowThreadProcessId(hwnd, nullptr);
  if (GetGUIThreadInfo(tid, &gti) && gti.hwndFocus &&
      (gti.hwndFocus == hwnd || IsChild(hwnd, gti.hwndFocus)))
    return gti.hwndFocus;
  return hwnd;
}

// ---- the program's width ------------------------------------------------

// The list-view structures the driver places in the program, and the hook
// DLL it loads there, are laid out for the driver's own pointer width: the
// driver is built with the program, in the same tree (32-bit in the 32-bit
// tree). A program of the other width is refused with that reason rather
// than read wrongly.
bool SameWidth(DWORD pid) {
  HANDLE hProcess = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!hProcess) {
    fprintf(stderr, "e2edrive: cannot open process %lu\n", pid);
    return false;
  }
  BOOL bTheirs = FALSE, bOurs = FALSE;
  const bool bKnown = IsWow64Process(hProcess, &bTheirs) && IsWow64Process(GetCurrentProcess(), &bOurs);
  CloseHandle(hProcess);
  if (!bKnown) {
    fprintf(stderr, "e2edrive: cannot tell the width of process %lu\n", pid);
    return false;
  }
  if (bTheirs != bOurs) {
    // On 64-bit Windows a WOW64 process is a 32-bit one; this driver is
    // 32-bit or 64-bit as it was built.
    const int nOurs = sizeof(void*) * 8;
    fprintf(stderr, "e2edrive: process %lu is %d-bit, this driver %d-bit: use the driver of the program's build tree\n",
            pid, bTheirs ? 32 : 64, nOurs);
    return false;
  }
  return true;
}

// ---- list view of another process --------------------------------------

class CRemoteBuffer {
 public:
  CRemoteBuffer(HANDLE hProcess, SIZE_T n) : m_hProcess(hProcess) {
    m_p = VirtualAllocEx(hProcess, nullptr, n, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  }
  ~CRemoteBuffer() {
    if (m_p) VirtualFreeEx(m_hProcess, m_p, 0, MEM_RELEASE);
  }
  CRemoteBuffer(const CRemoteBuffer&) = delete;
  CRemoteBuffer& operator=(const CRemoteBuffer&) = delete;
  char* Get() const { return static_cast<char*>(m_p); }

 private:
  HANDLE m_hProcess;
  void* m_p;
};

const SIZE_T kTextMax = 2048;

int PrintItems(HWND hList) {
  DWORD pid = 0;
  GetWindowThreadProcessId(hList, &pid);
  if (!SameWidth(pid)) return EXIT_FAIL;
  HANDLE hProcess = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE |
                                    PROCESS_QUERY_INFORMATION, FALSE, pid);
  if (!hProcess) {
    fprintf(stderr, "e2edrive: cannot open process %lu\n", pid);
    return EXIT_FAIL;
  }
  int rc = EXIT_DONE;
  {
    // One block: the item structure followed by its text buffer.
    CRemoteBuffer remote(hProcess, sizeof(LVITEMA) + kTextMax);
    DWORD_PTR nCount = 0;
    if (!remote.Get() ||
        !SendMessageTimeoutA(hList, LVM_GETITEMCOUNT, 0, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs, &nCount)) {
      fprintf(stderr, "e2edrive: list view does not answer\n");
      rc = EXIT_FAIL;
    } else {
      for (DWORD_PTR i = 0; i < nCount && rc == EXIT_DONE; ++i) {
        LVITEMA item;
        ZeroMemory(&item, sizeof item);
        item.mask = LVIF_TEXT;
        item.iItem = static_cast<int>(i);
        item.pszText = remote.Get() + sizeof(LVITEMA);
        item.cchTextMax = static_cast<int>(kTextMax);
        char text[kTextMax + 1];
        SIZE_T nDone = 0;
        DWORD_PTR nLen = 0;
        if (!WriteProcessMemory(hProcess, remote.Get(), &item, sizeof item, &nDone) ||
            !SendMessageTimeoutA(hList, LVM_GETITEMTEXTA, i, reinterpret_cast<LPARAM>(remote.Get()),
                                 SMTO_ABORTIFHUNG, kSendTimeoutMs, &nLen) ||
            !ReadProcessMemory(hProcess, remote.Get() + sizeof(LVITEMA), text, kTextMax, &nDone)) {
          fprintf(stderr, "e2edrive: cannot read item %lu\n", static_cast<unsigned long>(i));
          rc = EXIT_FAIL;
          break;
        }
        text[kTextMax] = '\0';
        Print(AnsiToUtf8(text) + "\n");
      }
    }
  }
  CloseHandle(hProcess);
  return rc;
}

// Columns: the count on the first line, then "width<TAB>heading" per column.
int PrintColumns(HWND hList) {
  DWORD_PTR hHeader = 0;
  DWORD_PTR nCols = 0;
  if (!SendMessageTimeoutA(hList, LVM_GETHEADER, 0, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs, &hHeader))
    return EXIT_FAIL;
  if (hHeader && !SendMessageTimeoutA(reinterpret_cast<HWND>(hHeader), HDM_GETITEMCOUNT, 0, 0,
                                      SMTO_ABORTIFHUNG, kSendTimeoutMs, &nCols))
    return EXIT_FAIL;
  if (static_cast<LONG_PTR>(nCols) < 0) nCols = 0;
  Print(std::to_string(nCols) + "\n");
  if (nCols == 0) return EXIT_DONE;

  DWORD pid = 0;
  GetWindowThreadProcessId(hList, &pid);
  if (!SameWidth(pid)) return EXIT_FAIL;
  HANDLE hProcess = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE |
                                    PROCESS_QUERY_INFORMATION, FALSE, pid);
  if (!hProcess) return EXIT_FAIL;
  int rc = EXIT_DONE;
  {
    CRemoteBuffer remote(hProcess, sizeof(LVCOLUMNA) + kTextMax);
    for (DWORD_PTR i = 0; i < nCols && remote.Get(); ++i) {
      LVCOLUMNA col;
      ZeroMemory(&col, sizeof col);
      col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
      col.pszText = remote.Get() + sizeof(LVCOLUMNA);
      col.cchTextMax = static_cast<int>(kTextMax);
      char text[kTextMax + 1];
      SIZE_T nDone = 0;
      DWORD_PTR ok = 0;
      if (!WriteProcessMemory(hProcess, remote.Get(), &col, sizeof col, &nDone) ||
          !SendMessageTimeoutA(hList, LVM_GETCOLUMNA, i, reinterpret_cast<LPARAM>(remote.Get()),
                               SMTO_ABORTIFHUNG, kSendTimeoutMs, &ok) || !ok ||
          !ReadProcessMemory(hProcess, remote.Get(), &col, sizeof col, &nDone) ||
          !ReadProcessMemory(hProcess, remote.Get() + sizeof(LVCOLUMNA), text, kTextMax, &nDone)) {
        rc = EXIT_FAIL;
        break;
      }
      text[kTextMax] = '\0';
      Print(std::to_string(col.cx) + "\t" + AnsiToUtf8(text) + "\n");
    }
    if (!remote.Get()) rc = EXIT_FAIL;
  }
  CloseHandle(hProcess);
  return rc;
}

// ---- system menu, read inside the program -------------------------------

// Wine keeps a window's menus in the process that owns it: GetSystemMenu of
// another process's window fails. e2ehook.dll (built with the driver and
// carried in its resources as RCDATA 1) is hooked into the window's thread
// and reads the menu there; see e2ehook.cpp.
const int kHookDllResource = 1;
const char kSysMenuQuery[] = "e2edrive.sysmenu";

std::string g_strReply;
bool g_bReplied = false;

LRESULT CALLBACK ReceiverProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_COPYDATA) {
    const COPYDATASTRUCT* pcds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    g_strReply.assign(static_cast<const char*>(pcds->lpData ? pcds->lpData : ""), pcds->cbData);
    g_bReplied = true;
    return TRUE;
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// The hook DLL next to the driver (C:\e2e\e2ehook.dll), where the program can
// load it; written from the driver's resources when it is not there yet.
bool HookDllPath(std::string* pstrPath) {
  char szExe[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, szExe, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return false;
  std::string strPath(szExe, n);
  size_t nSlash = strPath.find_last_of('\\');
  if (nSlash == std::string::npos) return false;
  strPath = strPath.substr(0, nSlash + 1) + "e2ehook.dll";
  *pstrPath = strPath;
  if (GetFileAttributesA(strPath.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  HRSRC hRes = FindResourceA(nullptr, MAKEINTRESOURCEA(kHookDllResource), MAKEINTRESOURCEA(10));
  HGLOBAL hData = hRes ? LoadResource(nullptr, hRes) : nullptr;
  const void* pData = hData ? LockResource(hData) : nullptr;
  DWORD cb = hRes ? SizeofResource(nullptr, hRes) : 0;
  if (!pData || cb == 0) return false;
  FILE* f = fopen(strPath.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(pData, 1, cb, f) == cb;
  ok = fclose(f) == 0 && ok;
  return ok;
}

// Items of the window's system menu, one a line: "id<TAB>kind<TAB>text"
// (kind "string" or "separator"), texts in UTF-8.
int PrintSystemMenu(HWND hwndTarget, DWORD dwTimeout) {
  DWORD pid = 0;
  GetWindowThreadProcessId(hwndTarget, &pid);
  if (!SameWidth(pid)) return EXIT_FAIL;
  std::string strDll;
  if (!HookDllPath(&strDll)) {
    fprintf(stderr, "e2edrive: cannot put e2ehook.dll next to the driver\n");
    return EXIT_FAIL;
  }
  HMODULE hDll = LoadLibraryA(strDll.c_str());
  HOOKPROC pfnHook =
      hDll ? reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(GetProcAddress(hDll, "E2eGetMessageHook")))
           : nullptr;
  if (!pfnHook) {
    fprintf(stderr, "e2edrive: cannot load %s\n", strDll.c_str());
    return EXIT_FAIL;
  }
  WNDCLASSA wc;
  ZeroMemory(&wc, sizeof wc);
  wc.lpfnWndProc = ReceiverProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "e2eMenuReceiver";
  HWND hwndReceiver = RegisterClassA(&wc) ? CreateWindowA(wc.lpszClassName, "e2e receiver", WS_POPUP,
                                                          0, 0, 1, 1, nullptr, nullptr, wc.hInstance, nullptr)
                                          : nullptr;
  DWORD tid = GetWindowThreadProcessId(hwndTarget, nullptr);
  HHOOK hHook = hwndReceiver ? SetWindowsHookExA(WH_GETMESSAGE, pfnHook, hDll, tid) : nullptr;
  if (!hHook) {
    fprintf(stderr, "e2edrive: cannot hook the window's thread (%lu)\n", GetLastError());
    return EXIT_FAIL;
  }
  PostMessageA(hwndTarget, RegisterWindowMessageA(kSysMenuQuery), 0, reinterpret_cast<LPARAM>(hwndReceiver));
  DWORD dwStart = GetTickCount();
  while (!g_bReplied && GetTickCount() - dwStart < dwTimeout) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, kPollMs, QS_ALLINPUT);
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  }
  UnhookWindowsHookEx(hHook);
  DestroyWindow(hwndReceiver);
  if (!g_bReplied) {
    fprintf(stderr, "e2edrive: no answer from the window's thread after %lu ms\n", dwTimeout);
    return EXIT_TIMEOUT;
  }
  Print(AnsiToUtf8(g_strReply.c_str()));
  return EXIT_DONE;
}

// ---- processes ----------------------------------------------------------

int CountProcesses(const std::string& strExe) {
  HANDLE hSnap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (hSnap == INVALID_HANDLE_VALUE) return -1;
  int n = 0;
  PROCESSENTRY32W pe;
  pe.dwSize = sizeof pe;
  for (BOOL b = Process32FirstW(hSnap, &pe); b; b = Process32NextW(hSnap, &pe)) {
    if (_stricmp(ToUtf8(pe.szExeFile).c_str(), strExe.c_str()) == 0) ++n;
  }
  CloseHandle(hSnap);
  return n;
}

// ---- resources of an executable ----------------------------------------

bool ReadWholeFile(const std::string& strPath, std::vector<char>* pData) {
  FILE* f = fopen(strPath.c_str(), "rb");
  if (!f) return false;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) pData->insert(pData->end(), buf, buf + n);
  bool ok = !ferror(f);
  fclose(f);
  return ok;
}

// Replaces resource TYPE/ID (Japanese) of a copy of the program with the
// bytes of FILE, or deletes it when FILE is "-": the variants of the update
// data that some scenarios need.
int SetResource(const std::string& strExe, const std::string& strType, int nId,
                const std::string& strFile) {
  std::vector<char> data;
  if (strFile != "-" && !ReadWholeFile(strFile, &data)) {
    fprintf(stderr, "e2edrive: cannot read %s\n", strFile.c_str());
    return EXIT_FAIL;
  }
  HANDLE h = BeginUpdateResourceA(strExe.c_str(), FALSE);
  if (!h) {
    fprintf(stderr, "e2edrive: cannot open %s for resource update\n", strExe.c_str());
    return EXIT_FAIL;
  }
  const WORD wLang = MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT);
  BOOL ok = UpdateResourceA(h, strType.c_str(), MAKEINTRESOURCEA(nId), wLang,
                            data.empty() ? nullptr : data.data(), static_cast<DWORD>(data.size()));
  if (!EndUpdateResourceA(h, !ok) || !ok) {
    fprintf(stderr, "e2edrive: resource update of %s failed (%lu)\n", strExe.c_str(),
            GetLastError());
    return EXIT_FAIL;
  }
  return EXIT_DONE;
}

// ---- WM_FONTCHANGE listener ----------------------------------------------

std::string g_strCountFile;
int g_nFontChanges = 0;

LRESULT CALLBACK ListenerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_FONTCHANGE) {
    ++g_nFontChanges;
    if (FILE* f = fopen(g_strCountFile.c_str(), "wb")) {
      fprintf(f, "%d\n", g_nFontChanges);
      fclose(f);
    }
    return 0;
  }
  if (msg == WM_TIMER || msg == WM_CLOSE) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// Counts the WM_FONTCHANGE broadcasts into FILE (rewritten on each one) until
// the bound; a broadcast reaches every top-level window, hidden ones too.
int ListenFontChange(const std::string& strFile, DWORD dwTimeout) {
  g_strCountFile = strFile;
  if (FILE* f = fopen(strFile.c_str(), "wb")) {
    fputs("0\n", f);
    fclose(f);
  } else {
    return EXIT_FAIL;
  }
  WNDCLASSA wc;
  ZeroMemory(&wc, sizeof wc);
  wc.lpfnWndProc = ListenerProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "e2eFontChangeListener";
  if (!RegisterClassA(&wc)) return EXIT_FAIL;
  HWND hwnd = CreateWindowA(wc.lpszClassName, "e2e listener", WS_POPUP, 0, 0, 1, 1, nullptr,
                            nullptr, wc.hInstance, nullptr);
  if (!hwnd) return EXIT_FAIL;
  SetTimer(hwnd, 1, dwTimeout, nullptr);
  MSG m;
  while (GetMessageA(&m, nullptr, 0, 0) > 0) DispatchMessageA(&m);
  DestroyWindow(hwnd);
  return EXIT_DONE;
}

// ---- commands -----------------------------------------------------------

int Usage() {
  fputs(
      "usage: e2edrive COMMAND ARGS [--has ID] [--timeout MS] [--any]\n"
      "  windows                     list the top-level windows\n"
      "  wait TITLE                  wait for a visible window\n"
      "  wait-gone TITLE             wait until no visible window has the title\n"
      "  exists TITLE                exit 0 when a window (even hidden) exists\n"
      "  count TITLE                 number of visible windows with the title\n"
      "  state TITLE                 visible, enabled and rectangle\n"
      "  rects TITLE CW CH           controls in dialog units (client area CW x CH units)\n"
      "  texts TITLE                 every control: id, class, text (escaped)\n"
      "  text TITLE ID               one control's text, as it is\n"
      "  items TITLE ID              list-view items, one a line\n"
      "  columns TITLE ID            list-view columns: count, then width and heading\n"
      "  click TITLE ID              activate, then post BM_CLICK to button ID\n"
      "  key TITLE enter|escape      post the key to the dialog's focused control\n"
      "  syscommand TITLE CMD        post WM_SYSCOMMAND with CMD\n"
      "  sysmenu TITLE               the window's system menu: id, kind, text per item\n"
      "  styles TITLE                style and extended style of the window and its controls\n"
      "  xid TITLE                   the X11 window that shows it\n"
      "  procs EXE                   number of running processes of EXE\n"
      "  wait-procs EXE COUNT        wait until exactly COUNT processes of EXE run\n"
      "  setres EXE TYPE ID FILE     replace resource TYPE/ID (Japanese) by FILE, - deletes\n"
      "  fontchange FILE             count WM_FONTCHANGE broadcasts into FILE until the bound\n",
      stderr);
  return EXIT_FAIL;
}

HWND Need(const Options& opt) {
  HWND hwnd = FindOne(opt);
  if (!hwnd) fprintf(stderr, "e2edrive: no window \"%s\"\n", opt.strTitle.c_str());
  return hwnd;
}

int Run(std::vector<std::string> args) {
  Options opt;
  std::vector<std::string> pos;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--has" && i + 1 < args.size()) {
      opt.nHasId = atoi(args[++i].c_str());
    } else if (args[i] == "--timeout" && i + 1 < args.size()) {
      opt.dwTimeout = static_cast<DWORD>(strtoul(args[++i].c_str(), nullptr, 10));
    } else if (args[i] == "--any") {
      opt.bVisibleOnly = false;
    } else {
      pos.push_back(args[i]);
    }
  }
  if (pos.empty()) return Usage();
  const std::string cmd = pos[0];
  if (pos.size() >= 2) opt.strTitle = pos[1];

  if (cmd == "windows") {
    opt.bVisibleOnly = false;
    struct L {
      static BOOL CALLBACK Each(HWND hwnd, LPARAM) {
        DWORD pid = 0;
        GetWindowThreadProcessId(hwnd, &pid);
        char head[96];
        snprintf(head, sizeof head, "%p\t%lu\t%d\t", static_cast<void*>(hwnd), pid,
                 IsWindowVisible(hwnd) ? 1 : 0);
        Print(head + ClassName(hwnd) + "\t" + WindowTitle(hwnd) + "\n");
        return TRUE;
      }
    };
    EnumWindows(L::Each, 0);
    return EXIT_DONE;
  }
  if (cmd == "procs" && pos.size() == 2) {
    int n = CountProcesses(pos[1]);
    if (n < 0) return EXIT_FAIL;
    Print(std::to_string(n) + "\n");
    return EXIT_DONE;
  }
  if (cmd == "wait-procs" && pos.size() == 3) {
    int nWant = atoi(pos[2].c_str());
    DWORD dwStart = GetTickCount();
    for (;;) {
      int n = CountProcesses(pos[1]);
      if (n == nWant) return EXIT_DONE;
      if (GetTickCount() - dwStart >= opt.dwTimeout) {
        fprintf(stderr, "e2edrive: %d processes of %s, not %d\n", n, pos[1].c_str(), nWant);
        return EXIT_TIMEOUT;
      }
      Sleep(kPollMs);
    }
  }
  if (cmd == "fontchange" && pos.size() == 2) return ListenFontChange(pos[1], opt.dwTimeout);
  if (cmd == "setres" && pos.size() == 5)
    return SetResource(pos[1], pos[2], atoi(pos[3].c_str()), pos[4]);
  if (pos.size() < 2) return Usage();

  if (cmd == "wait") {
    HWND hwnd = WaitFor(opt);
    if (!hwnd) {
      fprintf(stderr, "e2edrive: no window \"%s\" after %lu ms\n", opt.strTitle.c_str(),
              opt.dwTimeout);
      return EXIT_TIMEOUT;
    }
    char sz[32];
    snprintf(sz, sizeof sz, "%p\n", static_cast<void*>(hwnd));
    Print(sz);
    return EXIT_DONE;
  }
  if (cmd == "wait-gone") {
    DWORD dwStart = GetTickCount();
    while (FindOne(opt)) {
      if (GetTickCount() - dwStart >= opt.dwTimeout) {
        fprintf(stderr, "e2edrive: window \"%s\" still there after %lu ms\n",
                opt.strTitle.c_str(), opt.dwTimeout);
        return EXIT_TIMEOUT;
      }
      Sleep(kPollMs);
    }
    return EXIT_DONE;
  }
  if (cmd == "count") {
    Print(std::to_string(FindWindows(opt).size()) + "\n");
    return EXIT_DONE;
  }
  if (cmd == "exists") {
    opt.bVisibleOnly = false;
    HWND hwnd = FindOne(opt);
    if (!hwnd) return EXIT_NOTFOUND;
    Print(IsWindowVisible(hwnd) ? "visible\n" : "hidden\n");
    return EXIT_DONE;
  }

  if (cmd == "state") {
    opt.bVisibleOnly = false;
    HWND hwnd = Need(opt);
    if (!hwnd) return EXIT_NOTFOUND;
    RECT rc;
    GetWindowRect(hwnd, &rc);
    char sz[160];
    snprintf(sz, sizeof sz, "visible=%d enabled=%d rect=%ld,%ld,%ld,%ld\n",
             IsWindowVisible(hwnd) ? 1 : 0, IsWindowEnabled(hwnd) ? 1 : 0, rc.left, rc.top,
             rc.right - rc.left, rc.bottom - rc.top);
    Print(sz);
    return EXIT_DONE;
  }
  if (cmd == "xid") {
    HWND hwnd = Need(opt);
    if (!hwnd) return EXIT_NOTFOUND;
    // The X11 driver keeps the id of the X window as a window property.
    HANDLE h = GetPropA(hwnd, "__wine_x11_whole_window");
    if (!h) return EXIT_FAIL;
    char sz[32];
    snprintf(sz, sizeof sz, "0x%lx\n", static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(h)));
    Print(sz);
    return EXIT_DONE;
  }

  HWND hwnd = Need(opt);
  if (!hwnd) return EXIT_NOTFOUND;

  if (cmd == "sysmenu") return PrintSystemMenu(hwnd, opt.dwTimeout);
  if (cmd == "styles") {
    // What the running windows have, not what their templates say.
    char line[160];
    snprintf(line, sizeof line, "window\t0x%08lx\t0x%08lx\n",
             static_cast<unsigned long>(GetWindowLongA(hwnd, GWL_STYLE)),
             static_cast<unsigned long>(GetWindowLongA(hwnd, GWL_EXSTYLE)));
    Print(line);
    for (HWND h : Children(hwnd)) {
      snprintf(line, sizeof line, "%d\t", GetDlgCtrlID(h));
      std::string strHead = line + ClassName(h);
      snprintf(line, sizeof line, "\t0x%08lx\t0x%08lx\n",
               static_cast<unsigned long>(GetWindowLongA(h, GWL_STYLE)),
               static_cast<unsigned long>(GetWindowLongA(h, GWL_EXSTYLE)));
      Print(strHead + line);
    }
    return EXIT_DONE;
  }
  if (cmd == "texts") {
    for (HWND h : Children(hwnd)) {
      std::string text;
      bool ok = ControlText(h, &text);
      char head[64];
      snprintf(head, sizeof head, "%d\t", GetDlgCtrlID(h));
      Print(head + ClassName(h) + "\t" + (IsWindowVisible(h) ? "v" : "h") + "\t" +
            (ok ? Escape(text) : std::string("<no answer>")) + "\n");
    }
    return EXIT_DONE;
  }
  if (cmd == "rects" && pos.size() == 4) {
    // Dialog units from the dialog's own size: its client area is CW x CH
    // units in the template, so its pixels per unit hold for every control.
    double cw = atof(pos[2].c_str()), ch = atof(pos[3].c_str());
    RECT rcClient;
    if (cw <= 0 || ch <= 0 || !GetClientRect(hwnd, &rcClient)) return Usage();
    double sx = rcClient.right / cw, sy = rcClient.bottom / ch;
    for (HWND h : Children(hwnd)) {
      RECT rc;
      GetWindowRect(h, &rc);
      MapWindowPoints(nullptr, hwnd, reinterpret_cast<POINT*>(&rc), 2);
      char line[128];
      snprintf(line, sizeof line, "%d\t%.0f\t%.0f\t%.0f\t%.0f\n", GetDlgCtrlID(h), rc.left / sx,
               rc.top / sy, (rc.right - rc.left) / sx, (rc.bottom - rc.top) / sy);
      Print(line);
    }
    return EXIT_DONE;
  }
  if (pos.size() < 3) return Usage();
  const std::string arg = pos[2];

  if (cmd == "key") {
    WPARAM vk;
    if (arg == "enter") vk = VK_RETURN;
    else if (arg == "escape") vk = VK_ESCAPE;
    else return Usage();
    HWND hTarget = FocusOf(hwnd);
    UINT scan = MapVirtualKeyA(static_cast<UINT>(vk), MAPVK_VK_TO_VSC);
    // Posted, like a real keystroke: it goes through the owner's message
    // loop and whatever filters the program puts in front of its dialogs.
    PostMessageA(hTarget, WM_KEYDOWN, vk, 1 | (static_cast<LPARAM>(scan) << 16));
    PostMessageA(hTarget, WM_KEYUP, vk, 1 | (static_cast<LPARAM>(scan) << 16) | (3u << 30));
    return EXIT_DONE;
  }
  if (cmd == "syscommand") {
    Activate(hwnd);
    PostMessageA(hwnd, WM_SYSCOMMAND, strtoul(arg.c_str(), nullptr, 0), 0);
    return EXIT_DONE;
  }

  HWND hCtl = GetDlgItem(hwnd, atoi(arg.c_str()));
  if (!hCtl) {
    fprintf(stderr, "e2edrive: \"%s\" has no control %s\n", opt.strTitle.c_str(), arg.c_str());
    return EXIT_NOTFOUND;
  }
  if (cmd == "text") {
    std::string text;
    if (!ControlText(hCtl, &text)) return EXIT_FAIL;
    Print(text);
    return EXIT_DONE;
  }
  if (cmd == "items") return PrintItems(hCtl);
  if (cmd == "columns") return PrintColumns(hCtl);
  if (cmd == "click") {
    if (!IsWindowEnabled(hCtl) || !IsWindowVisible(hCtl)) {
      fprintf(stderr, "e2edrive: button %s is disabled or hidden\n", arg.c_str());
      return EXIT_FAIL;
    }
    Activate(hwnd);
    // Posted, never sent: a button that opens a modal dialog would keep a
    // sent message (and us) waiting until that dialog closes. A post that
    // failed queued nothing, so it is tried again (Wine has refused one now
    // and then while the window was there); every refusal is told.
    for (int nTry = 1;; ++nTry) {
      if (PostMessageA(hCtl, BM_CLICK, 0, 0)) return EXIT_DONE;
      const DWORD dwError = GetLastError();
      fprintf(stderr, "e2edrive: posting the click to button %s failed (try %d, error %lu, window %s)\n",
              arg.c_str(), nTry, static_cast<unsigned long>(dwError), IsWindow(hCtl) ? "there" : "gone");
      if (nTry == 5 || !IsWindow(hCtl)) return EXIT_FAIL;
      Sleep(200);
    }
  }
  return Usage();
}

}  // namespace

int main() {
  // Bytes out as they are: no CR added before LF.
  _setmode(_fileno(stdout), _O_BINARY);
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv) return EXIT_FAIL;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(ToUtf8(argv[i]));
  LocalFree(argv);
  int rc = Run(args);
  fflush(stdout);
  return rc;
}
