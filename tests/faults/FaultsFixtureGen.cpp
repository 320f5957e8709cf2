// Writes the font patch that the fault test program embeds as its FONT_PA
// 3101 (run at build time, under Wine).
// Usage: faults_fixture_gen OUTPUT
#include <vector>

#include "tests/manager/ManagerFixture.h"
#include "tests/support/Files.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::vector<uint8_t> abPatch = mfx::MakePatch(mfx::MakeFixture());
  if (abPatch.empty()) return 1;
  return testsupport::WriteFileBytes(argv[1], abPatch) ? 0 : 1;
}
