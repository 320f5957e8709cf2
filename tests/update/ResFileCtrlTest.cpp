// The update definition read from real resources: each test definition is
// the INIFILE 2000 of a resource-only DLL in defs/ (see CMakeLists.txt); the
// test program itself carries "good". Every test runs with TMP pointing at a
// folder of its own, so that leftover .ini files are seen.
#include "tests/support/CodePage.h"
#include "tests/support/Files.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TempNameClock.h"
#include "paths/TempName.h"
#include "update/ResFileCtrl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

using testsupport::ReadFileString;
using testsupport::Utf8ToCp932;
using testsupport::WriteFileString;

// The temporary definition while the program holds it: it shares reading
// only, with a handle that deletes it on close, so a reader must allow
// writing and deleting by others.
std::string ReadHeldFile(const std::string& strPath) {
  HANDLE h = CreateFileA(strPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                         OPEN_EXISTING, 0, NULL);
  if (h == INVALID_HANDLE_VALUE) return "(cannot open)";
  std::string str;
  char ab[4096];
  DWORD n = 0;
  while (ReadFile(h, ab, sizeof ab, &n, NULL) && n > 0) str.append(ab, n);
  CloseHandle(h);
  return str;
}

std::string ModuleDir() {
  char szPath[MAX_PATH];
  DWORD n = GetModuleFileNameA(NULL, szPath, sizeof(szPath));
  std::string strPath(szPath, n);
  return strPath.substr(0, strPath.find_last_of("\\/") + 1);
}

std::string ResourceBytes(HMODULE hModule, int nId, const char* pszType) {
  HRSRC hRes = FindResourceA(hModule, MAKEINTRESOURCEA(nId), pszType);
  if (hRes == NULL) return std::string();
  const char* p = static_cast<const char*>(LockResource(LoadResource(hModule, hRes)));
  return std::string(p, SizeofResource(hModule, hRes));
}

class TestDefinition {
 public:
  explicit TestDefinition(const char* pszName) {
    m_hModule = LoadLibraryA((ModuleDir() + "defs\\" + pszName + ".dll").c_str());
  }
  ~TestDefinition() {
    if (m_hModule != NULL) FreeLibrary(m_hModule);
  }
  HMODULE Get() const { return m_hModule; }

 private:
  HMODULE m_hModule;
};

// A temporary folder of the test's own, handed to the code under test as TMP
// (and TEMP).
class UpdateTest : public ::testing::Test {
 protected:
  testsupport::CTempFolder m_temp;
  const std::string m_strDir = m_temp.Path().string() + "\\";
};

// ---------------------------------------------------------------------------
// Section UPDATE_FONT: the failure table.

struct ReadCase {
  const char* pszDef;
  int nDeclared;
  int nEntries;
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.pszDef; }

class ReadUpdateFontTest : public UpdateTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadUpdateFontTest, KeepsTheEntriesReadBeforeTheStop) {
  const ReadCase& c = GetParam();
  TestDefinition def(c.pszDef);
  ASSERT_NE(def.Get(), (HMODULE)NULL);
  {
    CResFileCtrl ctrl(def.Get());
    EXPECT_EQ(ctrl.GetDeclaredCount(), 0);
    EXPECT_EQ(ctrl.GetEntryCount(), 0);
    ctrl.ReadUpdateFont();

    EXPECT_EQ(ctrl.GetDeclaredCount(), c.nDeclared);
    ASSERT_EQ(ctrl.GetEntryCount(), c.nEntries);
    for (int i = 0; i < c.nEntries; ++i) {
      const CFontEntry* pEntry = ctrl.GetFontEntry(i);
      ASSERT_NE(pEntry, nullptr);
      EXPECT_STREQ(pEntry->m_szOtfName, ("Font" + std::to_string(i + 1) + ".otf").c_str());
      EXPECT_EQ(pEntry->m_nResNum, 2001 + i);
    }
    EXPECT_EQ(ctrl.GetFontEntry(c.nEntries), nullptr);
    EXPECT_EQ(ctrl.GetFontEntry(-1), nullptr);

    // The temporary definition is the resource byte for byte, and the only
    // file the read made.
    std::vector<std::string> arrFile = m_temp.List();
    ASSERT_EQ(arrFile.size(), 1u);
    EXPECT_EQ(ctrl.GetIniPath(), m_strDir + arrFile[0]);
    EXPECT_EQ(ReadHeldFile(ctrl.GetIniPath()), ResourceBytes(def.Get(), 2000, "INIFILE"));
  }
  EXPECT_TRUE(m_temp.List().empty());
}

INSTANTIATE_TEST_SUITE_P(
    FailureTable, ReadUpdateFontTest,
    ::testing::Values(ReadCase{"good", 9, 9},
                      ReadCase{"maxnum_9x", 9, 9},          // "9x" counts as 9
                      ReadCase{"maxnum_x9", 0, 0},          // no leading digits
                      ReadCase{"maxnum_missing", 0, 0},
                      ReadCase{"maxnum_empty", 0, 0},       // present but empty
                      ReadCase{"maxnum_zero", 0, 0},
                      ReadCase{"maxnum_negative", -3, 0},
                      ReadCase{"pafile_missing_4", 9, 3},
                      ReadCase{"resnum_zero_3", 9, 2},      // 4 to 9 complete, never read
                      ReadCase{"resnum_absent_5", 9, 4},    // 2099 is not a resource
                      ReadCase{"resnum_missing_2", 3, 1},   // default -1
                      ReadCase{"resnum_low_zero_2", 3, 1},  // 65536: resource 0
                      ReadCase{"resnum_empty_patch_2", 3, 1}),  // 2010 holds 0 bytes
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.pszDef); });

TEST_F(UpdateTest, MissingDefinitionResourceWritesNoFile) {
  TestDefinition def("no_ini");
  ASSERT_NE(def.Get(), (HMODULE)NULL);
  {
    CResFileCtrl ctrl(def.Get());
    ctrl.ReadUpdateFont();
    EXPECT_EQ(ctrl.GetDeclaredCount(), 0);
    EXPECT_EQ(ctrl.GetEntryCount(), 0);
    EXPECT_TRUE(ctrl.GetIniPath().empty());
    EXPECT_TRUE(m_temp.List().empty());
    // Titles come from no file at all (not from some other .ini).
    ctrl.ReadFontTitles();
    EXPECT_TRUE(ctrl.GetFontTitles().empty());
  }
  EXPECT_TRUE(m_temp.List().empty());
}

TEST_F(UpdateTest, ResourceNumberAbove65535IsLookedUpByItsLow16Bits) {
  TestDefinition def("resnum_high");
  CResFileCtrl ctrl(def.Get());
  ctrl.ReadUpdateFont();
  ASSERT_EQ(ctrl.GetEntryCount(), 2);
  EXPECT_EQ(ctrl.GetFontEntry(0)->m_nResNum, 2001 + 65536);  // kept as read
  EXPECT_EQ(ctrl.GetFontEntry(1)->m_nResNum, 2002);
}

TEST_F(UpdateTest, OtfNamesDropFolderAndExtensionAndRefuseOverlongNames) {
  TestDefinition def("names");
  CResFileCtrl ctrl(def.Get());
  ctrl.ReadUpdateFont();
  const std::string arrExpected[] = {
      "Alpha-Bold.otf",
      "Alpha-Bold.otf",  // no extension: the same name
      "Beta.Regular.otf",
      Utf8ToCp932(u8"ソフト表示.otf"),
      Utf8ToCp932(u8"表.otf"),
      std::string(251, 'A') + ".otf",  // 255 bytes: the longest allowed
  };
  EXPECT_EQ(ctrl.GetDeclaredCount(), 9);
  // Entry 7 would be 256 bytes: the read ends there.
  ASSERT_EQ(ctrl.GetEntryCount(), 6);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(ctrl.GetFontEntry(i)->m_szOtfName, arrExpected[i]) << "entry " << i + 1;
    EXPECT_EQ(ctrl.GetFontEntry(i)->m_nResNum, 2001 + i);
  }
}

// ---------------------------------------------------------------------------
// The temporary file.

TEST_F(UpdateTest, UnwritableTemporaryFolderLeavesTheDefinitionEmpty) {
  TestDefinition def("good");
  m_temp.PointTmpAt(m_strDir + "missing\\");
  CResFileCtrl ctrl(def.Get());
  ctrl.ReadUpdateFont();
  EXPECT_EQ(ctrl.GetDeclaredCount(), 0);
  EXPECT_EQ(ctrl.GetEntryCount(), 0);
  EXPECT_TRUE(ctrl.GetIniPath().empty());
  ctrl.ReadFontTitles();
  EXPECT_TRUE(ctrl.GetFontTitles().empty());
}

// The names rand() % 255 gives after srand(nSeed), for the given second.
std::vector<std::string> NamesFor(long long nTime, unsigned nSeed, int nCount) {
  srand(nSeed);
  std::vector<std::string> arr;
  for (int i = 0; i < nCount; ++i) arr.push_back(std::to_string(nTime) + std::to_string(rand() % 255) + ".ini");
  return arr;
}

TEST_F(UpdateTest, ExistingFileOfTheChosenNameIsLeftAloneAndAnotherNameUsed) {
  TestDefinition def("good");
  const unsigned nSeed = 4711;
  const std::string strSentinel = "not ours\r\n";
  const testsupport::CFixedTempNameClock clock;
  // The first name the read draws.
  const std::vector<std::string> arrTaken = {NamesFor(clock.Get(), nSeed, 1)[0]};
  ASSERT_TRUE(WriteFileString(m_strDir + arrTaken[0], strSentinel));

  srand(nSeed);
  CResFileCtrl ctrl(def.Get());
  ctrl.ReadUpdateFont();
  EXPECT_EQ(ctrl.GetEntryCount(), 9);
  for (const std::string& strName : arrTaken) {
    EXPECT_NE(ctrl.GetIniPath(), m_strDir + strName);
    EXPECT_EQ(ReadFileString(m_strDir + strName), strSentinel);
  }
  EXPECT_EQ(ReadHeldFile(ctrl.GetIniPath()), ResourceBytes(def.Get(), 2000, "INIFILE"));
}

// Someone who makes every name of the time + rand() % 255 form beforehand
// neither stops the definition nor gets it read from a file of theirs. With
// rand() seeded and the names' clock stopped here, the names the read can
// draw are known.
TEST_F(UpdateTest, PreMadeNamesNeitherBlockNorRedirectTheDefinition) {
  TestDefinition def("good");
  const unsigned nSeed = 4711;
  const std::string strSentinel = "[UPDATE_FONT]\r\nMAXNUM=1\r\nFONT_PAFILE1=Other.pa\r\nFONT_RESNUM1=2001\r\n";
  const testsupport::CFixedTempNameClock clock;
  srand(nSeed);
  std::set<int> setDrawn;
  for (int i = 0; i < kTempNameAttempts; ++i) setDrawn.insert(rand() % 255);
  std::vector<std::string> arrPreMade;
  for (int r : setDrawn) {
    const std::string strName = std::to_string(clock.Get()) + std::to_string(r) + ".ini";
    ASSERT_TRUE(WriteFileString(m_strDir + strName, strSentinel));
    arrPreMade.push_back(strName);
  }
  {
    srand(nSeed);
    CResFileCtrl ctrl(def.Get());
    ctrl.ReadUpdateFont();
    EXPECT_EQ(ctrl.GetDeclaredCount(), 9);
    EXPECT_EQ(ctrl.GetEntryCount(), 9);
    EXPECT_STREQ(ctrl.GetFontEntry(0)->m_szOtfName, "Font1.otf");
    // A name of the unguessable form, in the same folder, with ".ini".
    const std::string strPath = ctrl.GetIniPath();
    ASSERT_EQ(strPath.compare(0, m_strDir.size(), m_strDir), 0) << strPath;
    const std::string strName = strPath.substr(m_strDir.size());
    EXPECT_EQ(std::find(arrPreMade.begin(), arrPreMade.end(), strName), arrPreMade.end()) << strName;
    EXPECT_EQ(strName.size(), 10u + 32u + 4u) << strName;
    EXPECT_EQ(strName.substr(strName.size() - 4), ".ini");
    EXPECT_EQ(ReadHeldFile(strPath), ResourceBytes(def.Get(), 2000, "INIFILE"));
    ctrl.ReadFontTitles();
    EXPECT_EQ(ctrl.GetFontTitles().size(), 9u);
  }
  std::vector<std::string> arrFile = m_temp.List();
  std::sort(arrFile.begin(), arrFile.end());
  std::sort(arrPreMade.begin(), arrPreMade.end());
  EXPECT_EQ(arrFile, arrPreMade);  // ours gone, theirs all there
  for (const std::string& strName : arrFile) EXPECT_EQ(ReadFileString(m_strDir + strName), strSentinel) << strName;
}

// From its creation to its release the file is the program's: nobody can
// write, rename or delete it; it goes with the release.
TEST_F(UpdateTest, TemporaryFileIsHeldUntilReleaseAndDeletedThroughItsHandle) {
  TestDefinition def("good");
  std::string strPath;
  {
    CResFileCtrl ctrl(def.Get());
    ctrl.ReadUpdateFont();
    strPath = ctrl.GetIniPath();
    ASSERT_FALSE(strPath.empty());
    for (DWORD dwShare : {DWORD{FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE}, DWORD{0}}) {
      HANDLE h = CreateFileA(strPath.c_str(), GENERIC_WRITE, dwShare, NULL, OPEN_EXISTING, 0, NULL);
      EXPECT_EQ(h, INVALID_HANDLE_VALUE) << "opened for writing with sharing " << dwShare;
      if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    EXPECT_FALSE(DeleteFileA(strPath.c_str()));
    EXPECT_FALSE(MoveFileA(strPath.c_str(), (m_strDir + "moved.ini").c_str()));
    EXPECT_EQ(ReadHeldFile(strPath), ResourceBytes(def.Get(), 2000, "INIFILE"));
    ctrl.ReadFontTitles();
    EXPECT_EQ(ctrl.GetFontTitles().size(), 9u);
  }
  EXPECT_EQ(GetFileAttributesA(strPath.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(m_temp.List().empty());
}

// Counts at their largest: the reads end with what the definition holds (a
// loop up to the count the definition claims would take days).
TEST_F(UpdateTest, CountsEndWithTheKeysTheDefinitionHolds) {
  TestDefinition def("counts_huge");
  CResFileCtrl ctrl(def.Get());
  ctrl.ReadUpdateFont();
  ctrl.ReadFontTitles();
  EXPECT_EQ(ctrl.GetDeclaredCount(), INT_MAX);
  EXPECT_EQ(ctrl.GetEntryCount(), 9);
  EXPECT_EQ(ctrl.GetFontTitles(), (std::vector<std::string>{"T1", "T2", "T1000000"}));
}

TEST_F(UpdateTest, NameIsTimeInSecondsThenRandomNumber) {
  TestDefinition def("good");
  const testsupport::CFixedTempNameClock clock;
  srand(99);
  int nRand = rand() % 255;
  srand(99);
  CResFileCtrl ctrl(def.Get());
  ctrl.ReadUpdateFont();
  EXPECT_EQ(ctrl.GetIniPath(), m_strDir + std::to_string(clock.Get()) + std::to_string(nRand) + ".ini");
}

// ---------------------------------------------------------------------------
// Font titles.

struct TitleCase {
  const char* pszDef;
  std::vector<std::string> arrTitle;
};

void PrintTo(const TitleCase& c, std::ostream* os) { *os << c.pszDef; }

class ReadFontTitlesTest : public UpdateTest, public ::testing::WithParamInterface<TitleCase> {};

TEST_P(ReadFontTitlesTest, ListsThePresentTitles) {
  const TitleCase& c = GetParam();
  TestDefinition def(c.pszDef);
  CResFileCtrl ctrl(def.Get());
  ctrl.ReadUpdateFont();
  ctrl.ReadFontTitles();
  EXPECT_EQ(ctrl.GetFontTitles(), c.arrTitle);
  // Filled anew, not appended to.
  ctrl.ReadFontTitles();
  EXPECT_EQ(ctrl.GetFontTitles(), c.arrTitle);
}

INSTANTIATE_TEST_SUITE_P(
    Titles, ReadFontTitlesTest,
    ::testing::Values(
        // Third key absent: eight lines, the third being the fourth key's.
        // The ninth is longer than its 255-byte buffer.
        TitleCase{"titles_gap", {"T1", "T2", "T4", "T5", "T6", "T7", "T8", std::string(254, 'L')}},
        TitleCase{"titles_no_main", {}},  // all title keys present
        TitleCase{"titles_empty_main", {}},
        TitleCase{"titles_no_maxnum", {}},
        TitleCase{"titles_empty_keys", {"T2"}},
        TitleCase{"maxnum_9x", {}}),  // no title section
    [](const ::testing::TestParamInfo<TitleCase>& info) { return std::string(info.param.pszDef); });

TEST_F(UpdateTest, JapaneseTitlesArriveAsTheirShiftJisBytes) {
  TestDefinition def("good");
  CResFileCtrl ctrl(def.Get());
  ctrl.ReadUpdateFont();
  ctrl.ReadFontTitles();
  const std::vector<std::string> arrExpected = {
      Utf8ToCp932(u8"　　・クイロン明朝 Pro R"),     Utf8ToCp932(u8"　　・クイロン明朝 Pro B"),
      Utf8ToCp932(u8"　　・クイロンゴシック Pro M"), Utf8ToCp932(u8"　　・ソフト丸ゴシック表示"),
      Utf8ToCp932(u8"　　・クイロン明朝 Pro L"),     Utf8ToCp932(u8"　　・クイロンゴシック Pro B"),
      Utf8ToCp932(u8"　　・クイロン楷書 Std"),       Utf8ToCp932(u8"　　・クイロン行書 Std"),
      Utf8ToCp932(u8"　　・Quillon Sans Std"),
  };
  ASSERT_EQ(arrExpected[0].substr(0, 6), "\x81\x40\x81\x40\x81\x45");  // U+3000 U+3000 U+30FB
  EXPECT_EQ(ctrl.GetFontTitles(), arrExpected);
}

// ---------------------------------------------------------------------------
// The one definition of the program.

TEST_F(UpdateTest, GetCreatesOnceAndReleaseDeletesTheTemporaryFile) {
  TestDefinition def("pafile_missing_4");
  SetResFileModule(def.Get());
  CResFileCtrl* pCtrl = GetResFileCtrl();
  ASSERT_NE(pCtrl, nullptr);
  EXPECT_EQ(pCtrl->GetEntryCount(), 3);
  std::string strIni = pCtrl->GetIniPath();
  EXPECT_EQ(GetResFileCtrl(), pCtrl);
  EXPECT_EQ(m_temp.List().size(), 1u);
  ReleaseResFileCtrl();
  EXPECT_TRUE(m_temp.List().empty());

  // A later get builds the definition again, here from the program's own.
  SetResFileModule(NULL);
  pCtrl = GetResFileCtrl();
  EXPECT_EQ(pCtrl->GetDeclaredCount(), 9);
  EXPECT_EQ(pCtrl->GetEntryCount(), 9);
  EXPECT_EQ(ReadHeldFile(pCtrl->GetIniPath()), ResourceBytes(GetModuleHandleA(NULL), 2000, "INIFILE"));
  ReleaseResFileCtrl();
  EXPECT_TRUE(m_temp.List().empty());
}

TEST_F(UpdateTest, FailedReadLeavesNoFileAfterRelease) {
  TestDefinition def("maxnum_x9");
  SetResFileModule(def.Get());
  EXPECT_EQ(GetResFileCtrl()->GetEntryCount(), 0);
  ReleaseResFileCtrl();
  SetResFileModule(NULL);
  EXPECT_TRUE(m_temp.List().empty());
}

// ---------------------------------------------------------------------------
// Reading rules as plain functions.

TEST(ConvertDecimalTest, ConvertsLikeAtoiWithoutOverflow) {
  const struct {
    const char* psz;
    int n;
  } arrCase[] = {
      {"9", 9},      {"9x", 9},        {"x9", 0},           {"", 0},
      {" \t12", 12}, {"+7", 7},        {"-3", -3},          {"- 5", 0},
      {"007", 7},    {"2147483647", INT_MAX}, {"99999999999", INT_MAX}, {"-99999999999", INT_MIN},
  };
  for (const auto& c : arrCase) EXPECT_EQ(ConvertDecimal(c.psz), c.n) << '"' << c.psz << '"';
}

TEST(MakeOtfNameTest, SplitsLikeAWindowsPath) {
  const struct {
    const char* psz;
    const char* pszOtf;  // nullptr: refused
  } arrCase[] = {
      {"A.pa", "A.otf"},
      {"A.pa2", "A.otf"},  // a second installed revision's patch (scripts/release)
      {"A", "A.otf"},
      {"a.b.pa", "a.b.otf"},
      {"C:A.pa", "A.otf"},
      {"C:\\x.y\\A", "A.otf"},  // a dot in a folder is no extension
      {"x/y\\A.pa", "A.otf"},
      {"dir\\", ".otf"},
      {".pa", ".otf"},
      {"\x83\x5C.pa", "\x83\x5C.otf"},                  // U+30BD: trail byte '\'
      {"\x83\x5C\\\x95\x5C.pa", "\x95\x5C.otf"},
      {"A\x83", "A\x83.otf"},                           // lone lead byte at the end
  };
  for (const auto& c : arrCase) {
    char sz[260];
    ASSERT_TRUE(MakeOtfName(c.psz, sz)) << c.psz;
    EXPECT_STREQ(sz, c.pszOtf) << c.psz;
  }
}

TEST(MakeOtfNameTest, RefusesNamesOver255Bytes) {
  char sz[260];
  EXPECT_TRUE(MakeOtfName((std::string(251, 'a') + ".pa").c_str(), sz));
  EXPECT_EQ(strlen(sz), 255u);
  EXPECT_FALSE(MakeOtfName(std::string(252, 'a').c_str(), sz));
  EXPECT_STREQ(sz, "");
  // Far longer than any buffer: refused without touching memory past sz.
  EXPECT_FALSE(MakeOtfName(("dir\\" + std::string(5000, 'a') + ".pa").c_str(), sz));
  EXPECT_TRUE(MakeOtfName((std::string(5000, 'd') + "\\A.pa").c_str(), sz));
  EXPECT_STREQ(sz, "A.otf");
}

}  // namespace
