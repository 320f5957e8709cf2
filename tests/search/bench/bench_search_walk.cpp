// The drive search against a bare FindFirstFileA walk of the same tree, in
// one process, runs interleaved; prints the times and their ratio.
// Run by run-bench.sh in a prefix whose only fixed drive holds the tree.
//
//   bench_search_walk.exe ROOT ROUNDS [links]
// links: the tree is full of links (to their own folders and to others);
// the bare walk then enters real folders only, so the ratio shows what the
// links cost the search over the real folders and files.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "search/FolderCheckCtrl.h"

namespace {

struct CWalkCount {
  unsigned nFolders = 0;
  unsigned nFiles = 0;
};

// What any walk of the tree must do: list every folder, form every path.
// bRealOnly: links and junctions are not entered.
void BareWalk(const char* pszFolder, CWalkCount& count, bool bRealOnly) {
  char szPattern[MAX_PATH];
  snprintf(szPattern, sizeof szPattern, "%s*", pszFolder);
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA(szPattern, &fd);
  if (h == INVALID_HANDLE_VALUE) return;
  do {
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      if (!strcmp(fd.cFileName, ".") || !strcmp(fd.cFileName, "..")) continue;
      if (bRealOnly && (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) continue;
      char szSub[MAX_PATH];
      snprintf(szSub, sizeof szSub, "%s%s\\", pszFolder, fd.cFileName);
      ++count.nFolders;
      BareWalk(szSub, count, bRealOnly);
    } else {
      ++count.nFiles;
    }
  } while (FindNextFileA(h, &fd));
  FindClose(h);
}

int NoStop(const char*, void*) { return 0; }

double Seconds(LARGE_INTEGER a, LARGE_INTEGER b, LARGE_INTEGER f) {
  return static_cast<double>(b.QuadPart - a.QuadPart) / static_cast<double>(f.QuadPart);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const char* pszRoot = argc > 1 ? argv[1] : "D:\\";
  const int nRounds = argc > 2 ? atoi(argv[2]) : 11;
  const bool bLinks = argc > 3 && strcmp(argv[3], "links") == 0;
  LARGE_INTEGER freq, t0, t1;
  QueryPerformanceFrequency(&freq);

  CWalkCount warm;
  BareWalk(pszRoot, warm, bLinks);  // fills the caches for both
  printf("tree %s: %u %sfolders, %u files\n", pszRoot, warm.nFolders, bLinks ? "real " : "", warm.nFiles);

  std::vector<double> bare, search;
  unsigned nCandidates = 0, nEntered = 0;
  for (int i = 0; i < nRounds; ++i) {
    // Alternate which one runs first, so neither always meets a warmer cache.
    for (int nPass = 0; nPass < 2; ++nPass) {
      if ((nPass == 0) == (i % 2 == 0)) {
        CWalkCount count;
        QueryPerformanceCounter(&t0);
        BareWalk(pszRoot, count, bLinks);
        QueryPerformanceCounter(&t1);
        bare.push_back(Seconds(t0, t1, freq));
        continue;
      }
      // Target names that some of the tree's .otf files fit, as in a real search.
      CFolderCheckCtrl ctrl(OpenFoundFont);
      ctrl.AddTargetEntry("QuillonGothic-W3.otf", "QuillonGothic-W3", 0x00010000, 2001);
      ctrl.AddTargetEntry("QuillonSans-Regular.otf", "QuillonSans-Regular", 0x00010000, 2004);
      const unsigned nBefore = GetSearchedFolderCount();
      QueryPerformanceCounter(&t0);
      const int nResult = ctrl.Search(NoStop, nullptr);
      QueryPerformanceCounter(&t1);
      search.push_back(Seconds(t0, t1, freq));
      nCandidates = static_cast<unsigned>(ctrl.GetCandidateCount());
      nEntered = GetSearchedFolderCount() - nBefore;
      // With links the count also holds the folders at depth 8, counted unopened.
      if (nResult != 1 || (!bLinks && nEntered != warm.nFolders)) {
        printf("search walked %u folders, bare walk %u (result %d)\n",
               GetSearchedFolderCount() - nBefore, warm.nFolders, nResult);
        return 1;
      }
    }
  }
  // The machine is shared: the fastest run shows the walk's own cost best,
  // the median what a run meets.
  const double dBareMin = *std::min_element(bare.begin(), bare.end());
  const double dSearchMin = *std::min_element(search.begin(), search.end());
  const double dBare = Median(bare), dSearch = Median(search);
  printf("bare walk: fastest %.3f s, median %.3f s over %d runs\n", dBareMin, dBare, nRounds);
  printf("search:    fastest %.3f s, median %.3f s over %d runs (%u folders counted, %u candidates)\n",
         dSearchMin, dSearch, nRounds, nEntered, nCandidates);
  if (bLinks) {
    printf("ratio search/bare walk of the real folders: fastest %.3f, median %.3f\n", dSearchMin / dBareMin,
           dSearch / dBare);
  } else {
    printf("ratio search/bare: fastest %.3f, median %.3f (goal <= 1.2)\n", dSearchMin / dBareMin, dSearch / dBare);
  }
  return 0;
}
