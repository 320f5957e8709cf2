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
#include "revise/SabunData.h"
#include "tests/hostile/HostileCases.h"
#include "tests/support/Files.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// Corpus() builds the table on first use, so it is there whenever the instantiation at the end
// asks for its size. References into it stay valid because it never changes afterwards.
const std::vector<hostile::CHostileCase>& Cases() { return hostile::Corpus(); }

using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

// The parameter is an index into the corpus. Each test gets a new folder of its own, so files of
// one case cannot affect another.
class HostileApply : public ::testing::TestWithParam<size_t> {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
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
  // Filled beforehand so that the emptiness check after a refusal proves that the output was
  // cleared, not merely left alone.
  std::vector<uint8_t> abRevised = {1, 2, 3};
  // data() of an empty vector may or may not be null, so empty inputs are passed as a definite
  // null with size 0.
  const EBuild r = manager.BuildRevisedBytes(c.m_abInstalled.empty() ? nullptr : c.m_abInstalled.data(),
                                             c.m_abInstalled.size(), c.m_abPatch.empty() ? nullptr : c.m_abPatch.data(),
                                             c.m_abPatch.size(), &abRevised);
  if (c.m_bRefused) {
    EXPECT_NE(EBuild::kOk, r);
    EXPECT_TRUE(abRevised.empty());
    // Refused for the reason the case is about, not for another.
    EXPECT_EQ(RefusalText(c.m_eReason), std::string(RefusalText(manager.Refusal())));
    EXPECT_EQ(c.m_nBuildCode, static_cast<int>(r));
  } else {
    ASSERT_EQ(EBuild::kOk, r);
    EXPECT_EQ(hostile::ExpectedOf(c), abRevised);
  }
}

// The whole revision of a real file natively (the POSIX file edge, the patch
// as a stand-in resource): the code, the reason, the progress reports made,
// the file byte-identical and no temporary file left.
TEST_P(HostileApply, WholeRevisionOfARealFile) {
  const hostile::CHostileCase& c = Case();
  constexpr int kResNum = 4000;
  // Gives an empty patch a real address with size 0, because a null pointer is what withdraws the
  // resource further down.
  static const uint8_t kNoBytes = 0;
  SetPatchResource(kResNum, c.m_abPatch.empty() ? &kNoBytes : c.m_abPatch.data(), c.m_abPatch.size());
  const fs::path font = m_dir / "FixtureSans-Regular.otf", temp = m_dir / "tmp";
  fs::create_directory(temp);
  WriteFileBytes(font, c.m_abInstalled);
  // Temporary files of the revision should land in this folder, where the last check can find any
  // left behind.
  testsupport::CScopedTempVariable tmpdir(temp.string());
  struct CReports {
    std::vector<int> m_anCurrents;
    // Static, so that it can be passed as a plain function pointer; the list it adds to comes in
    // through the last argument.
    static int Record(int, int nCurrent, const char*, const char*, void* p) {
      static_cast<CReports*>(p)->m_anCurrents.push_back(nCurrent);
      return 0;
    }
  } reports;
  COpenTypeManager manager;
  const int r = manager.Revise(font.c_str(), 0x00010000,
                               [](const char*, uint32_t, int* pnResNum) {
                                 *pnResNum = kResNum;
                                 return true;
                               },
                               &CReports::Record, &reports, 1, 0);
  // Withdrawn before the checks so that no later test finds this case's patch under the same
  // number.
  SetPatchResource(kResNum, nullptr, 0);
  // The list shows how far the revision got: an empty patch must stop after {10, 20, 30, 40}, the
  // well-formed pair must reach 100.
  EXPECT_EQ(c.m_anReports, reports.m_anCurrents);
  if (c.m_bRefused) {
    EXPECT_EQ(ReviseCode(ERevise::kFailed), r);
    // Revise answers kFailed for each refused case, so only this text tells the reasons apart.
    // Wrapping one side in std::string compares characters, not addresses.
    EXPECT_EQ(RefusalText(c.m_eReason), std::string(RefusalText(manager.Refusal())));
    EXPECT_EQ(c.m_abInstalled, ReadFileBytes(font));
  } else {
    EXPECT_EQ(ReviseCode(ERevise::kOk), r);
    EXPECT_EQ(hostile::ExpectedOf(c), ReadFileBytes(font));
  }
  EXPECT_TRUE(fs::is_empty(temp));
}

TEST_P(HostileApply, FontpatchApply) {
  const hostile::CHostileCase& c = Case();
  const fs::path inst = m_dir / "installed.otf", patch = m_dir / "patch.pa", out = m_dir / "out.otf";
  const fs::path err = m_dir / "stderr.txt";
  WriteFileBytes(inst, c.m_abInstalled);
  WriteFileBytes(patch, c.m_abPatch);
  // The paths are not quoted, which works as long as none of them holds a space or a shell
  // character. Only stderr is kept, since the reason is expected there.
  const std::string strCommand = std::string(FONTPATCH_EXE) + " apply " + inst.string() + " " + patch.string() +
                                 " -o " + out.string() + " >/dev/null 2>" + err.string();
  const int nStatus = std::system(strCommand.c_str());
  ASSERT_TRUE(WIFEXITED(nStatus)) << "ended by a signal";
  const hostile::CBytes abErr = ReadFileBytes(err);
  const std::string strErr(abErr.begin(), abErr.end());
  // Removed before the folder is listed, so that it does not count as a leftover of the tool.
  fs::remove(err);

  EXPECT_EQ(c.m_abInstalled, ReadFileBytes(inst));
  EXPECT_EQ(c.m_abPatch, ReadFileBytes(patch));
  EXPECT_EQ(std::string::npos, strErr.find("Sanitizer")) << strErr;
  EXPECT_EQ(std::string::npos, strErr.find("runtime error")) << strErr;
  std::vector<std::string> astrOthers;
  for (const auto& e : fs::directory_iterator(m_dir)) {
    if (e.path() != inst && e.path() != patch && e.path() != out) astrOthers.push_back(e.path().filename().string());
  }
  // Comparing with an empty list, instead of testing a count, makes a failure print the names of
  // the stray files.
  EXPECT_EQ(std::vector<std::string>(), astrOthers);
  if (c.m_bRefused) {
    EXPECT_NE(0, WEXITSTATUS(nStatus));
    EXPECT_FALSE(fs::exists(out));
    // One line that says why.
    ASSERT_FALSE(strErr.empty());
    // rfind with position 0 can match only at the very start, so this tests for a prefix.
    EXPECT_EQ(0u, strErr.rfind("fontpatch: ", 0)) << strErr;
    // The first line break must also be the last character, which allows exactly one line.
    EXPECT_EQ(strErr.size() - 1, strErr.find('\n')) << strErr;
    EXPECT_GT(strErr.size(), std::string("fontpatch: \n").size());
  } else {
    EXPECT_EQ(0, WEXITSTATUS(nStatus)) << strErr;
    EXPECT_EQ("", strErr);
    EXPECT_EQ(hostile::ExpectedOf(c), ReadFileBytes(out));
  }
}

// The case names become test names, so they must be unique and made of characters that GoogleTest
// accepts.
INSTANTIATE_TEST_SUITE_P(Corpus, HostileApply, ::testing::Range<size_t>(0, Cases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) { return Cases()[info.param].m_strName; });

}  // namespace
