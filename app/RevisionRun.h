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

// The program's target lookup: the search object's target entries
// (CFolderCheckCtrl::FindTarget), given to each font's revision.
class CSearchTargetLookup final : public CTargetLookup {
 public:
  explicit CSearchTargetLookup(const CFolderCheckCtrl* pSearch) : m_pSearch(pSearch) {}
  bool FindResNum(const char* pszPath, uint32_t dwRevision, int* pnResNum) const override;

 private:
  const CFolderCheckCtrl* m_pSearch;
};

class CRevisionRun {
 public:
  typedef void(WINAPI* SLEEP_FUNCTION)(DWORD dwMilliseconds);
  // One font: its record, the run's set of files revised so far, the run's
  // target lookup, and the progress arguments of Revise. Answers a revision
  // result code.
  typedef int (*REVISE_FUNCTION)(const CFontRecord& record, CRevisedFileSet* pRevisedFiles,
                                 const CTargetLookup* pLookup, PROGRESS_CALLBACK pfnCallback, void* pWindow,
                                 int nTotal, int nIndex);

  // The pause after each font revised.
  static constexpr DWORD kPauseAfterFontMs = 300;

  void SetSleep(SLEEP_FUNCTION pfnSleep) { m_pfnSleep = pfnSleep; }
  void SetRevise(REVISE_FUNCTION pfnRevise) { m_pfnRevise = pfnRevise; }
  // Where each font's patch is found (not owned: it outlives the run).
  void SetTargetLookup(const CTargetLookup* pLookup) { m_pLookup = pLookup; }

  // Revises the nCount candidates that candidate(i) gives (null ends the run
  // with 1), reporting to pfnCallback with pWindow. Answers the last result
  // (0 when every font was revised); *ppLast is the record of the font that
  // ended the run (the last one on success), or null when none was tried.
  int Run(int nCount, const std::function<const CFontRecord*(int)>& candidate, PROGRESS_CALLBACK pfnCallback,
          void* pWindow, const CFontRecord** ppLast);

  // A fresh manager's Revise, as the program runs it.
  static int ReviseWithFreshManager(const CFontRecord& record, CRevisedFileSet* pRevisedFiles,
                                    const CTargetLookup* pLookup, PROGRESS_CALLBACK pfnCallback, void* pWindow,
                                    int nTotal, int nIndex);

 private:
  SLEEP_FUNCTION m_pfnSleep = &::Sleep;
  REVISE_FUNCTION m_pfnRevise = &ReviseWithFreshManager;
  const CTargetLookup* m_pLookup = nullptr;
};
