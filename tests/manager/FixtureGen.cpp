// Writes the font patch files that the revision test program embeds as its
// own FONT_PA resources (run at build time, under Wine in the Windows tree).
// Usage: manager_fixture_gen (writes into the current folder)
#include <cstdio>
#include <cstring>
#include <vector>

#include "tests/manager/ManagerFixture.h"

namespace {

bool Save(const char* pszName, const std::vector<uint8_t>& ab) {
  FILE* pFile = std::fopen(pszName, "wb");
  if (pFile == nullptr) return false;
  bool bOk = std::fwrite(ab.data(), 1, ab.size(), pFile) == ab.size();
  return std::fclose(pFile) == 0 && bOk;
}

}  // namespace

int main() {
  const std::vector<uint8_t> abPatch = mfx::MakePatch(mfx::MakeFixture());
  if (abPatch.empty()) return 1;

  // A patch whose "hhea" entry names a table the installed font lacks.
  std::vector<uint8_t> abBadFit = abPatch;
  std::memcpy(&abBadFit[mfx::PatchEntryAt(mfx::PatchEntryIndex(abBadFit, "hhea"))], "VORG", 4);

  // A patch cut in the middle of its difference data: cannot be loaded.
  std::vector<uint8_t> abBroken(abPatch.begin(), abPatch.begin() + abPatch.size() / 2);

  // The same installed font grown by 96 KiB: more than a small disk holds.
  const std::vector<uint8_t> abGrow = mfx::MakePatch(mfx::MakeFixture(mfx::CLicenceLengths(), 32, 96 * 1024));

  return Save("fixture.pa", abPatch) && Save("badfit.pa", abBadFit) && Save("broken.pa", abBroken) &&
                 Save("grow.pa", abGrow)
             ? 0
             : 1;
}
