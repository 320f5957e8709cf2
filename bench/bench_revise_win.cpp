// The program's revision of one font (COpenTypeManager::Revise, the patch a
// FONT_PA resource of this program) against the plain file work it cannot do
// without, in one process, in turns; prints both and their ratio. Revise runs
// without a progress window, so none of the progress dialog's or the main
// window's sleeps (ui/, app/) is in it; nothing else in a revision sleeps.
//
// The plain work, on the same bytes: read the installed file whole, write
// the revised font to a new temporary file and flush it, write it over the
// installed file and flush it, read that back and compare it. Revise does
// all of that, and reads the installed file once more before writing over it
// (it must still hold the bytes that were read).
//
// Part of the revision, and timed apart as well: the journal of the
// overwrite (the original's SHA-256, its copy and record written and flushed
// in the program's journal folder, both removed afterwards), the price of a
// font that survives a process ended in the middle of the overwrite.
//
//     bench_revise_win INSTALLED EXPECTED WORKDIR [ROUNDS]
//     bench_revise_win --peak INSTALLED EXPECTED WORKDIR
//
// INSTALLED and EXPECTED are the demo pair's installed font and the revised
// font the patch must give; WORKDIR a folder for the fonts being revised.
// --peak: one revision in a process that holds nothing else of size, and the
// peak of its memory against the address space the process has (a 32-bit
// build, large-address-aware, has 4 GiB on 64-bit Windows and 2-3 GiB on
// 32-bit Windows). Run by bench/run-revise-wine.sh.
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "revise/OpenTypeManager.h"
#include "revise/RevisionJournal.h"
#include "revise/Sha256.h"

namespace {

constexpr int kResPatch = 1;  // FONT_PA 1: the demo pair's patch (bench/CMakeLists.txt)

bool LookupPatch(const char*, uint32_t, int* pnResNum) {
  *pnResNum = kResPatch;
  return true;
}

bool ReadWhole(const char* pszPath, std::vector<uint8_t>* pab) {
  HANDLE h = CreateFileA(pszPath, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size;
  bool bOk = GetFileSizeEx(h, &size) != FALSE;
  if (bOk) pab->resize(static_cast<size_t>(size.QuadPart));
  for (size_t nDone = 0; bOk && nDone < pab->size();) {
    DWORD dwGot = 0;
    const DWORD dwWant = static_cast<DWORD>(std::min<size_t>(pab->size() - nDone, 1u << 30));
    bOk = ReadFile(h, pab->data() + nDone, dwWant, &dwGot, nullptr) && dwGot != 0;
    nDone += dwGot;
  }
  CloseHandle(h);
  return bOk;
}

bool WriteAll(HANDLE h, const std::vector<uint8_t>& ab) {
  for (size_t nDone = 0; nDone < ab.size();) {
    DWORD dwDone = 0;
    const DWORD dwWant = static_cast<DWORD>(std::min<size_t>(ab.size() - nDone, 1u << 30));
    if (!WriteFile(h, ab.data() + nDone, dwWant, &dwDone, nullptr) || dwDone == 0) return false;
    nDone += dwDone;
  }
  return true;
}

// The file becomes exactly these bytes (not timed: each round starts from
// the installed font).
bool PutFile(const std::string& strPath, const std::vector<uint8_t>& ab) {
  HANDLE h = CreateFileA(strPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool bOk = WriteAll(h, ab);
  CloseHandle(h);
  return bOk;
}

// Read, write a new temporary file, write over the installed file, read back
// and compare: the file work of a revision, plainly.
bool PlainWork(const std::string& strInstalled, const std::string& strTemp, const std::vector<uint8_t>& abRevised) {
  std::vector<uint8_t> abRead, abBack;
  if (!ReadWhole(strInstalled.c_str(), &abRead)) return false;
  HANDLE hTemp = CreateFileA(strTemp.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (hTemp == INVALID_HANDLE_VALUE) return false;
  bool bOk = WriteAll(hTemp, abRevised) && FlushFileBuffers(hTemp);
  HANDLE h = CreateFileA(strInstalled.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  bOk = bOk && h != INVALID_HANDLE_VALUE && WriteAll(h, abRevised) && SetEndOfFile(h) && FlushFileBuffers(h);
  if (bOk) {
    abBack.resize(abRevised.size());
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    bOk = SetFilePointerEx(h, zero, nullptr, FILE_BEGIN) != FALSE;
    for (size_t nDone = 0; bOk && nDone < abBack.size();) {
      DWORD dwGot = 0;
      const DWORD dwWant = static_cast<DWORD>(std::min<size_t>(abBack.size() - nDone, 1u << 30));
      bOk = ReadFile(h, abBack.data() + nDone, dwWant, &dwGot, nullptr) && dwGot != 0;
      nDone += dwGot;
    }
    bOk = bOk && abBack == abRevised;
  }
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  CloseHandle(hTemp);
  return bOk;
}

// The journal's work in a revision of the font at strPath (its original
// bytes abOriginal), alone.
bool JournalWork(const std::string& strPath, const std::vector<uint8_t>& abOriginal) {
  CFontFile file;
  if (!file.Open(strPath.c_str(), true)) return false;
  CJournalRecord record;
  std::strcpy(record.m_szPath, strPath.c_str());
  record.m_id = file.GetId();
  record.m_qwLength = abOriginal.size();
  CSha256::Digest(abOriginal.data(), abOriginal.size(), record.m_abDigest);
  CRevisionJournal journal;
  return journal.Begin(record, abOriginal.data(), abOriginal.size()) && journal.Finish();
}

double Seconds(LARGE_INTEGER a, LARGE_INTEGER b, LARGE_INTEGER f) {
  return static_cast<double>(b.QuadPart - a.QuadPart) / static_cast<double>(f.QuadPart);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double MiB(uint64_t n) { return static_cast<double>(n) / (1024.0 * 1024.0); }

// One revision of a fresh copy of INSTALLED; its memory: the process's peak
// working set (resident bytes) after it against the working set before it,
// and the address space of the process.
int PeakOfOneRevision(const char* pszInstalled, const char* pszExpected, const std::string& strWork) {
  uint32_t dwRevision = 0;
  char szName[260] = "";
  size_t nInstalled = 0, nExpected = 0;
  const char* pszBase = std::strrchr(pszInstalled, '\\');
  const std::string strRevise = strWork + "\\" + (pszBase != nullptr ? pszBase + 1 : pszInstalled);
  {
    // Freed before the revision: only the revision's own memory counts.
    std::vector<uint8_t> abInstalled, abExpected;
    if (!ReadWhole(pszInstalled, &abInstalled) || !ReadWhole(pszExpected, &abExpected) ||
        !COpenTypeManager::ReadFontIdentityFromBytes(abInstalled.data(), abInstalled.size(), &dwRevision, szName) ||
        !PutFile(strRevise, abInstalled)) {
      std::fprintf(stderr, "bench_revise_win: cannot prepare %s\n", strRevise.c_str());
      return 1;
    }
    nInstalled = abInstalled.size();
    nExpected = abExpected.size();
  }
  PROCESS_MEMORY_COUNTERS before = {}, after = {};
  before.cb = after.cb = sizeof before;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &before, sizeof before)) return 1;
  int nResult;
  {
    COpenTypeManager manager;
    nResult = manager.Revise(strRevise.c_str(), dwRevision, LookupPatch, nullptr, nullptr, 1, 0);
  }
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &after, sizeof after)) return 1;
  std::vector<uint8_t> abOut, abExpected;
  if (nResult != ReviseCode(ERevise::kOk) || !ReadWhole(strRevise.c_str(), &abOut) || !ReadWhole(pszExpected, &abExpected) ||
      abOut != abExpected) {
    std::fprintf(stderr, "bench_revise_win: the revision gave %d\n", nResult);
    return 1;
  }
  MEMORYSTATUSEX ms = {};
  ms.dwLength = sizeof ms;
  GlobalMemoryStatusEx(&ms);
  const uint64_t qwGrowth = after.PeakWorkingSetSize > before.WorkingSetSize
                                ? after.PeakWorkingSetSize - before.WorkingSetSize
                                : 0;
  std::printf("font: %s (installed %zu bytes, revised %zu bytes)\n", szName, nInstalled, nExpected);
  std::printf("program width: %d-bit\n", static_cast<int>(sizeof(void*) * 8));
  std::printf("address space: %.0f MiB\n", MiB(ms.ullTotalVirtual));
  std::printf("peak working set: %.1f MiB, %.1f MiB before the revision: the revision took %.1f MiB, "
              "%.2fx the revised font, %.3g%% of the address space\n",
              MiB(after.PeakWorkingSetSize), MiB(before.WorkingSetSize), MiB(qwGrowth),
              static_cast<double>(qwGrowth) / static_cast<double>(nExpected),
              100.0 * static_cast<double>(qwGrowth) / static_cast<double>(ms.ullTotalVirtual));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--peak") == 0) return PeakOfOneRevision(argv[2], argv[3], argv[4]);
  if (argc < 4) {
    std::fprintf(stderr, "usage: bench_revise_win INSTALLED EXPECTED WORKDIR [ROUNDS]\n"
                         "       bench_revise_win --peak INSTALLED EXPECTED WORKDIR\n");
    return 2;
  }
  const int nRounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 9;
  std::vector<uint8_t> abInstalled, abExpected;
  if (!ReadWhole(argv[1], &abInstalled) || !ReadWhole(argv[2], &abExpected)) {
    std::fprintf(stderr, "bench_revise_win: cannot read %s or %s\n", argv[1], argv[2]);
    return 1;
  }
  const std::string strWork = argv[3];
  // The name the patch is for: the search qualifies files by name first.
  const char* pszName = std::strrchr(argv[1], '\\');
  const std::string strRevise = strWork + "\\" + (pszName != nullptr ? pszName + 1 : argv[1]);
  const std::string strPlain = strWork + "\\plain.otf";
  // The plain work's temporary file goes where the program's goes.
  char szTemp[MAX_PATH] = "";
  if (GetTempPathA(MAX_PATH, szTemp) == 0) return 1;
  const std::string strPlainTemp = std::string(szTemp) + "plinth-bench-plain.tmp";
  uint32_t dwRevision = 0;
  char szName[260] = "";
  if (!COpenTypeManager::ReadFontIdentityFromBytes(abInstalled.data(), abInstalled.size(), &dwRevision, szName)) {
    std::fprintf(stderr, "bench_revise_win: %s is not a font the program reads\n", argv[1]);
    return 1;
  }

  LARGE_INTEGER freq, t0, t1;
  QueryPerformanceFrequency(&freq);
  std::vector<double> aRevise, aPlain, aJournal;
  // One round more than counted: the first warms the caches and is dropped.
  for (int i = 0; i <= nRounds; ++i) {
    // Alternate which one runs first, so neither always meets a warmer cache.
    for (int nPass = 0; nPass < 2; ++nPass) {
      if ((nPass == 0) == (i % 2 == 0)) {
        if (!PutFile(strPlain, abInstalled)) return 1;
        QueryPerformanceCounter(&t0);
        const bool bOk = PlainWork(strPlain, strPlainTemp, abExpected);
        QueryPerformanceCounter(&t1);
        if (!bOk) {
          std::fprintf(stderr, "bench_revise_win: the plain file work failed\n");
          return 1;
        }
        if (i != 0) aPlain.push_back(Seconds(t0, t1, freq));
        continue;
      }
      if (!PutFile(strRevise, abInstalled)) return 1;
      COpenTypeManager manager;
      QueryPerformanceCounter(&t0);
      const int nResult = manager.Revise(strRevise.c_str(), dwRevision, LookupPatch, nullptr, nullptr, 1, 0);
      QueryPerformanceCounter(&t1);
      std::vector<uint8_t> abOut;
      if (nResult != ReviseCode(ERevise::kOk) || !ReadWhole(strRevise.c_str(), &abOut) || abOut != abExpected) {
        std::fprintf(stderr, "bench_revise_win: the revision gave %d and %s the expected font\n", nResult,
                     abOut == abExpected ? "left" : "not");
        return 1;
      }
      if (i != 0) aRevise.push_back(Seconds(t0, t1, freq));
    }
    if (!PutFile(strPlain, abInstalled)) return 1;
    QueryPerformanceCounter(&t0);
    const bool bJournal = JournalWork(strPlain, abInstalled);
    QueryPerformanceCounter(&t1);
    if (!bJournal) {
      std::fprintf(stderr, "bench_revise_win: the journal could not be written\n");
      return 1;
    }
    if (i != 0) aJournal.push_back(Seconds(t0, t1, freq));
  }
  const double dRevise = Median(aRevise), dPlain = Median(aPlain);
  std::printf("font: %s (installed %zu bytes, revised %zu bytes)\n", szName, abInstalled.size(), abExpected.size());
  std::printf("revision: median %.4f s, fastest %.4f s over %d runs\n", dRevise,
              *std::min_element(aRevise.begin(), aRevise.end()), nRounds);
  std::printf("plain:    median %.4f s, fastest %.4f s over %d runs\n", dPlain,
              *std::min_element(aPlain.begin(), aPlain.end()), nRounds);
  std::printf("ratio revision/plain: %.3f\n", dRevise / dPlain);
  const double dJournal = Median(aJournal);
  std::printf("journal:  median %.4f s, fastest %.4f s over %d runs (digest, copy and record flushed, removed)\n",
              dJournal, *std::min_element(aJournal.begin(), aJournal.end()), nRounds);
  std::printf("journal/revision: %.3f; revision without it/plain: %.3f\n", dJournal / dRevise,
              (dRevise - dJournal) / dPlain);
  return 0;
}
