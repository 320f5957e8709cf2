// The calls of the main dialog that a test cannot make happen under Wine (a
// failed version query, a user without administrator rights, a restart, the
// process ended at a chosen point of a revision) go through these functions. The shipped program makes the real calls
// (SystemEdges.cpp); the end-to-end test build (PLINTH_E2E_SEAM) can answer
// the checks from its environment and records the restart instead.
#pragma once

#include <windows.h>

// System code of the running Windows version: a SYSTEM_* code of search/SearchRules.h.
int QuerySystemCode();
// True when the user's token grants access through the Administrators group.
bool QueryAdministrator();
// Asks the system to restart with uFlags (EWX_*) and dwReason;
// bPrivilegeEnabled says whether the shutdown privilege could be enabled.
void RequestRestart(UINT uFlags, DWORD dwReason, bool bPrivilegeEnabled);
// Once at start: the end-to-end test build may be told (PLINTH_SEAM_CRASH)
// to end itself at a point of a revision, as a kill at that instant would,
// or (PLINTH_SEAM_HOLD) to wait there while its test acts; the shipped
// program does nothing here.
void ArmTestCrash();
// The progress dialog's callback for the run: the progress dialog's own in
// the shipped program; the end-to-end test build may hold in it at a chosen
// report (PLINTH_SEAM_HOLD=progress-CURRENT) before the dialog takes its
// messages, so that its test acts at that very report.
using ProgressFunction = int (*)(int nOverall, int nCurrent, const char* pszText1, const char* pszText2,
                                 void* pWindow);
ProgressFunction ProgressReporter();
