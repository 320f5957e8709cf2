#include "app/SystemEdges.h"

#include "search/SystemCheck.h"
#include "ui/StatusDialogs.h"

#ifndef PLINTH_E2E_SEAM

int QuerySystemCode() { return GetSystemCode(); }

bool QueryAdministrator() { return IsAdministrator(); }

void RequestRestart(UINT uFlags, DWORD dwReason, bool) { ExitWindowsEx(uFlags, dwReason); }

void ArmTestCrash() {}

ProgressFunction ProgressReporter() { return ProgressCallback; }

#else  // The end-to-end test build: never restarts the machine it runs on.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "revise/FileIO.h"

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

// PLINTH_SEAM_CRASH: POINT[:BYTES[:OCCURRENCE]], the process ends the
// OCCURRENCE-th time (default 1) a revision reaches POINT; the "in" points
// first write BYTES of what they write (the copy: half of it).
namespace {
// The point named at the start of psz (up to a ':' or its end), or kNone.
ECrashPoint PointNamed(const char* psz) {
  static const struct {
    const char* m_pszName;
    ECrashPoint m_ePoint;
  } s_aPoints[] = {
      {"before-copy", ECrashPoint::kBeforeCopy},         {"in-copy", ECrashPoint::kInCopy},
      {"after-copy", ECrashPoint::kAfterCopy},           {"after-record", ECrashPoint::kAfterRecord},
      {"in-overwrite", ECrashPoint::kInOverwrite},       {"after-overwrite", ECrashPoint::kAfterOverwrite},
      {"before-verify", ECrashPoint::kBeforeVerify},     {"after-verify", ECrashPoint::kAfterVerify},
      {"after-record-gone", ECrashPoint::kAfterRecordGone}, {"in-restore", ECrashPoint::kInRestore},
  };
  const char* pszEnd = strchr(psz, ':');
  const size_t nName = pszEnd != nullptr ? static_cast<size_t>(pszEnd - psz) : strlen(psz);
  for (const auto& point : s_aPoints) {
    if (strlen(point.m_pszName) == nName && strncmp(point.m_pszName, psz, nName) == 0) return point.m_ePoint;
  }
  return ECrashPoint::kNone;
}

ECrashPoint g_eHoldPoint = ECrashPoint::kNone;
int g_nHoldProgress = -1;  // a progress report's current value, or -1
unsigned long g_nHoldCountdown = 0;

bool FileExists(const std::string& strPath) {
  return GetFileAttributesA(strPath.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// PLINTH_SEAM_HOLD_FILE.held is made, and the program goes on once the test
// has made PLINTH_SEAM_HOLD_FILE.go (at most five minutes later).
void Hold() {
  const char* pszFile = SeamValue("PLINTH_SEAM_HOLD_FILE");
  if (pszFile == nullptr) return;
  const std::string strFile = pszFile;
  if (FILE* fp = fopen((strFile + ".held").c_str(), "wb")) fclose(fp);
  for (int i = 0; i < 3000 && !FileExists(strFile + ".go"); ++i) Sleep(100);
}

// True once: at the chosen occurrence.
bool HoldDue() { return g_nHoldCountdown != 0 && --g_nHoldCountdown == 0; }

void HoldAtPoint(ECrashPoint ePoint) {
  if (ePoint == g_eHoldPoint && HoldDue()) Hold();
}

int HoldAtProgress(int nOverall, int nCurrent, const char* pszText1, const char* pszText2, void* pWindow) {
  if (nCurrent == g_nHoldProgress && HoldDue()) Hold();
  return ProgressCallback(nOverall, nCurrent, pszText1, pszText2, pWindow);
}
}  // namespace

ProgressFunction ProgressReporter() { return g_nHoldProgress >= 0 ? HoldAtProgress : ProgressCallback; }

// PLINTH_SEAM_CRASH=POINT[:BYTES[:OCCURRENCE]]: the process ends itself
// there. PLINTH_SEAM_HOLD=POINT[:OCCURRENCE] or progress-CURRENT[:OCCURRENCE]:
// it waits there for its test (Hold).
void ArmTestCrash() {
  if (const char* psz = SeamValue("PLINTH_SEAM_CRASH")) {
    const ECrashPoint ePoint = PointNamed(psz);
    const char* pszEnd = strchr(psz, ':');
    unsigned long long qwBytes = 0;
    unsigned long nOccurrence = 1;
    if (pszEnd != nullptr) {
      char* pszNext = nullptr;
      qwBytes = strtoull(pszEnd + 1, &pszNext, 10);
      if (*pszNext == ':') nOccurrence = strtoul(pszNext + 1, nullptr, 10);
    }
    if (ePoint != ECrashPoint::kNone) SetCrashPoint(ePoint, qwBytes, static_cast<unsigned>(nOccurrence));
  }
  if (const char* psz = SeamValue("PLINTH_SEAM_HOLD")) {
    const char* pszEnd = strchr(psz, ':');
    g_nHoldCountdown = pszEnd != nullptr ? strtoul(pszEnd + 1, nullptr, 10) : 1;
    static const char kProgress[] = "progress-";
    if (strncmp(psz, kProgress, sizeof kProgress - 1) == 0) {
      g_nHoldProgress = atoi(psz + sizeof kProgress - 1);
    } else {
      g_eHoldPoint = PointNamed(psz);
      if (g_eHoldPoint != ECrashPoint::kNone) SetPointHook(HoldAtPoint);
    }
  }
}

#endif
