// Soak of the shared core: every demo font revised many times in a row the
// way `fontpatch apply` does it (a fresh COpenTypeManager per font, the
// installed file read by the program's reader, the patch file read again),
// each result compared with the expected revised font. Prints the resident
// and peak memory after each reporting round; fails when a result differs or
// the peak grows after the first round by more than the allowed slack. The
// allocator settles within the first rounds (under 1.2 MiB here with ASan);
// the default slack of 4 MiB is far below what one leaked buffer per round
// would add (the smallest demo font is about 100 KiB: 20 MiB in 200 rounds).
// Usage: soak_native DEMO_DIR [ROUNDS [SLACK_KIB]]
//   DEMO_DIR holds installed/*.otf, update/<same name>.pa and expected/*.otf
#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "revise/RevisedFont.h"
#include "tests/support/Files.h"
#include "tools/PatchBytes.h"

namespace {

// VmRSS and VmHWM of this process in KiB (Linux).
void ReadMemory(long* pnRssKiB, long* pnPeakKiB) {
  *pnRssKiB = *pnPeakKiB = -1;
  FILE* pFile = std::fopen("/proc/self/status", "r");
  if (pFile == nullptr) return;
  char szLine[256];
  while (std::fgets(szLine, sizeof szLine, pFile) != nullptr) {
    if (std::strncmp(szLine, "VmRSS:", 6) == 0) *pnRssKiB = std::atol(szLine + 6);
    if (std::strncmp(szLine, "VmHWM:", 6) == 0) *pnPeakKiB = std::atol(szLine + 6);
  }
  std::fclose(pFile);
}

std::vector<std::string> FontNames(const std::string& strFolder) {
  std::vector<std::string> a;
  if (DIR* pDir = ::opendir(strFolder.c_str())) {
    while (const dirent* pEntry = ::readdir(pDir)) {
      const std::string strName = pEntry->d_name;
      if (strName.size() > 4 && strName.compare(strName.size() - 4, 4, ".otf") == 0) a.push_back(strName);
    }
    ::closedir(pDir);
  }
  std::sort(a.begin(), a.end());
  return a;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: soak_native DEMO_DIR [ROUNDS [SLACK_KIB]]\n");
    return 2;
  }
  const std::string strDemo = argv[1];
  const int nRounds = argc > 2 ? std::atoi(argv[2]) : 200;
  const long nSlackKiB = argc > 3 ? std::atol(argv[3]) : 4096;
  const std::vector<std::string> astrFonts = FontNames(strDemo + "/installed");
  if (astrFonts.empty() || nRounds < 2) {
    std::fprintf(stderr, "soak_native: no fonts in %s/installed, or fewer than 2 rounds\n", strDemo.c_str());
    return 2;
  }

  long nFirstPeak = -1, nFirstRss = -1, nRss = -1, nPeak = -1;
  for (int nRound = 1; nRound <= nRounds; ++nRound) {
    for (const std::string& strFont : astrFonts) {
      const std::string strBase = strFont.substr(0, strFont.size() - 4);
      std::vector<uint8_t> abPatch, abExpected;
      if (!testsupport::ReadFileBytes(strDemo + "/update/" + strBase + ".pa", &abPatch) ||
          !testsupport::ReadFileBytes(strDemo + "/expected/" + strFont, &abExpected)) {
        std::fprintf(stderr, "soak_native: cannot read the patch or expected font of %s\n", strFont.c_str());
        return 1;
      }
      std::vector<uint8_t> abRevised;
      std::string strError;
      if (!ApplyFontPatchToFile(
              (strDemo + "/installed/" + strFont).c_str(), abPatch.data(), abPatch.size(),
              [&](const CRevisedFont& font, std::string*) {
                abRevised.resize(font.Length());
                font.Flatten(abRevised.data());
                return true;
              },
              &strError)) {
        std::fprintf(stderr, "soak_native: round %d, %s: %s\n", nRound, strFont.c_str(), strError.c_str());
        return 1;
      }
      if (abRevised != abExpected) {
        std::fprintf(stderr, "soak_native: round %d, %s differs from the expected revision\n", nRound,
                     strFont.c_str());
        return 1;
      }
    }
    ReadMemory(&nRss, &nPeak);
    if (nRound == 1) {
      nFirstRss = nRss;
      nFirstPeak = nPeak;
    }
    if (nRound <= 5 || nRound % 20 == 0 || nRound == nRounds) {
      std::printf("round %3d: %zu fonts revised, resident %ld KiB, peak %ld KiB\n", nRound, astrFonts.size(), nRss,
                  nPeak);
      std::fflush(stdout);
    }
  }
  std::printf("peak after round 1: %ld KiB, after round %d: %ld KiB (growth %ld KiB, allowed %ld)\n", nFirstPeak,
              nRounds, nPeak, nPeak - nFirstPeak, nSlackKiB);
  std::printf("resident after round 1: %ld KiB, after round %d: %ld KiB\n", nFirstRss, nRounds, nRss);
  if (nFirstPeak < 0 || nPeak - nFirstPeak > nSlackKiB) {
    std::fprintf(stderr, "soak_native: the peak memory grew\n");
    return 1;
  }
  return 0;
}
