#include "gui/WinApp.h"

#include <commctrl.h>

#include <cstring>

#include "paths/PathRules.h"

namespace {
CWinApp* g_pApp = nullptr;
}

CWinApp::CWinApp() { g_pApp = this; }

CWinApp::~CWinApp() {
  if (g_pApp == this) g_pApp = nullptr;
}

BOOL CWinApp::InitInstance() { return TRUE; }

int CWinApp::ExitInstance() { return 0; }

int CWinApp::Run() {
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return ExitInstance();
}

void CWinApp::EnableDialogControls() {
  INITCOMMONCONTROLSEX icc = {};
  icc.dwSize = sizeof(icc);
  icc.dwICC = ICC_LISTVIEW_CLASSES | ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES;
  InitCommonControlsEx(&icc);
}

CWinApp* GetApp() { return g_pApp; }

// By the system's lead-byte rule: a Shift-JIS trail byte can equal '\\'.
std::string ExeBaseName(const char* pszModulePath) { return FileTitle(pszModulePath, IsPathLeadByte); }

int RunWinApp(HINSTANCE hInstance) {
  // A failed allocation outside any dialog ends the program with 1.
  try {
    return RunWinAppOrThrow(hInstance);
  } catch (...) {
    return 1;
  }
}

int RunWinAppOrThrow(HINSTANCE hInstance) {
  CWinApp* pApp = GetApp();
  if (pApp == nullptr) return 1;
  pApp->m_hInstance = hInstance;
  char szModule[MAX_PATH + 1] = {};
  DWORD n = GetModuleFileNameA(hInstance, szModule, MAX_PATH);
  szModule[n < MAX_PATH ? n : MAX_PATH] = '\0';
  pApp->m_strExeName = ExeBaseName(szModule);
  pApp->m_pszExeName = pApp->m_strExeName.c_str();
  if (!pApp->InitInstance()) return pApp->ExitInstance();
  return pApp->Run();
}
