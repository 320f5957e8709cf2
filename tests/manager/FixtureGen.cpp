// Writes the font patch files that the revision test program embeds as its
// own FONT_PA resources (run at build time, under Wine in the Windows tree).
// Usage: manager_fixture_gen (writes into the current folder)
#include <cstring>
#include <vector>

#include "tests/manager/ManagerFixture.h"
#include "tests/support/Files.h"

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

  using testsupport::WriteFileBytes;
  return WriteFileBytes("fixture.pa", abPatch) && WriteFileBytes("badfit.pa", abBadFit) &&
                 WriteFileBytes("broken.pa", abBroken) && WriteFileBytes("grow.pa", abGrow)
             ? 0
             : 1;
}
