// The hostile corpus natively: the byte-level revision refuses every case
// and hands nothing out, and fontpatch apply exits non-zero with a one-line
// reason, no sanitizer report, its inputs unchanged and no output file. The
// well-formed pair goes through, so that each refusal is the malformation's.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "revise/OpenTypeManager.h"
#include "tests/hostile/HostileCases.h"
#include "tests/support/Files.h"

namespace fs = std::filesystem;

namespace {

const std::vector<hostile::CHostileCase>& Cases() {
  static const std::vector<hostile::CHostileCase> aCases = hostile::MakeHostileCases();
  return aCases;
}

using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

class HostileApply : public ::testing::TestWithParam<size_t> {
 protected:
  void SetUp() override {
    char szDir[] = "/tmp/hostile-apply-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(szDir));
    m_dir = szDir;
  }
  void TearDown() override { fs::remove_all(m_dir); }

  const hostile::CHostileCase& Case() const { return Cases()[GetParam()]; }

  fs::path m_dir;
};

TEST_P(HostileApply, ByteLevelRevision) {
  const hostile::CHostileCase& c = Case();
  COpenTypeManager manager;
  std::vector<uint8_t> abRevised = {1, 2, 3};
  const int r = manager.BuildRevisedBytes(c.m_abInstalled.empty() ? nullptr : c.m_abInstalled.data(),
                                          c.m_abInstalled.size(), c.m_abPatch.empty() ? nullptr : c.m_abPatch.data(),
                                          c.m_abPatch.size(), &abRevised);
  if (c.m_bRefused) {
    EXPECT_NE(BUILD_OK, r);
    EXPECT_TRUE(abRevised.empty());
    // Refused for the reason the case is about, not for another.
    EXPECT_EQ(RefusalText(c.m_eReason), std::string(RefusalText(manager.m_eRefusal)));
  } else {
    ASSERT_EQ(BUILD_OK, r);
    EXPECT_EQ(mfx::MakeFixture().Expected(), abRevised);
  }
}

#ifdef FONTPATCH_EXE
TEST_P(HostileApply, FontpatchApply) {
  const hostile::CHostileCase& c = Case();
  const fs::path inst = m_dir / "installed.otf", patch = m_dir / "patch.pa", out = m_dir / "out.otf";
  const fs::path err = m_dir / "stderr.txt";
  WriteFileBytes(inst, c.m_abInstalled);
  WriteFileBytes(patch, c.m_abPatch);
  const std::string strCommand = std::string(FONTPATCH_EXE) + " apply " + inst.string() + " " + patch.string() +
                                 " -o " + out.string() + " >/dev/null 2>" + err.string();
  const int nStatus = std::system(strCommand.c_str());
  ASSERT_TRUE(WIFEXITED(nStatus)) << "ended by a signal";
  const hostile::CBytes abErr = ReadFileBytes(err);
  const std::string strErr(abErr.begin(), abErr.end());
  fs::remove(err);

  EXPECT_EQ(c.m_abInstalled, ReadFileBytes(inst));
  EXPECT_EQ(c.m_abPatch, ReadFileBytes(patch));
  EXPECT_EQ(std::string::npos, strErr.find("Sanitizer")) << strErr;
  EXPECT_EQ(std::string::npos, strErr.find("runtime error")) << strErr;
  std::vector<std::string> astrOthers;
  for (const auto& e : fs::directory_iterator(m_dir)) {
    if (e.path() != inst && e.path() != patch && e.path() != out) astrOthers.push_back(e.path().filename().string());
  }
  EXPECT_EQ(std::vector<std::string>(), astrOthers);
  if (c.m_bRefused) {
    EXPECT_NE(0, WEXITSTATUS(nStatus));
    EXPECT_FALSE(fs::exists(out));
    // One line that says why.
    ASSERT_FALSE(strErr.empty());
    EXPECT_EQ(0u, strErr.rfind("fontpatch: ", 0)) << strErr;
    EXPECT_EQ(strErr.size() - 1, strErr.find('\n')) << strErr;
    EXPECT_GT(strErr.size(), std::string("fontpatch: \n").size());
  } else {
    EXPECT_EQ(0, WEXITSTATUS(nStatus)) << strErr;
    EXPECT_EQ("", strErr);
    EXPECT_EQ(mfx::MakeFixture().Expected(), ReadFileBytes(out));
  }
}
#endif

INSTANTIATE_TEST_SUITE_P(Corpus, HostileApply, ::testing::Range<size_t>(0, Cases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) { return Cases()[info.param].m_strName; });

}  // namespace
