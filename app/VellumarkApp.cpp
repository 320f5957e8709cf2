#include "app/VellumarkApp.h"

#include <string>

#include "app/InstanceMutex.h"
#include "app/SystemEdges.h"
#include "app/VellumarkDlg.h"
#include "revise/FileIO.h"

CVellumarkApp theApp;

CVellumarkApp::CVellumarkApp() = default;

BOOL CVellumarkApp::InitInstance() {
  EnableDialogControls();

  // Named after the executable: a copy stored under another name runs alongside.
  std::string strMutexName = InstanceMutexName(m_pszExeName);
  if (IsInstanceRunning(strMutexName)) return FALSE;
  bool bOtherCopy = false;
  m_hMutex = CreateInstanceMutex(strMutexName, &bOtherCopy);
  if (bOtherCopy) return FALSE;

  // Temporary names (the definition's and the fonts') differ from run to run.
  SeedTempNames();
  ArmTestCrash();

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
