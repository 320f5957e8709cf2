#include "app/VellumarkApp.h"

#include <string>

#include "app/VellumarkDlg.h"

CVellumarkApp theApp;

CVellumarkApp::CVellumarkApp() = default;

BOOL CVellumarkApp::InitInstance() {
  EnableDialogControls();

  // Named after the executable: a copy stored under another name runs alongside.
  std::string strMutexName = std::string(m_pszExeName) + ".EXE";
  HANDLE hExisting = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, strMutexName.c_str());
  if (hExisting != nullptr) {
    CloseHandle(hExisting);
    return FALSE;
  }
  m_hMutex = CreateMutexA(nullptr, FALSE, strMutexName.c_str());
  // Two copies started together both miss the mutex above; the later one
  // learns it here and must end as well.
  if (m_hMutex != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(m_hMutex);
    m_hMutex = nullptr;
    return FALSE;
  }

  CVellumarkDlg dlg;
  m_pMainWnd = &dlg;
  dlg.DoModal();
  m_pMainWnd = nullptr;
  return FALSE;
}

int CVellumarkApp::ExitInstance() {
  if (m_hMutex != nullptr) {
    ReleaseMutex(m_hMutex);
    CloseHandle(m_hMutex);
    m_hMutex = nullptr;
  }
  return CWinApp::ExitInstance();
}
