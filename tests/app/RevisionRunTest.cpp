// The revision run: which fonts it revises, with which arguments, where it
// stops and what it waits, through a stand-in revision and clock.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/RevisionRun.h"

namespace {

struct CCall {
  std::string m_strPath;
  uint32_t m_dwRevision;
  int m_nTotal;
  int m_nIndex;
  void* m_pWindow;
  CRevisedFileSet* m_pFiles;
  const CTargetLookup* m_pLookup;
};

// What the stand-ins saw, in order: a revision as "R<index>", a pause as
// "S<ms>".
std::vector<std::string> g_aEvents;
std::vector<CCall> g_aCalls;
std::vector<int> g_anResults;  // the answer of each revision, in turn

int FakeRevise(const CFontRecord& record, CRevisedFileSet* pFiles, const CTargetLookup* pLookup, PROGRESS_CALLBACK,
               void* pWindow, int nTotal, int nIndex) {
  g_aEvents.push_back("R" + std::to_string(nIndex));
  g_aCalls.push_back({record.m_szPath, record.m_dwRevision, nTotal, nIndex, pWindow, pFiles, pLookup});
  return g_aCalls.size() <= g_anResults.size() ? g_anResults[g_aCalls.size() - 1] : 0;
}

void WINAPI FakeSleep(DWORD dwMs) { g_aEvents.push_back("S" + std::to_string(dwMs)); }

int ProgressStub(int, int, const char*, const char*, void*) { return 0; }

class RevisionRun : public ::testing::Test {
 protected:
  void SetUp() override {
    g_aEvents.clear();
    g_aCalls.clear();
    g_anResults.clear();
    for (int i = 0; i < 3; ++i) {
      CFontRecord record = {};
      std::snprintf(record.m_szPath, sizeof record.m_szPath, "C:\\Fonts\\Font%d.otf", i);
      record.m_dwRevision = 0x00010000u + static_cast<uint32_t>(i);
      m_aRecords.push_back(record);
    }
    m_run.SetRevise(&FakeRevise);
    m_run.SetSleep(&FakeSleep);
    m_run.SetTargetLookup(&m_lookup);
  }

  int Run(int nCount, const CFontRecord** ppLast, int nNullAt = -1) {
    return m_run.Run(
        nCount, [&](int i) { return i == nNullAt ? nullptr : &m_aRecords[static_cast<size_t>(i)]; }, ProgressStub,
        &m_nWindow, ppLast);
  }

  std::vector<CFontRecord> m_aRecords;
  CRevisionRun m_run;
  int m_nWindow = 0;
  const CSearchTargetLookup m_lookup{nullptr};
};

TEST_F(RevisionRun, EveryFontInListOrderWithAPauseAfterEach) {
  const CFontRecord* pLast = nullptr;
  EXPECT_EQ(0, Run(3, &pLast));
  EXPECT_EQ((std::vector<std::string>{"R0", "S300", "R1", "S300", "R2", "S300"}), g_aEvents);
  ASSERT_EQ(3u, g_aCalls.size());
  for (int i = 0; i < 3; ++i) {
    const CCall& call = g_aCalls[static_cast<size_t>(i)];
    EXPECT_EQ(m_aRecords[static_cast<size_t>(i)].m_szPath, call.m_strPath);
    EXPECT_EQ(m_aRecords[static_cast<size_t>(i)].m_dwRevision, call.m_dwRevision);
    EXPECT_EQ(3, call.m_nTotal);
    EXPECT_EQ(i, call.m_nIndex);
    EXPECT_EQ(&m_nWindow, call.m_pWindow);
    // One record of revised files for the whole run, and the run's lookup.
    EXPECT_EQ(g_aCalls[0].m_pFiles, call.m_pFiles);
    EXPECT_EQ(&m_lookup, call.m_pLookup);
  }
  EXPECT_NE(nullptr, g_aCalls[0].m_pFiles);
  EXPECT_EQ(&m_aRecords[2], pLast);
}

// The first result that is not 0 ends the run at once: no pause after it,
// no later font, and that font is the one the outcome names.
TEST_F(RevisionRun, FirstFailureEndsTheRunWithoutAPause) {
  for (int nCode : {1, 6, 10, 12, 13}) {
    SCOPED_TRACE(nCode);
    SetUp();
    g_anResults = {0, nCode, 0};
    const CFontRecord* pLast = nullptr;
    EXPECT_EQ(nCode, Run(3, &pLast));
    EXPECT_EQ((std::vector<std::string>{"R0", "S300", "R1"}), g_aEvents);
    EXPECT_EQ(&m_aRecords[1], pLast);
  }
}

TEST_F(RevisionRun, AMissingRecordEndsTheRunWithOne) {
  const CFontRecord* pLast = &m_aRecords[0];
  EXPECT_EQ(1, Run(3, &pLast, 1));
  EXPECT_EQ((std::vector<std::string>{"R0", "S300"}), g_aEvents);
  EXPECT_EQ(nullptr, pLast);
}

TEST_F(RevisionRun, NoCandidatesRevisesNothing) {
  const CFontRecord* pLast = &m_aRecords[0];
  EXPECT_EQ(0, Run(0, &pLast));
  EXPECT_TRUE(g_aEvents.empty());
  EXPECT_EQ(nullptr, pLast);
}

// The program's lookup answers what the search's target entries say: the
// resource number of the entry whose base name the file name fits and
// whose installed revision is the font's; nothing (and *pnResNum as it was)
// for another revision, another name or without a search.
TEST(SearchTargetLookup, AnswersTheSearchsTargetEntries) {
  CFolderCheckCtrl search(nullptr);
  ASSERT_TRUE(search.AddTargetEntry("FontA.otf", "Font A", 0x00010000u, 2001));
  ASSERT_TRUE(search.AddTargetEntry("FontB.otf", "Font B", 0x00020000u, 2002));
  const CSearchTargetLookup lookup(&search);
  const struct {
    const char* pszPath;
    uint32_t dwRevision;
    int nResNum;  // -1: none
  } cases[] = {
      {"C:\\Fonts\\FontA.otf", 0x00010000u, 2001},
      {"D:\\Other\\FontB.otf", 0x00020000u, 2002},
      {"C:\\Fonts\\FontA.otf", 0x00020000u, -1},
      {"C:\\Fonts\\FontC.otf", 0x00010000u, -1},
  };
  for (const auto& c : cases) {
    int nResNum = -1;
    EXPECT_EQ(c.nResNum != -1, lookup.FindResNum(c.pszPath, c.dwRevision, &nResNum)) << c.pszPath;
    EXPECT_EQ(c.nResNum, nResNum) << c.pszPath;
  }
  int nResNum = -1;
  EXPECT_FALSE(CSearchTargetLookup(nullptr).FindResNum("C:\\Fonts\\FontA.otf", 0x00010000u, &nResNum));
  EXPECT_EQ(-1, nResNum);
}

}  // namespace
