// The byte rules for paths and reparse points. In the Windows tree the test
// runs twice: in the Japanese locale (code page 932) and in one whose code
// page has no double-byte characters (1252), where the same bytes must split
// the way Windows splits them there.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "paths/PathRules.h"
#include "paths/TempName.h"
#include "tests/support/TempNameClock.h"
#include "search/FolderCheckCtrl.h"

#ifdef _WIN32
#include <windows.h>

#include "search/SearchRules.h"
#endif

namespace {

TEST(ReparseRule, LinksAreRefusedOtherReparsePointsArePlainFiles) {
  const struct {
    const char* m_pszName;
    uint32_t m_dwTag;
    bool m_bLink;
  } aCases[] = {
      {"symbolic link", 0xA000000C, true},
      {"junction or mount point", 0xA0000003, true},
      {"WSL symbolic link", 0xA000001D, true},
      {"container link", 0xA0000027, true},
      {"project folder link", 0xA0000028, true},
      {"deduplicated file", 0x80000013, false},
      {"compressed file (WOF)", 0x80000017, false},
      {"cloud file placeholder", 0x9000001A, false},
      {"cloud file, other provider", 0x9000F01A, false},
      {"hierarchical storage", 0xC0000004, false},
      {"app execution alias", 0x8000001B, false},
      {"no tag", 0, false},
  };
  for (const auto& c : aCases) EXPECT_EQ(c.m_bLink, IsLinkReparseTag(c.m_dwTag)) << c.m_pszName;
}

TEST(LeadBytes, ShiftJis) {
  for (int c = 0; c < 256; ++c) {
    const bool bLead = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    EXPECT_EQ(bLead, IsShiftJisLeadByte(static_cast<unsigned char>(c))) << c;
  }
}

// ---- splitting by a lead-byte rule ----------------------------------------
//
// Each case has two answers: by the Shift-JIS rule (the update definition,
// and paths in code page 932) and with no lead bytes at all (code page 1252).
// The Shift-JIS names below end in a trail byte 0x5C:
#define SJIS_HYO "\x95\x5C"  // 表
#define SJIS_SO "\x83\x5C"   // ソ
#define SJIS_JU "\x8F\x5C"   // 十

// Which answer a rule gives; IsPathLeadByte gives that of the system's code
// page: Shift-JIS natively, and under Wine in code page 932.
enum Column { kShiftJis, kSingleByte };

bool SystemIsShiftJis() {
#ifdef _WIN32
  return ::GetACP() == 932;
#else
  return true;
#endif
}

struct RuleColumn {
  const char* m_pszName;
  LEAD_BYTE_RULE m_pfnLead;
  Column m_column;
};

std::vector<RuleColumn> Rules() {
  return {{"Shift-JIS", IsShiftJisLeadByte, kShiftJis},
          {"no lead bytes", IsNoLeadByte, kSingleByte},
          {"system", IsPathLeadByte, SystemIsShiftJis() ? kShiftJis : kSingleByte}};
}

// A part of the path, as the text from where the function points to the end.
struct PartCase {
  const char* m_pszPath;
  const char* m_apszPart[2];  // by column
};

void CheckParts(const char* (*pfnPart)(const char*, LEAD_BYTE_RULE), const PartCase* pCases, size_t nCases) {
  for (const RuleColumn& rule : Rules()) {
    for (size_t i = 0; i < nCases; ++i) {
      const PartCase& c = pCases[i];
      const char* pszPart = pfnPart(c.m_pszPath, rule.m_pfnLead);
      // Always a pointer into the path itself.
      ASSERT_TRUE(pszPart >= c.m_pszPath && pszPart <= c.m_pszPath + strlen(c.m_pszPath)) << c.m_pszPath;
      EXPECT_STREQ(c.m_apszPart[rule.m_column], pszPart) << rule.m_pszName << ": " << c.m_pszPath;
    }
  }
}

TEST(PathSplit, FileNamePartIsAfterTheLastSeparatorOrColonAtACharacterStart) {
  const PartCase aCases[] = {
      {"C:\\fonts\\B.otf", {"B.otf", "B.otf"}},
      {"C:/fonts/B.otf", {"B.otf", "B.otf"}},
      {"C:B.otf", {"B.otf", "B.otf"}},
      {"B.otf", {"B.otf", "B.otf"}},
      {"C:\\fonts\\", {"", ""}},
      {"", {"", ""}},
      {"a.otf:stream", {"stream", "stream"}},
      {"C:\\" SJIS_HYO "\\B.otf", {"B.otf", "B.otf"}},
      {"C:\\fonts\\" SJIS_HYO "B.otf", {SJIS_HYO "B.otf", "B.otf"}},
      {"C:\\fonts\\" SJIS_SO, {SJIS_SO, ""}},
      {"C:/" SJIS_JU "/" SJIS_SO ".otf", {SJIS_SO ".otf", ".otf"}},
      {"C:\\x\\\x83:y", {"\x83:y", "y"}},  // a colon as a trail byte
      {"C:\\x\\A\x83", {"A\x83", "A\x83"}},  // a lone lead byte at the end
  };
  CheckParts(FileNamePart, aCases, sizeof aCases / sizeof aCases[0]);
}

TEST(PathSplit, SplitPathNameTakesADriveAtTheStartOnly) {
  const PartCase aCases[] = {
      {"A.pa", {"A.pa", "A.pa"}},
      {"C:A.pa", {"A.pa", "A.pa"}},
      {"C:\\x.y\\A", {"A", "A"}},
      {"x/y\\A.pa", {"A.pa", "A.pa"}},
      {"dir\\", {"", ""}},
      {"", {"", ""}},
      {"a:b:c.pa", {"b:c.pa", "b:c.pa"}},  // a later colon is part of the name
      {"\x83:x\\y", {"y", "y"}},           // any byte and a colon make a drive
      {SJIS_SO ".pa", {SJIS_SO ".pa", ".pa"}},
      {SJIS_SO "\\" SJIS_HYO ".pa", {SJIS_HYO ".pa", ".pa"}},
      {"C:" SJIS_JU "A", {SJIS_JU "A", "A"}},
  };
  CheckParts(SplitPathName, aCases, sizeof aCases / sizeof aCases[0]);
}

TEST(PathSplit, ExtensionPartIsFromTheLastDotAtACharacterStart) {
  const PartCase aCases[] = {
      {"B.otf", {".otf", ".otf"}},
      {"B", {"", ""}},
      {"a.b.pa", {".pa", ".pa"}},
      {".pa", {".pa", ".pa"}},
      {"", {"", ""}},
      {SJIS_HYO ".otf", {".otf", ".otf"}},
      {SJIS_SO, {"", ""}},
      {"B.otf\x83", {".otf\x83", ".otf\x83"}},
      {"A\x83.otf", {"", ".otf"}},  // a lead byte takes the dot after it
  };
  CheckParts(ExtensionPart, aCases, sizeof aCases / sizeof aCases[0]);
}

TEST(PathSplit, FileTitleIsTheNameWithoutFolderAndExtension) {
  const std::string strLong(300, 'a');
  const std::string strLongPath = "C:\\fonts\\" + strLong + ".otf";
  const struct {
    const char* m_pszPath;
    const char* m_apszTitle[2];
  } aCases[] = {
      {"C:\\Program Files\\plinth_202210.exe", {"plinth_202210", "plinth_202210"}},
      {"C:\\a.b\\name.tar.exe", {"name.tar", "name.tar"}},
      {"C:\\dir\\noextension", {"noextension", "noextension"}},
      {"D:font.otf", {"font", "font"}},
      {"plain.exe", {"plain", "plain"}},
      {"C:\\" SJIS_HYO "\\" SJIS_SO ".exe", {SJIS_SO, ""}},
      {"C:/fonts/" SJIS_JU ".otf", {SJIS_JU, ""}},
      {"C:\\" SJIS_HYO "x.otf", {SJIS_HYO "x", "x"}},
      {"", {"", ""}},
      {strLongPath.c_str(), {strLong.c_str(), strLong.c_str()}},  // over 255 bytes: whole
  };
  for (const RuleColumn& rule : Rules()) {
    for (const auto& c : aCases) {
      EXPECT_EQ(c.m_apszTitle[rule.m_column], FileTitle(c.m_pszPath, rule.m_pfnLead))
          << rule.m_pszName << ": " << c.m_pszPath;
    }
  }
}

TEST(PathSplit, FindAtCharStartMatchesOnlyAtCharacterStarts) {
  const char szMarker[] = "C:\\" SJIS_HYO "Quillon\\x\\Quillon\\";
  const char szSo[] = SJIS_SO "x";
  const char szAbc[] = "abc";
  const ptrdiff_t kNone = -1;
  const struct {
    const char* m_pszText;
    const char* m_pszNeedle;
    ptrdiff_t m_anAt[2];  // offset by column, kNone: not found
  } aCases[] = {
      {szMarker, "\\Quillon\\", {static_cast<ptrdiff_t>(strlen("C:\\" SJIS_HYO "Quillon\\x")), 4}},
      {szSo, "\\x", {kNone, 1}},
      {szAbc, "bcd", {kNone, kNone}},
      {szAbc, "c", {2, 2}},
      {szAbc, "", {0, 0}},
      {"", "", {0, 0}},
      {"", "a", {kNone, kNone}},
  };
  for (const RuleColumn& rule : Rules()) {
    for (const auto& c : aCases) {
      const char* p = FindAtCharStart(c.m_pszText, c.m_pszNeedle, rule.m_pfnLead);
      EXPECT_EQ(c.m_anAt[rule.m_column], p == nullptr ? kNone : p - c.m_pszText)
          << rule.m_pszName << ": " << c.m_pszText << " / " << c.m_pszNeedle;
    }
  }
}

TEST(PathSplit, NextCharStepsOverALeadByteUnlessTheTextEndsThere) {
  const char szText[] = SJIS_HYO "a\x83";
  EXPECT_EQ(szText + 2, NextChar(szText, IsShiftJisLeadByte));
  EXPECT_EQ(szText + 1, NextChar(szText, IsNoLeadByte));
  EXPECT_EQ(szText + 3, NextChar(szText + 2, IsShiftJisLeadByte));
  EXPECT_EQ(szText + 4, NextChar(szText + 3, IsShiftJisLeadByte));  // lone lead byte at the end
  for (int c = 0; c < 256; ++c) EXPECT_FALSE(IsNoLeadByte(static_cast<unsigned char>(c))) << c;
}

// ---- temporary names --------------------------------------------------------

// The temporary folders MakeTempName is to use, each with the name it gets
// there (with its trailing separator), set up for the test.
std::vector<std::pair<std::string, std::string>> TempFolders() {
#ifdef _WIN32
  char szFolder[MAX_PATH];
  const DWORD dwLen = ::GetTempPathA(MAX_PATH, szFolder);
  if (dwLen == 0 || dwLen >= MAX_PATH) return {};
  return {{"", szFolder}};
#else
  return {{"/var/tmp", "/var/tmp/"}, {"/var/tmp/", "/var/tmp/"}, {"", "/tmp/"}};
#endif
}

TEST(TempName, FolderThenSecondsThenRandomNumberThenExtension) {
  const auto folders = TempFolders();
  ASSERT_FALSE(folders.empty());
  for (const auto& folder : folders) {
#ifndef _WIN32
    const char* pszOld = std::getenv("TMPDIR");
    const std::string strOld = pszOld != nullptr ? pszOld : "";
    ::setenv("TMPDIR", folder.first.c_str(), 1);
#endif
    for (const char* pszExt : {"", ".ini"}) {
      const testsupport::CFixedTempNameClock clock;
      std::srand(4711);
      const int nRand = std::rand() % 255;
      std::srand(4711);
      char szPath[260];
      ASSERT_TRUE(MakeTempName(szPath, sizeof szPath, pszExt));
      EXPECT_EQ(szPath, folder.second + std::to_string(clock.Get()) + std::to_string(nRand) + pszExt);
      // One byte short of the name and its zero (the same random number
      // again): refused.
      std::vector<char> aShort(strlen(szPath));
      std::srand(4711);
      EXPECT_FALSE(MakeTempName(aShort.data(), aShort.size(), pszExt));
    }
#ifndef _WIN32
    if (pszOld != nullptr) ::setenv("TMPDIR", strOld.c_str(), 1);
    else ::unsetenv("TMPDIR");
#endif
  }
}

// The unguessable form: folder, seconds, 32 lowercase hexadecimal digits,
// extension; a new draw each time.
TEST(TempName, UnguessableNamesAreSecondsThen128RandomBits) {
  const auto folders = TempFolders();
  ASSERT_FALSE(folders.empty());
  const std::string& strFolder = folders.back().second;
#ifndef _WIN32
  const char* pszOld = std::getenv("TMPDIR");
  const std::string strOld = pszOld != nullptr ? pszOld : "";
  ::unsetenv("TMPDIR");
#endif
  const testsupport::CFixedTempNameClock clock;
  for (const char* pszExt : {"", ".ini"}) {
    std::set<std::string> names;
    for (int i = 0; i < 64; ++i) {
      std::srand(4711);  // the C library's generator plays no part
      char szPath[260];
      ASSERT_TRUE(MakeUnguessableTempName(szPath, sizeof szPath, pszExt));
      const std::string strPath = szPath;
      ASSERT_EQ(strPath.compare(0, strFolder.size(), strFolder), 0) << strPath;
      std::string strName = strPath.substr(strFolder.size());
      ASSERT_GE(strName.size(), std::strlen(pszExt));
      EXPECT_EQ(strName.substr(strName.size() - std::strlen(pszExt)), pszExt);
      strName.resize(strName.size() - std::strlen(pszExt));
      ASSERT_GT(strName.size(), 32u) << strName;
      const std::string strHex = strName.substr(strName.size() - 32);
      const std::string strSeconds = strName.substr(0, strName.size() - 32);
      EXPECT_EQ(strHex.find_first_not_of("0123456789abcdef"), std::string::npos) << strName;
      EXPECT_EQ(strSeconds, std::to_string(clock.Get())) << strName;
      names.insert(strHex);
      // One byte short: refused.
      std::vector<char> aShort(strPath.size());
      EXPECT_FALSE(MakeUnguessableTempName(aShort.data(), aShort.size(), pszExt));
    }
    EXPECT_EQ(names.size(), 64u);
  }
#ifndef _WIN32
  if (pszOld != nullptr) ::setenv("TMPDIR", strOld.c_str(), 1);
#endif
}

// Unless a test stops it, the names' clock is the system's: seconds since
// 1970 as std::time counts them, read at the call (no window to meet: the
// call lies between the two reads around it), and the system's again once a
// stopped clock is gone.
TEST(TempName, ClockIsTheSystemsUnlessStopped) {
  for (int nRound = 0; nRound < 2; ++nRound) {
    if (nRound == 1) {
      const testsupport::CFixedTempNameClock clock(42);
      EXPECT_EQ(42, TempNameSeconds());
    }
    const long long llBefore = static_cast<long long>(std::time(nullptr));
    const long long llSeconds = TempNameSeconds();
    const long long llAfter = static_cast<long long>(std::time(nullptr));
    EXPECT_LE(llBefore, llSeconds);
    EXPECT_LE(llSeconds, llAfter);
  }
}

// Whether a name was of the time + rand() % 255 form (at most 13 digits
// before the extension) or unguessable (the seconds and 32 more digits).
bool IsDescribedForm(const std::string& strPath) {
  const std::string strName = strPath.substr(strPath.find_last_of("\\/") + 1);
  const std::string strStem = strName.substr(0, strName.find('.'));
  return strStem.find_first_not_of("0123456789") == std::string::npos && strStem.size() < 10 + 4;
}

TEST(TempName, TakenNamesAreFollowedByFreshOnesThenByUnguessableOnes) {
  const int kAll = kTempNameAttempts + kUnguessableTempNameAttempts;
  const struct {
    const char* m_pszCase;
    int m_nCreatedAt;  // the call that creates the file, 0: none
    int m_nFailedAt;   // the call that fails, 0: none
    bool m_bCreated;
    int m_nCalls;
    int m_nDescribed;  // calls with names of the time + rand() % 255 form
  } aCases[] = {
      {"first name free", 1, 0, true, 1, 1},
      {"third name free", 3, 0, true, 3, 3},
      {"last described name free", kTempNameAttempts, 0, true, kTempNameAttempts, kTempNameAttempts},
      {"every described name taken: the first unguessable one", kTempNameAttempts + 1, 0, true,
       kTempNameAttempts + 1, kTempNameAttempts},
      {"the last unguessable one", kAll, 0, true, kAll, kTempNameAttempts},
      {"every name taken", 0, 0, false, kAll, kTempNameAttempts},
      // Someone's file under a described name may refuse even a new file
      // (held for deletion, say): that is no reason to give up.
      {"described name refused: unguessable ones follow", 4, 2, true, 4, 2},
      {"unguessable name refused: no other name", 0, kTempNameAttempts + 2, false, kTempNameAttempts + 2,
       kTempNameAttempts},
  };
  for (const auto& c : aCases) {
    char szPath[260] = "";
    int nCalls = 0;
    int nDescribed = 0;
    std::string strLast;
    const bool bCreated = CreateUnderTempName(szPath, sizeof szPath, ".ini", [&](const char* pszName) {
      ++nCalls;
      strLast = pszName;
      if (IsDescribedForm(strLast)) ++nDescribed;
      if (nCalls == c.m_nCreatedAt) return ETempAttempt::kCreated;
      if (nCalls == c.m_nFailedAt) return ETempAttempt::kCreateFailed;
      return ETempAttempt::kNameTaken;
    });
    EXPECT_EQ(c.m_bCreated, bCreated) << c.m_pszCase;
    EXPECT_EQ(c.m_nCalls, nCalls) << c.m_pszCase;
    EXPECT_EQ(c.m_nDescribed, nDescribed) << c.m_pszCase;
    if (bCreated) {
      EXPECT_EQ(strLast, szPath) << c.m_pszCase;
    }
  }
  // No name fits: nothing is created.
  char szShort[8];
  int nCalls = 0;
  EXPECT_FALSE(CreateUnderTempName(szShort, sizeof szShort, "", [&nCalls](const char*) {
    ++nCalls;
    return ETempAttempt::kCreated;
  }));
  EXPECT_EQ(0, nCalls);
}

// The update definition is Shift-JIS whatever the system's code page: a
// target's base name keeps a trail byte 0x5C in code page 1252 too ("表" is
// 0x95 0x5C), where the system's rule would take it for a separator.
TEST(LeadBytes, DefinitionNamesSplitByTheShiftJisRuleWhateverTheSystem) {
  const struct {
    const char* m_pszOtfName;
    const char* m_pszBase;
  } aCases[] = {
      {"\x95\x5C.otf", "\x95\x5C"},
      {"\x83\x5C\x95\x5C.otf", "\x83\x5C\x95\x5C"},
      {"A\x95\x5C" "B.otf", "A\x95\x5C" "B"},
  };
  CFolderCheckCtrl ctrl(nullptr);
  for (const auto& c : aCases) ASSERT_TRUE(ctrl.AddTargetEntry(c.m_pszOtfName, "Font", 0x10000, 2001));
  for (size_t i = 0; i < sizeof aCases / sizeof aCases[0]; ++i) {
    EXPECT_STREQ(ctrl.GetTarget(static_cast<int>(i))->m_szBaseName, aCases[i].m_pszBase) << i;
  }
}

#ifdef _WIN32
// "表" is 0x95 0x5C in code page 932: one character there, a byte and a
// backslash in code page 1252.
TEST(LeadBytes, PathsSplitByTheSystemCodePage) {
  const UINT uCodePage = ::GetACP();
  ASSERT_TRUE(uCodePage == 932 || uCodePage == 1252) << uCodePage;
  const bool bJapanese = uCodePage == 932;
  EXPECT_EQ(bJapanese, IsPathLeadByte(0x95));
  EXPECT_EQ(bJapanese, IsPathLeadByte(0xE0));
  EXPECT_FALSE(IsPathLeadByte('A'));
  EXPECT_STREQ(bJapanese ? "\x95\\name.otf" : "name.otf",
               FileNamePart("C:\\fonts\\\x95\\name.otf", IsPathLeadByte));
  const char szMarker[] = "\\Quillon\\Fonts\\Download\\add\\";
  const std::string strHidden = std::string("C:\\Users\\x\\\x95") + szMarker + "a.otf";
  // In code page 932 the marker's first backslash is the second byte of a
  // character, so it is not the marker.
  EXPECT_EQ(!bJapanese, IsDownloadFolderPath(strHidden.c_str()));
}
#endif

}  // namespace
