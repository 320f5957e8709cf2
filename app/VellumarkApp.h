// The application object: one running copy at a time, then the main dialog.
#pragma once

#include "gui/WinApp.h"

class CVellumarkApp : public CWinApp {
 public:
  CVellumarkApp();
  // Always FALSE: the program ends when the main dialog has closed.
  BOOL InitInstance() override;
  // Releases the single-instance mutex.
  int ExitInstance() override;

  HANDLE m_hMutex = nullptr;
};
