// The revision run: every candidate font record in list order, each revised
// by a fresh COpenTypeManager, with a pause after each font revised. The
// first result that is not 0 ends the run. The main dialog shows the
// progress dialog around it and the outcome after it.
//
// The pause and the revision of one font can be replaced (tests), so that
// the run is tested by what it asks for, not by wall time or real fonts.
#pragma once

#include <windows.h>

#include <functional>

#include "revise/OpenTypeManager.h"
#include "search/FolderCheckCtrl.h"

class CRevisionRun {
 public:
  typedef void(WINAPI* SLEEP_FUNCTION)(DWORD dwMilliseconds);
  // One font: its record, the run's set of files revised so far, and the
  // progress arguments of Revise. Answers a revision result code.
  typedef int (*REVISE_FUNCTION)(const CFontRecord& record, CRevisedFileSet* pRevisedFiles,
                                 PROGRESS_CALLBACK pfnCallback, void* pWindow, int nTotal, int nIndex);

  // The pause after each font revised.
  static constexpr DWORD kPauseAfterFontMs = 300;

  void SetSleep(SLEEP_FUNCTION pfnSleep) { m_pfnSleep = pfnSleep; }
  void SetRevise(REVISE_FUNCTION pfnRevise) { m_pfnRevise = pfnRevise; }

  // Revises the nCount candidates that candidate(i) gives (null ends the run
  // with 1), reporting to pfnCallback with pWindow. Answers the last result
  // (0 when every font was revised); *ppLast is the record of the font that
  // ended the run (the last one on success), or null when none was tried.
  int Run(int nCount, const std::function<const CFontRecord*(int)>& candidate, PROGRESS_CALLBACK pfnCallback,
          void* pWindow, const CFontRecord** ppLast);

  // A fresh manager's Revise, as the program runs it.
  static int ReviseWithFreshManager(const CFontRecord& record, CRevisedFileSet* pRevisedFiles,
                                    PROGRESS_CALLBACK pfnCallback, void* pWindow, int nTotal, int nIndex);

 private:
  SLEEP_FUNCTION m_pfnSleep = &::Sleep;
  REVISE_FUNCTION m_pfnRevise = &ReviseWithFreshManager;
};
