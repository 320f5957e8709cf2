// The start both native revision tests share: a folder of the test's own
// with the fixture's installed font in fonts/, the fixture's patch given as
// the stand-in resource kResFixture (for revision 1.0 of any font, through
// LookupFixture), and the process's temporary folder pointed at tmp/ there.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "revise/SabunData.h"
#include "tests/manager/ManagerFixture.h"
#include "tests/manager/ManagerTestUtil.h"
#include "tests/support/TempFolder.h"

namespace mtu {

constexpr int kResFixture = 3001;

inline bool LookupFixture(const char*, uint32_t dwRevision, int* pnResNum) {
  if (dwRevision != 0x00010000) return false;
  *pnResNum = kResFixture;
  return true;
}

class CNativeFontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::vector<uint8_t> abPatch = mfx::MakePatch(m_fixture);
    ASSERT_FALSE(abPatch.empty());
    SetPatchResource(kResFixture, abPatch.data(), abPatch.size());
    m_strFolder = m_dir.File("fonts");
    fs::create_directory(m_strFolder);
    m_strPath = m_strFolder + "/FixtureSans-Regular.otf";
    m_abInstalled = m_fixture.Installed();
    WriteBytes(m_strPath, m_abInstalled);
    // The temporary files go to a folder of the test's own.
    fs::create_directory(m_dir.File("tmp"));
    m_tmp.Point(m_dir.File("tmp"));
  }
  void TearDown() override { SetPatchResource(kResFixture, nullptr, 0); }

  CTempDir m_dir;
  mfx::CFixture m_fixture = mfx::MakeFixture();
  std::string m_strFolder, m_strPath;
  testsupport::CScopedTempVariable m_tmp;
  std::vector<uint8_t> m_abInstalled;  // as written to m_strPath
};

}  // namespace mtu
