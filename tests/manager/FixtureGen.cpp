// Writes the font patch files that the revision test program embeds as its
// own FONT_PA resources (run at build time, under Wine in the Windows tree);
// the malformed patches are the hostile corpus's.
// Usage: manager_fixture_gen (writes into the current folder)
#include <vector>

#include "tests/manager/ManagerFixture.h"
#include "tests/support/Files.h"

int main() {
  const std::vector<uint8_t> abPatch = mfx::MakePatch(mfx::MakeFixture());
  if (abPatch.empty()) return 1;

  // The same installed font grown by 96 KiB: more than a small disk holds.
  const std::vector<uint8_t> abGrow = mfx::MakePatch(mfx::MakeFixture(mfx::CLicenceLengths(), 32, 96 * 1024));

  using testsupport::WriteFileBytes;
  return WriteFileBytes("fixture.pa", abPatch) && WriteFileBytes("grow.pa", abGrow) ? 0 : 1;
}
