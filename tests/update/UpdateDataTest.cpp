// A program built from an update-data folder through cmake/UpdateData.cmake
// (the sample folder of CMakeLists.txt): its INIFILE and FONT_PA resources are
// the folder's files byte for byte, in Japanese, and download_names.h holds
// the folder's nine names.
#include "download_names.h"
#include "tests/support/Files.h"
#include "update/ResFileCtrl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Gives an empty string both for an absent resource and for one of zero bytes, so callers that
// need to tell these apart must check the expected bytes first. The NULL module is the test
// program itself.
std::string ResourceBytes(int nId, const char* pszType) {
  HRSRC hRes = FindResourceA(NULL, MAKEINTRESOURCEA(nId), pszType);
  if (hRes == NULL) return std::string();
  const char* p = static_cast<const char*>(LockResource(LoadResource(NULL, hRes)));
  return std::string(p, SizeofResource(NULL, hRes));
}

// Called once for each language of the resource; lParam carries the caller's vector, and TRUE
// keeps the enumeration going.
BOOL CALLBACK CollectLanguage(HMODULE, LPCSTR, LPCSTR, WORD wLang, LONG_PTR lParam) {
  reinterpret_cast<std::vector<WORD>*>(lParam)->push_back(wLang);
  return TRUE;
}

// An absent resource leaves the list empty, so comparing with a one-element list fails on a
// missing resource as well as on a second language.
std::vector<WORD> Languages(int nId, const char* pszType) {
  std::vector<WORD> arrLang;
  EnumResourceLanguagesA(NULL, pszType, MAKEINTRESOURCEA(nId), CollectLanguage,
                         reinterpret_cast<LONG_PTR>(&arrLang));
  return arrLang;
}

const WORD kJapanese = MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT);  // 1041

TEST(UpdateDataTest, DefinitionIsTheFoldersUpdateIni) {
  std::string strIni = testsupport::ReadFileString(PLINTH_SAMPLE_DATA "update.ini");
  // Without this stop, an empty file would equal the empty string of an absent resource and the
  // next check would pass.
  ASSERT_FALSE(strIni.empty());
  EXPECT_EQ(ResourceBytes(2000, "INIFILE"), strIni);
  EXPECT_EQ(Languages(2000, "INIFILE"), std::vector<WORD>{kJapanese});
}

TEST(UpdateDataTest, EveryNamedPatchIsEmbeddedUnderItsNumber) {
  for (int i = 1; i <= 9; ++i) {
    std::string strPatch = testsupport::ReadFileString(PLINTH_SAMPLE_DATA "Font" + std::to_string(i) + ".pa");
    ASSERT_FALSE(strPatch.empty()) << i;
    EXPECT_EQ(ResourceBytes(2000 + i, "FONT_PA"), strPatch) << i;
    EXPECT_EQ(Languages(2000 + i, "FONT_PA"), std::vector<WORD>{kJapanese}) << i;
  }
  // 2010 is the number after the ninth patch, 2009.
  EXPECT_TRUE(ResourceBytes(2010, "FONT_PA").empty());
}

TEST(UpdateDataTest, TheProgramsDefinitionReadsCompletely) {
  // The first get also reads the entries, so only the titles need a call of their own.
  CResFileCtrl* pCtrl = GetResFileCtrl();
  EXPECT_EQ(pCtrl->GetDeclaredCount(), 9);
  ASSERT_EQ(pCtrl->GetEntryCount(), 9);
  EXPECT_STREQ(pCtrl->GetFontEntry(8)->m_szOtfName, "Font9.otf");
  EXPECT_EQ(pCtrl->GetFontEntry(8)->m_nResNum, 2009);
  pCtrl->ReadFontTitles();
  EXPECT_EQ(pCtrl->GetFontTitles().size(), 9u);
  // Copied before the release, as the path is still needed to see that the file is gone.
  std::string strIni = pCtrl->GetIniPath();
  ReleaseResFileCtrl();
  EXPECT_EQ(GetFileAttributesA(strIni.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(UpdateDataTest, DownloadNamesAreTheFoldersNineNames) {
  static_assert(sizeof(g_szDownloadNames) == 9 * 260, "nine names of 260 bytes");
  static_assert(DOWNLOAD_NAME_COUNT == 9, "nine names");
  for (int i = 0; i < DOWNLOAD_NAME_COUNT; ++i) {
    // Index 0 expects "31001" and index 8 "31009".
    EXPECT_STREQ(g_szDownloadNames[i], ("3100" + std::to_string(i + 1)).c_str());
  }
}

}  // namespace
