#include "app/SystemEdges.h"

#include "search/SystemCheck.h"

#ifndef PLINTH_E2E_SEAM

int QuerySystemCode() { return GetSystemCode(); }

bool QueryAdministrator() { return IsAdministrator(); }

void RequestRestart(UINT uFlags, DWORD dwReason, bool) { ExitWindowsEx(uFlags, dwReason); }

#else  // The end-to-end test build: never restarts the machine it runs on.

#include <cstdio>
#include <cstdlib>

namespace {
// Value of a variable of the test's environment, or null.
const char* SeamValue(const char* pszName) {
  const char* psz = getenv(pszName);
  return psz != nullptr && *psz != '\0' ? psz : nullptr;
}
}  // namespace

// PLINTH_SEAM_SYSTEM_CODE: the system code to report instead of the real one.
int QuerySystemCode() {
  const char* psz = SeamValue("PLINTH_SEAM_SYSTEM_CODE");
  return psz != nullptr ? atoi(psz) : GetSystemCode();
}

// PLINTH_SEAM_ADMIN: "0" for a user without administrator rights, "1" for one with.
bool QueryAdministrator() {
  const char* psz = SeamValue("PLINTH_SEAM_ADMIN");
  return psz != nullptr ? atoi(psz) != 0 : IsAdministrator();
}

// PLINTH_SEAM_RESTART_LOG: file that gets one line per restart request.
void RequestRestart(UINT uFlags, DWORD dwReason, bool bPrivilegeEnabled) {
  const char* pszLog = SeamValue("PLINTH_SEAM_RESTART_LOG");
  if (pszLog == nullptr) return;
  FILE* fp = fopen(pszLog, "ab");
  if (fp == nullptr) return;
  fprintf(fp, "ExitWindowsEx flags=0x%08X reason=%lu privilege=%d\r\n", uFlags, static_cast<unsigned long>(dwReason),
          bPrivilegeEnabled ? 1 : 0);
  fclose(fp);
}

#endif
