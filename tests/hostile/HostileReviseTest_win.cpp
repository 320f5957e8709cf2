// The hostile corpus through whole revisions of real files: each case's
// patch is a FONT_PA resource of this program (hostile.rc, from
// make_hostile), the target lookup points at it, and Revise refuses every
// malformed pair with 1 for the case's reason after the case's progress
// reports, leaving the installed file byte for byte as it was and no
// temporary file. The well-formed pair revises, so that each refusal is the
// malformation's.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "revise/OpenTypeManager.h"
#include "tests/hostile/HostileCases.h"
#include "tests/manager/ManagerTestUtil.h"
#include "tests/support/AllocCap.h"
#include "tests/support/TempFolder.h"

namespace {

const std::vector<hostile::CHostileCase>& Cases() { return hostile::Corpus(); }

int g_nResNum = 0;

bool LookupCase(const char*, uint32_t, int* pnResNum) {
  *pnResNum = g_nResNum;
  return true;
}

// A progress callback that never cancels and keeps the current percent of
// each report.
int RecordReport(int, int nCurrent, const char*, const char*, void* pWindow) {
  static_cast<std::vector<int>*>(pWindow)->push_back(nCurrent);
  return 0;
}

class HostileRevise : public ::testing::TestWithParam<size_t> {
 protected:
  mtu::CTempDir m_fonts;
  testsupport::CTempFolder m_temp;  // TMP points here
};

// The resource of each case holds exactly that case's patch: the corpus
// embedded at build time is the one the test reasons about.
std::vector<uint8_t> ResourceBytes(int nResNum) {
  HRSRC hInfo = ::FindResourceA(nullptr, MAKEINTRESOURCEA(nResNum), "FONT_PA");
  if (hInfo == nullptr) return {};
  HGLOBAL hData = ::LoadResource(nullptr, hInfo);
  const DWORD dwSize = ::SizeofResource(nullptr, hInfo);
  const uint8_t* p = hData != nullptr ? static_cast<const uint8_t*>(::LockResource(hData)) : nullptr;
  return p != nullptr ? std::vector<uint8_t>(p, p + dwSize) : std::vector<uint8_t>();
}

TEST_P(HostileRevise, WholeRevisionOfARealFile) {
  const hostile::CHostileCase& c = Cases()[GetParam()];
  g_nResNum = hostile::kFirstResource + static_cast<int>(GetParam());
  ASSERT_EQ(c.m_abPatch, ResourceBytes(g_nResNum));

  const std::string strPath = m_fonts.File("FixtureSans-Regular.otf");
  mtu::WriteBytes(strPath, c.m_abInstalled);
  std::vector<int> anReports;
  int nResult = -1;
  {
    // No case may ask for more than 256 MiB at once: a claimed length is
    // refused before it is allocated.
    alloccap::CScopedCap cap(size_t{256} << 20);
    COpenTypeManager manager;
    nResult = manager.Revise(strPath.c_str(), 0x00010000, LookupCase, RecordReport, &anReports, 1, 0);
    EXPECT_FALSE(alloccap::WentOverCap()) << "asked for " << alloccap::LargestRequest() << " bytes";
    // The program answers only 1, but it refuses for the case's reason.
    EXPECT_EQ(RefusalText(c.m_eReason), std::string(RefusalText(manager.Refusal())));
  }

  const std::vector<uint8_t> abAfter = mtu::ReadBytes(strPath);
  if (c.m_bRefused) {
    EXPECT_EQ(ReviseCode(ERevise::kFailed), nResult);
    EXPECT_EQ("same", mtu::FirstDifference(c.m_abInstalled, abAfter));
  } else {
    EXPECT_EQ(ReviseCode(ERevise::kOk), nResult);
    EXPECT_EQ("same", mtu::FirstDifference(hostile::ExpectedOf(c), abAfter));
  }
  EXPECT_EQ(c.m_anReports, anReports);
  EXPECT_EQ(std::vector<std::string>(), m_temp.List());
  EXPECT_EQ(std::vector<std::string>{"FixtureSans-Regular.otf"}, m_fonts.List());
}

INSTANTIATE_TEST_SUITE_P(Corpus, HostileRevise, ::testing::Range<size_t>(0, Cases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) { return Cases()[info.param].m_strName; });

}  // namespace
