// The program's search object when the third patch of the update data has
// no readable header: that font gets no target entry and is never a
// candidate. Run by run-wine-tests.sh like test_search_program.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "search/FolderCheckCtrl.h"
#include "tests/search/SearchTestFiles.h"
#include "update/ResFileCtrl.h"

namespace {

int NoStop(const char*, void*) { return 0; }

TEST(SearchProgramThirdPatchBroken, ThirdFontHasNoTargetEntryAndIsNeverACandidate) {
  std::vector<std::string> installed;
  for (const auto& strName : ListFolder("R:\\")) {
    if (strName.size() > 4 && strName.compare(strName.size() - 4, 4, ".otf") == 0) installed.push_back(strName);
  }
  ASSERT_GE(installed.size(), 3u) << "no installed demo fonts on R:";
  for (const auto& strName : installed) {
    MakeDirs("D:\\Fonts");
    ASSERT_TRUE(CopyFileA(("R:\\" + strName).c_str(), ("D:\\Fonts\\" + strName).c_str(), FALSE));
    SetFileAttributesA(("D:\\Fonts\\" + strName).c_str(), FILE_ATTRIBUTE_NORMAL);
  }

  CResFileCtrl* pResFile = GetResFileCtrl();
  ASSERT_EQ(pResFile->GetEntryCount(), static_cast<int>(installed.size()));
  const std::string strThird = pResFile->GetFontEntry(2)->m_szOtfName;
  const std::string strThirdBase = strThird.substr(0, strThird.rfind('.'));

  CFolderCheckCtrl* pCtrl = GetFolderCheckCtrl();
  ASSERT_EQ(pCtrl->GetTargetCount(), static_cast<int>(installed.size()) - 1);
  for (int i = 0, nEntry = 0; i < pCtrl->GetTargetCount(); ++i, ++nEntry) {
    if (nEntry == 2) ++nEntry;  // the order of the font entries, the third left out
    EXPECT_EQ(pCtrl->GetTarget(i)->m_nResNum, pResFile->GetFontEntry(nEntry)->m_nResNum);
    EXPECT_NE(pCtrl->GetTarget(i)->m_szBaseName, strThirdBase);
  }

  EXPECT_EQ(pCtrl->Search(NoStop, nullptr), 1);
  EXPECT_EQ(pCtrl->GetCandidateCount(), static_cast<int>(installed.size()) - 1);
  for (int i = 0; i < pCtrl->GetCandidateCount(); ++i) {
    EXPECT_NE(std::string(pCtrl->GetCandidate(i)->m_szPath), "D:\\Fonts\\" + strThird);
  }
  ReleaseFolderCheckCtrl();
  ReleaseResFileCtrl();
  ClearDrive("D:\\");
}

}  // namespace
