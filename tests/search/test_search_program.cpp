// The search object as the program builds it: target entries from the
// embedded update data and its patch headers, qualification through the
// revision manager's identity read, on real font files. Run by
// run-wine-tests.sh with C: not fixed, D: a fixed drive of our own, R: the
// installed demo fonts and S: the same fonts as the patches revise them.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "search/FolderCheckCtrl.h"
#include "tests/search/SearchTestFiles.h"
#include "update/ResFileCtrl.h"

namespace {

// Released as the main dialog does: the search object, then the definition
// (which deletes its temporary .ini).
class ReleaseSingletons : public ::testing::Environment {
 public:
  void TearDown() override {
    ReleaseFolderCheckCtrl();
    ReleaseResFileCtrl();
  }
};
const auto* const g_pRelease = ::testing::AddGlobalTestEnvironment(new ReleaseSingletons);

std::vector<std::string> ListFonts(const std::string& strFolder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((strFolder + "*.otf").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return names;
  do names.push_back(fd.cFileName);
  while (FindNextFileA(h, &fd));
  FindClose(h);
  std::sort(names.begin(), names.end());
  return names;
}

void CopyTo(const std::string& strFrom, const std::string& strTo) {
  MakeDirs(strTo.substr(0, strTo.rfind('\\')));
  ASSERT_TRUE(CopyFileA(strFrom.c_str(), strTo.c_str(), FALSE)) << strFrom << " -> " << strTo;
  SetFileAttributesA(strTo.c_str(), FILE_ATTRIBUTE_NORMAL);  // copies of CD files are read-only
}

std::vector<std::string> g_reads;  // every found file opened for its qualification
std::unique_ptr<CFoundFile> RecordingOpenFoundFont(const char* pszPath) {
  g_reads.push_back(pszPath);
  return OpenFoundFont(pszPath);
}
bool WasRead(const std::string& s) { return std::find(g_reads.begin(), g_reads.end(), s) != g_reads.end(); }

int NoStop(const char*, void*) { return 0; }

std::vector<std::string> Candidates(const CFolderCheckCtrl& ctrl) {
  std::vector<std::string> paths;
  for (int i = 0; i < ctrl.GetCandidateCount(); ++i) paths.push_back(ctrl.GetCandidate(i)->m_szPath);
  std::sort(paths.begin(), paths.end());
  return paths;
}

class SearchProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    char sz[260] = {};
    GetLogicalDriveStringsA(sizeof sz, sz);
    std::vector<std::string> roots;
    for (const char* p = sz; *p; p += strlen(p) + 1) roots.push_back(p);
    ASSERT_EQ(roots, (std::vector<std::string>{"C:\\", "D:\\", "R:\\", "S:\\"}))
        << "run through run-wine-tests.sh: no search on other drives";
    ASSERT_EQ(GetDriveTypeA("C:\\"), static_cast<UINT>(DRIVE_CDROM));
    m_installed = ListFonts("R:\\");
    ASSERT_FALSE(m_installed.empty()) << "no installed demo fonts on R:";
    ClearDrive("D:\\");
    g_reads.clear();
  }
  void TearDown() override { ClearDrive("D:\\"); }
  std::vector<std::string> m_installed;
};

TEST_F(SearchProgram, TargetEntriesComeFromTheUpdateDataAndMatchTheInstalledFonts) {
  CFolderCheckCtrl* pCtrl = GetFolderCheckCtrl();
  ASSERT_NE(pCtrl, nullptr);
  EXPECT_EQ(GetFolderCheckCtrl(), pCtrl);  // one object
  ASSERT_EQ(pCtrl->GetTargetCount(), static_cast<int>(m_installed.size()));
  for (int i = 0; i < pCtrl->GetTargetCount(); ++i) {
    const CTargetEntry* pEntry = pCtrl->GetTarget(i);
    const std::string strFile = std::string(pEntry->m_szBaseName) + ".otf";
    ASSERT_TRUE(std::count(m_installed.begin(), m_installed.end(), strFile)) << strFile;
    uint32_t dwRevision = 0;
    char szName[256] = {};
    ASSERT_TRUE(ReadFontIdentityWithManager(("R:\\" + strFile).c_str(), &dwRevision, szName));
    EXPECT_EQ(pEntry->m_dwRevision, dwRevision) << strFile;
    EXPECT_STREQ(pEntry->m_szFontName, szName) << strFile;
    EXPECT_GE(pEntry->m_nResNum, 2001);
    EXPECT_LE(pEntry->m_nResNum, 2009);
  }
  ReleaseFolderCheckCtrl();
}

TEST_F(SearchProgram, RealIdentityReadQualifiesFittingNamesOnlyAndNeverOpensTheOthers) {
  CFolderCheckCtrl* pProgram = GetFolderCheckCtrl();
  ASSERT_GE(pProgram->GetTargetCount(), 2);
  // The same entries, with the identity read recorded.
  CFolderCheckCtrl ctrl(RecordingOpenFoundFont);
  for (int i = 0; i < pProgram->GetTargetCount(); ++i) {
    const CTargetEntry* p = pProgram->GetTarget(i);
    ASSERT_TRUE(ctrl.AddTargetEntry((std::string(p->m_szBaseName) + ".otf").c_str(), p->m_szFontName,
                                    p->m_dwRevision, p->m_nResNum));
  }
  const std::string b = pProgram->GetTarget(0)->m_szBaseName;
  const std::string strInstalled = "R:\\" + b + ".otf";
  for (const char* pszName : {"%s.otf", "%s_1.otf", "%s_12.otf", "%s1.otf", "%s-old.otf", "x%s.otf", "%s.OTF"}) {
    char sz[300];
    snprintf(sz, sizeof sz, pszName, b.c_str());
    CopyTo(strInstalled, std::string("D:\\fonts\\") + sz);
  }
  CopyTo("S:\\" + b + ".otf", "D:\\revised\\" + b + ".otf");  // already revised: other revision
  // Another font under this one's name: its font name differs.
  const std::string strOther = pProgram->GetTarget(1)->m_szBaseName;
  CopyTo("R:\\" + strOther + ".otf", "D:\\other\\" + b + ".otf");

  EXPECT_EQ(ctrl.Search(NoStop, nullptr), 1);
  EXPECT_EQ(Candidates(ctrl), (std::vector<std::string>{"D:\\fonts\\" + b + ".otf", "D:\\fonts\\" + b + "_1.otf",
                                                        "D:\\fonts\\" + b + "_12.otf"}));
  for (const char* pszName : {"%s1.otf", "%s-old.otf", "x%s.otf", "%s.OTF"}) {
    char sz[300];
    snprintf(sz, sizeof sz, pszName, b.c_str());
    EXPECT_FALSE(WasRead(std::string("D:\\fonts\\") + sz)) << sz;
  }
  EXPECT_TRUE(WasRead("D:\\revised\\" + b + ".otf"));
  EXPECT_TRUE(WasRead("D:\\other\\" + b + ".otf"));
  for (int i = 0; i < ctrl.GetCandidateCount(); ++i) {
    EXPECT_EQ(ctrl.GetCandidate(i)->m_dwRevision, pProgram->GetTarget(0)->m_dwRevision);
  }
  ReleaseFolderCheckCtrl();
}

TEST_F(SearchProgram, ProgramSearchFindsEveryInstalledCopyAndTheLookupFindsItsPatch) {
  for (const auto& strName : m_installed) CopyTo("R:\\" + strName, "D:\\Windows\\Fonts\\" + strName);
  CFolderCheckCtrl* pCtrl = GetFolderCheckCtrl();
  EXPECT_EQ(pCtrl->Search(NoStop, nullptr), 1);
  ASSERT_EQ(pCtrl->GetCandidateCount(), static_cast<int>(m_installed.size()));
  for (int i = 0; i < pCtrl->GetCandidateCount(); ++i) {
    const CFontRecord* pRecord = pCtrl->GetCandidate(i);
    const CTargetEntry* pEntry = pCtrl->FindTarget(pRecord->m_szPath, pRecord->m_dwRevision);
    ASSERT_NE(pEntry, nullptr) << pRecord->m_szPath;
    EXPECT_EQ(std::string("D:\\Windows\\Fonts\\") + pEntry->m_szBaseName + ".otf", pRecord->m_szPath);
  }
  ReleaseFolderCheckCtrl();
  // A new object after the release: same targets, nothing found yet.
  EXPECT_EQ(GetFolderCheckCtrl()->GetCandidateCount(), 0);
  EXPECT_EQ(GetFolderCheckCtrl()->GetTargetCount(), static_cast<int>(m_installed.size()));
  ReleaseFolderCheckCtrl();
}

}  // namespace
