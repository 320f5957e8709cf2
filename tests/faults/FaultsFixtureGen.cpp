// Writes the font patch that the fault test program embeds as its FONT_PA
// 3101 (run at build time, under Wine).
// Usage: faults_fixture_gen OUTPUT
#include <cstdio>
#include <vector>

#include "tests/manager/ManagerFixture.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::vector<uint8_t> abPatch = mfx::MakePatch(mfx::MakeFixture());
  if (abPatch.empty()) return 1;
  FILE* pFile = std::fopen(argv[1], "wb");
  if (pFile == nullptr) return 1;
  const bool bWritten = std::fwrite(abPatch.data(), 1, abPatch.size(), pFile) == abPatch.size();
  return std::fclose(pFile) == 0 && bWritten ? 0 : 1;
}
