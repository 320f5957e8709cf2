// The application object: one per program, driven by WinMain (AppMain.cpp).
#pragma once

#include <windows.h>

#include <string>

class CDialog;

class CWinApp {
 public:
  CWinApp();
  virtual ~CWinApp();
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;

  // Returning FALSE ends the program at once (after ExitInstance).
  virtual BOOL InitInstance();
  // Returns the program's exit code.
  virtual int ExitInstance();
  // Message loop for programs whose InitInstance returns TRUE; ends with ExitInstance.
  virtual int Run();

  // Registers the common-control classes (list view, progress bar) that the
  // dialog templates use; must run before the first dialog is created.
  static void EnableDialogControls();

  HINSTANCE m_hInstance = nullptr;
  // The executable's file name without folder and extension, set before InitInstance.
  const char* m_pszExeName = "";
  CDialog* m_pMainWnd = nullptr;

 private:
  friend int RunWinApp(HINSTANCE hInstance);
  friend int RunWinAppOrThrow(HINSTANCE hInstance);
  std::string m_strExeName;
};

// The one application object (null when the program has none, as in tests).
CWinApp* GetApp();

// What WinMain does: records the instance and executable name, then runs the
// application object. Returns the exit code.
int RunWinApp(HINSTANCE hInstance);
// The same, letting a failed allocation through (RunWinApp catches it).
int RunWinAppOrThrow(HINSTANCE hInstance);

// Base name (no folder, no extension) of a module path.
std::string ExeBaseName(const char* pszModulePath);
