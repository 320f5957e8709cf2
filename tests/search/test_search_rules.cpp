// Byte rules of the search and the qualification of found files, with a
// recording identity read instead of real font files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "search/FolderCheckCtrl.h"
#include "search/SearchRules.h"

namespace {

// ---- name test ----------------------------------------------------------

struct FitCase {
  // Only the base name and extension of this file name are compared, so no folder or real file is
  // needed.
  const char* pszFile;
  // The target's base name without its extension; it may be empty, and then a base of zero, two or
  // three bytes fits.
  const char* pszBase;
  bool bFits;
};

// The bytes after the target's base are counted, not interpreted: "B_12" is "B" plus three bytes
// and fits, and "B.1" is "B" plus two and fits as well, although there is no underscore. One extra
// byte or four never fit. The rows with an empty base show the same count on its own: "" fits,
// "ab" fits, "a" does not.
TEST(NameTest, FitsOnlyBaseNamePlusZeroTwoOrThreeBytesWithOtfExtension) {
  const FitCase cases[] = {
      {"B.otf", "B", true},
      {"B_1.otf", "B", true},
      {"B_12.otf", "B", true},
      {"B1.otf", "B", false},       // one extra byte
      {"B-old.otf", "B", false},    // four extra bytes
      {"B_123.otf", "B", false},
      {"xB.otf", "B", false},       // B not at the start
      {"B.OTF", "B", false},        // extension is case-sensitive
      {"B.Otf", "B", false},
      {"b.otf", "B", false},
      {"B.otf.bak", "B", false},    // extension from the last dot
      {"B.otfx", "B", false},
      {"B", "B", false},            // no extension
      {"B.1.otf", "B", true},       // base "B.1": two extra bytes
      {"Quill-Regular.otf", "Quill-Regular", true},
      {"Quill-Regular_v2.otf", "Quill-Regular", true},
      {"Quill-Bold.otf", "Quill-Regular", false},
      {".otf", "", true},
      {"ab.otf", "", true},
      {"a.otf", "", false},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the streamed pair
  // tells which row failed.
  for (const auto& c : cases) {
    EXPECT_EQ(FileNameFits(c.pszFile, c.pszBase), c.bFits) << c.pszFile << " / " << c.pszBase;
  }
}

TEST(NameTest, BaseNameLongerThan255BytesFitsNothing) {
  // The longest base that still fits: 255 bytes plus the terminator make 256.
  const std::string strBase(255, 'a');
  EXPECT_TRUE(FileNameFits((strBase + ".otf").c_str(), strBase.c_str()));
  // 256 bytes: too long to hold, so no target can have it.
  EXPECT_FALSE(FileNameFits((strBase + "a.otf").c_str(), strBase.c_str()));
  // Here the target is short and only the file name is too long. It must be turned down like any
  // other name that does not fit.
  EXPECT_FALSE(FileNameFits((std::string(300, 'a') + ".otf").c_str(), "a"));
}

TEST(NameTest, SplitBaseNameRefusesWhatDoesNotFit) {
  // Room for three bytes and the terminator, so "abc" fills the buffer exactly and "abcd" is one
  // byte too long.
  char szBase[4];
  const char* pszExt = nullptr;
  EXPECT_TRUE(SplitBaseName("abc.otf", szBase, sizeof szBase, &pszExt));
  EXPECT_STREQ(szBase, "abc");
  EXPECT_STREQ(pszExt, ".otf");
  EXPECT_FALSE(SplitBaseName("abcd.otf", szBase, sizeof szBase, &pszExt));
  // A refusal empties the buffer. Without that, the "abc" of the call before would still stand
  // there and could be taken for this name's base.
  EXPECT_STREQ(szBase, "");
  // With no dot the whole name is the base, and the extension points at an empty string, not at
  // null, so callers can compare it without a check.
  EXPECT_TRUE(SplitBaseName("abc", szBase, sizeof szBase, &pszExt));
  EXPECT_STREQ(pszExt, "");
  // The last dot wherever it stands, even after a lone lead byte (as the
  // definition's names may end): ".otf" stays the extension.
  EXPECT_TRUE(SplitBaseName("a\x83.otf", szBase, sizeof szBase, &pszExt));
  // In code page 932 the byte 0x83 begins a double-byte character. A split that stepped by
  // characters would take the dot as its second byte and find no extension.
  EXPECT_STREQ(szBase, "a\x83");
  EXPECT_STREQ(pszExt, ".otf");
}

// ---- Shift-JIS names ------------------------------------------------------

// "表" is 0x95 0x5C in code page 932: its trail byte is a backslash.
#define SJIS_HYO "\x95\x5C"

// FileNamePart and FindAtCharStart, which the search uses with
// IsPathLeadByte, are tested in tests/paths.

// ---- download folders ---------------------------------------------------

TEST(DownloadFiles, MarkerMustBeginMoreThanFiveBytesIn) {
  // Positions count bytes from the start of the path to the backslash that opens the marker. In
  // "C:\ab\Quillon..." that backslash is byte 5 and the path is refused; one more letter in the
  // folder name moves it to 6 and the path is collected. In the Shift-JIS row a plain byte search
  // would find a marker at byte 10, on the trail byte of the character, and would wrongly collect
  // the path.
  const struct {
    const char* pszPath;
    bool bCollected;
  } cases[] = {
      {"C:\\Quillon\\Fonts\\Download\\add\\20181", false},  // marker at 2
      {"C:\\Users\\Public\\Quillon\\Fonts\\Download\\add\\20181", true},
      {"C:\\Users\\Public\\Brindle\\Fonts\\Download\\add\\20181", true},
      {"C:\\Brindle\\Fonts\\Download\\add\\20181", false},
      {"C:\\ab\\Quillon\\Fonts\\Download\\add\\20181", false},  // marker at 5
      {"C:\\abc\\Quillon\\Fonts\\Download\\add\\20181", true},  // marker at 6
      {"C:\\Users\\Public\\quillon\\Fonts\\Download\\add\\20181", false},
      {"C:\\Users\\Public\\Quillon\\Fonts\\Download\\20181", false},
      {"C:\\Users\\Public\\Quillon\\Fonts\\Download\\add\\sub\\20181", true},
      // Only the first occurrence counts; then the other marker is tried.
      {"C:\\Quillon\\Fonts\\Download\\add\\Quillon\\Fonts\\Download\\add\\20181", false},
      {"C:\\Quillon\\Fonts\\Download\\add\\x\\Brindle\\Fonts\\Download\\add\\20181", true},
      // The backslash inside a double-byte character starts no marker.
      {"C:\\Users\\" SJIS_HYO "Quillon\\Fonts\\Download\\add\\20181", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsDownloadFolderPath(c.pszPath), c.bCollected) << c.pszPath;
  }
}

TEST(DownloadFiles, NineFiveDigitNamesMatchedExactly) {
  std::vector<std::string> names;
  // The names are taken from the table by index, so this test repeats none of them and still holds
  // if the values change, as long as each has five digits.
  for (int i = 0; i < kDownloadFileNames; ++i) {
    const char* pszName = GetDownloadName(i);
    // Checked with ASSERT because strlen below must not be given a null pointer.
    ASSERT_NE(pszName, nullptr);
    ASSERT_EQ(strlen(pszName), 5u) << pszName;
    for (const char* p = pszName; *p; ++p) EXPECT_TRUE(*p >= '0' && *p <= '9') << pszName;
    EXPECT_TRUE(IsDownloadName(pszName));
    names.push_back(pszName);
  }
  // An index just past the end or below zero gives null, so a caller may also walk the table until
  // null.
  EXPECT_EQ(GetDownloadName(kDownloadFileNames), nullptr);
  EXPECT_EQ(GetDownloadName(-1), nullptr);
  // The near misses below are built from a real name: an extension added, the last digit cut off,
  // a zero put in front. Only a comparison of the whole string refuses them all.
  const std::string strFirst = names[0];
  EXPECT_FALSE(IsDownloadName((strFirst + ".otf").c_str()));
  EXPECT_FALSE(IsDownloadName(strFirst.substr(0, 4).c_str()));
  EXPECT_FALSE(IsDownloadName(("0" + strFirst).c_str()));
  EXPECT_FALSE(IsDownloadName(""));
}

// ---- system code --------------------------------------------------------

TEST(SystemCode, ClassificationTable) {
  // For platform 1 the minor version has to match exactly: 4.0 and 4.10 give 1001, but 4.1 between
  // them gives 1002. For platform 2 a major version below 5 gives 1001 and one of 10 or more gives
  // 11, whatever the minor; in between, only 6.0, 6.1 and 6.3 have codes of their own. An unknown
  // platform gives 1002 even with version 10.0.
  const struct {
    uint32_t dwPlatform, dwMajor, dwMinor;
    int nCode;
  } cases[] = {
      {0, 3, 10, 1001},  {0, 0, 0, 1001},                       // Win32s
      {1, 4, 0, 1001},   {1, 4, 10, 1001},  {1, 4, 90, 1001},    // 95, 98, Me
      {1, 4, 1, 1002},   {1, 4, 91, 1002},  {1, 5, 0, 1002},   {1, 3, 0, 1002},
      {2, 3, 51, 1001},  {2, 4, 0, 1001},   {2, 4, 5, 1001},     // NT 3.x, NT 4
      {2, 5, 0, 1002},   {2, 5, 1, 1002},   {2, 5, 2, 1002},     // 2000, XP, 2003
      {2, 6, 0, 7},      {2, 6, 1, 8},      {2, 6, 2, 1002},   {2, 6, 3, 10},
      {2, 6, 4, 1002},   {2, 6, 99, 1002},
      {2, 7, 0, 1002},   {2, 8, 1, 1002},   {2, 9, 9, 1002},
      {2, 10, 0, 11},    {2, 11, 0, 11},    {2, 10, 5, 11},
      {3, 10, 0, 1002},  {0xFFFFFFFF, 6, 1, 1002},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClassifySystem(c.dwPlatform, c.dwMajor, c.dwMinor), c.nCode)
        << c.dwPlatform << " " << c.dwMajor << "." << c.dwMinor;
  }
}

// ---- qualification and target lookup -----------------------------------

struct Identity {
  // False makes ReadIdentity fail, whatever name and revision the entry carries.
  bool bOk;
  std::string strName;
  uint32_t dwRevision;
  uint64_t qwKey = 0;  // which file the path reaches; 0: no key can be taken
};
// OpenStandIn is a free function that gets only a path, so the files it serves and the calls it
// records are kept in globals. A test fills this map before it calls QualifyFile.
std::map<std::string, Identity> g_identities;
std::vector<std::string> g_opens;  // every path opened
std::vector<std::string> g_reads;  // every path whose identity was read

// A found file as the stand-in opener gives it: a path missing from
// g_identities cannot be opened.
class CStandInFile : public CFoundFile {
 public:
  // Made only by OpenStandIn, after it has found the path in g_identities; the at() calls below
  // rely on that entry still being there.
  explicit CStandInFile(std::string strPath) : m_strPath(std::move(strPath)) {}
  bool GetKey(CFileKey* pKey) override {
    const Identity& identity = g_identities.at(m_strPath);
    if (identity.qwKey == 0) return false;
    // One volume for all files, so two paths count as the same file exactly when their qwKey is
    // equal.
    pKey->m_qwVolume = 7;
    pKey->m_qwIndex = identity.qwKey;
    return true;
  }
  bool ReadIdentity(uint32_t* pdwRevision, char* pszName) override {
    // Recorded before the result is known, so that a failed read counts as a read too.
    g_reads.push_back(m_strPath);
    const Identity& identity = g_identities.at(m_strPath);
    if (!identity.bOk) return false;
    *pdwRevision = identity.dwRevision;
    // Writes at most 254 bytes and the terminator, so pszName needs room for 255 bytes.
    snprintf(pszName, 255, "%s", identity.strName.c_str());
    return true;
  }

 private:
  std::string m_strPath;
};

// The path is recorded before the lookup, so an attempt on a missing file shows in g_opens as
// well.
std::unique_ptr<CFoundFile> OpenStandIn(const char* pszPath) {
  g_opens.push_back(pszPath);
  // find() and not operator[], which would add an empty entry and so make the missing file
  // openable.
  if (g_identities.find(pszPath) == g_identities.end()) return nullptr;
  return std::make_unique<CStandInFile>(pszPath);
}

// GoogleTest builds a new fixture for each test, so m_ctrl starts without targets. The globals
// outlive the fixture and have to be cleared by hand.
class Qualification : public ::testing::Test {
 protected:
  void SetUp() override {
    g_identities.clear();
    g_opens.clear();
    g_reads.clear();
  }
  int Reads(const std::string& strPath) const {
    int n = 0;
    // The comparison yields 0 or 1, so the sum is the number of reads of exactly this path.
    for (const auto& s : g_reads) n += s == strPath;
    return n;
  }
  CFolderCheckCtrl m_ctrl{OpenStandIn};
};

// The two revisions differ only in the lowest bit, so a comparison that dropped low bits would
// confuse them.
const uint32_t kRev1 = 0x00010000;
const uint32_t kRev2 = 0x00010001;

TEST_F(Qualification, FittingNamesAreReadAndQualifyOthersAreNeverOpened) {
  ASSERT_TRUE(m_ctrl.AddTargetEntry("B.otf", "Font B", kRev1, 2001));
  const struct {
    const char* pszName;
    bool bRead;
    bool bQualifies;
  } cases[] = {
      {"B.otf", true, true},     {"B_1.otf", true, true},    {"B_12.otf", true, true},
      {"B1.otf", false, false},  {"B-old.otf", false, false}, {"xB.otf", false, false},
      {"B.OTF", false, false},   {"B_123.otf", false, false}, {"B.otf.bak", false, false},
  };
  for (const auto& c : cases) {
    const std::string strPath = std::string("C:\\fonts\\") + c.pszName;
    // Every file carries the right identity: only the name decides here.
    g_identities[strPath] = {true, "Font B", kRev1};
    const CTargetEntry* pEntry = m_ctrl.QualifyFile(strPath.c_str(), c.pszName);
    EXPECT_EQ(pEntry != nullptr, c.bQualifies) << c.pszName;
    if (pEntry) {
      // The result is the control's own entry, not a copy, so the pointers can be compared.
      EXPECT_EQ(pEntry, m_ctrl.GetTarget(0));
    }
    // A fitting name costs one read; the others must be refused before the file is touched.
    EXPECT_EQ(Reads(strPath), c.bRead ? 1 : 0) << c.pszName;
  }
  // A name that fits no entry is not even opened.
  for (const auto& s : g_opens) EXPECT_EQ(Reads(s), 1) << s;

}

// Each row but the first breaks one condition alone. "Font" and "Font Bx" rule out a comparison by
// prefix, "font B" one that ignores case, and the last row has the right name and revision but a
// read that fails.
TEST_F(Qualification, IdentityMustMatchRevisionAndFontName) {
  ASSERT_TRUE(m_ctrl.AddTargetEntry("B.otf", "Font B", kRev1, 2001));
  const struct {
    Identity identity;
    bool bQualifies;
  } cases[] = {
      {{true, "Font B", kRev1}, true},
      {{true, "Font B", kRev2}, false},   // another release, or already revised
      {{true, "Font Bx", kRev1}, false},
      {{true, "Font", kRev1}, false},
      {{true, "font B", kRev1}, false},
      {{false, "Font B", kRev1}, false},  // unreadable, TrueType, truncated
  };
  for (const auto& c : cases) {
    // The same path serves every row, which works only because qwKey stays 0. With a key, the
    // identity remembered from the first row would answer for the later ones.
    g_identities["C:\\B.otf"] = c.identity;
    EXPECT_EQ(m_ctrl.QualifyFile("C:\\B.otf", "B.otf") != nullptr, c.bQualifies)
        << c.identity.strName << " " << c.identity.dwRevision;
  }
}

TEST_F(Qualification, TwoEntriesOfOneBaseNameDifferentRevisions) {
  ASSERT_TRUE(m_ctrl.AddTargetEntry("B.otf", "Font B", kRev1, 2001));
  ASSERT_TRUE(m_ctrl.AddTargetEntry("B.otf", "Font B", kRev2, 2002));
  g_identities["C:\\B.otf"] = {true, "Font B", kRev2};
  const CTargetEntry* pEntry = m_ctrl.QualifyFile("C:\\B.otf", "B.otf");
  ASSERT_NE(pEntry, nullptr);
  EXPECT_EQ(pEntry->m_nResNum, 2002);
  EXPECT_EQ(Reads("C:\\B.otf"), 1);  // read once, compared with every fitting entry
  // The lookup needs no font name here: the revision alone tells the two entries apart.
  EXPECT_EQ(m_ctrl.FindTarget("C:\\B.otf", kRev2), pEntry);
  EXPECT_EQ(m_ctrl.FindTarget("D:\\other\\B_1.otf", kRev1)->m_nResNum, 2001);
}

// QualifyFile compares the font name and picks 2002. FindTarget has only the path and revision,
// which fit both entries, so it returns the one added first, 2001.
TEST_F(Qualification, TwoEntriesOfOneBaseNameSameRevisionLookupGivesTheFirst) {
  ASSERT_TRUE(m_ctrl.AddTargetEntry("B.otf", "Font B", kRev1, 2001));
  ASSERT_TRUE(m_ctrl.AddTargetEntry("B.otf", "Font B2", kRev1, 2002));
  g_identities["C:\\B.otf"] = {true, "Font B2", kRev1};
  const CTargetEntry* pEntry = m_ctrl.QualifyFile("C:\\B.otf", "B.otf");
  ASSERT_NE(pEntry, nullptr);
  EXPECT_EQ(pEntry->m_nResNum, 2002);
  EXPECT_EQ(m_ctrl.FindTarget("C:\\B.otf", kRev1)->m_nResNum, 2001);
}

TEST_F(Qualification, FirstMatchingEntryWinsAndLaterOnesAreNotRead) {
  // The entries differ only in their resource number, so the result shows that they are tried in
  // the order they were added.
  ASSERT_TRUE(m_ctrl.AddTargetEntry("B.otf", "Font B", kRev1, 2001));
  ASSERT_TRUE(m_ctrl.AddTargetEntry("B.otf", "Font B", kRev1, 2002));
  g_identities["C:\\B.otf"] = {true, "Font B", kRev1};
  EXPECT_EQ(m_ctrl.QualifyFile("C:\\B.otf", "B.otf")->m_nResNum, 2001);
  EXPECT_EQ(Reads("C:\\B.otf"), 1);
}

// An identity is remembered by file key, while the name is judged anew for each path. Key 3 is
// read once, through C.otf; B_3.otf then reuses "Font C", which does not match the B entry its
// name fits, and is refused without a read. A failed read is remembered too, as key 2 shows.
// Without a key nothing can be remembered, so both B_2.otf paths are read.
TEST_F(Qualification, IdentityIsReadOncePerFileAndJudgedPerPath) {
  ASSERT_TRUE(m_ctrl.AddTargetEntry("B.otf", "Font B", kRev1, 2001));
  ASSERT_TRUE(m_ctrl.AddTargetEntry("C.otf", "Font C", kRev1, 2002));
  g_identities["C:\\a\\B.otf"] = {true, "Font B", kRev1, 1};
  g_identities["C:\\link\\B.otf"] = {true, "Font B", kRev1, 1};      // the same file through a link
  g_identities["C:\\hard\\B_12.otf"] = {true, "Font B", kRev1, 1};   // a hard link of it
  g_identities["C:\\a\\B_1.otf"] = {false, "", 0, 2};                // no font
  g_identities["C:\\link\\B_1.otf"] = {false, "", 0, 2};
  g_identities["C:\\a\\B_2.otf"] = {true, "Font B", kRev1, 0};       // no key taken
  g_identities["C:\\link\\B_2.otf"] = {true, "Font B", kRev1, 0};
  g_identities["C:\\a\\C.otf"] = {true, "Font C", kRev1, 3};
  g_identities["C:\\hard\\B_3.otf"] = {true, "Font C", kRev1, 3};    // C.otf under a B name
  // The order of the rows matters: the first path with a given key is the one that is read.
  const struct {
    const char* pszPath;
    int nResNum;  // 0: not a candidate
    bool bRead;
  } cases[] = {
      {"C:\\a\\B.otf", 2001, true},     {"C:\\link\\B.otf", 2001, false}, {"C:\\hard\\B_12.otf", 2001, false},
      {"C:\\a\\B_1.otf", 0, true},      {"C:\\link\\B_1.otf", 0, false},  {"C:\\a\\B_2.otf", 2001, true},
      {"C:\\link\\B_2.otf", 2001, true}, {"C:\\a\\C.otf", 2002, true},     {"C:\\hard\\B_3.otf", 0, false},
  };
  for (const auto& c : cases) {
    // g_reads grows over all rows, so the difference gives the reads of this row alone.
    const size_t nReads = g_reads.size();
    // A plain byte search is enough, since these paths all have a backslash and no double-byte
    // characters.
    const char* pszName = strrchr(c.pszPath, '\\') + 1;
    const CTargetEntry* pEntry = m_ctrl.QualifyFile(c.pszPath, pszName);
    EXPECT_EQ(pEntry ? pEntry->m_nResNum : 0, c.nResNum) << c.pszPath;
    EXPECT_EQ(g_reads.size() - nReads, c.bRead ? 1u : 0u) << c.pszPath;
  }
}

TEST_F(Qualification, FontNameFillingAll32BytesIsStillTerminated) {
  char szField[32];
  memset(szField, 'N', sizeof szField);  // no zero byte in the header field
  // szField has no terminator, so AddTargetEntry must stop after 32 bytes by itself.
  ASSERT_TRUE(m_ctrl.AddTargetEntry("B.otf", szField, kRev1, 2001));
  const CTargetEntry* pTarget = m_ctrl.GetTarget(0);
  EXPECT_EQ(strlen(pTarget->m_szFontName), 32u);
  g_identities["C:\\B.otf"] = {true, std::string(32, 'N'), kRev1};
  EXPECT_NE(m_ctrl.QualifyFile("C:\\B.otf", "B.otf"), nullptr);
  // One byte longer than the field: the stored name must be compared to its end, not just over 32
  // bytes. The key is 0, so the changed identity is read afresh.
  g_identities["C:\\B.otf"] = {true, std::string(33, 'N'), kRev1};
  EXPECT_EQ(m_ctrl.QualifyFile("C:\\B.otf", "B.otf"), nullptr);
}

TEST_F(Qualification, TargetEntryFieldsAndRefusedNames) {
  ASSERT_TRUE(m_ctrl.AddTargetEntry("Quill-Regular.otf", "Quill Regular", kRev1, 2003));
  // The folder part is dropped: the entry is stored as "Quill-Bold".
  ASSERT_TRUE(m_ctrl.AddTargetEntry("fonts\\Quill-Bold.otf", "Quill Bold", kRev2, 2004));
  // A base of 256 bytes is refused and leaves no entry behind, so the count below stays at 2.
  EXPECT_FALSE(m_ctrl.AddTargetEntry((std::string(256, 'a') + ".otf").c_str(), "X", kRev1, 2005));
  ASSERT_EQ(m_ctrl.GetTargetCount(), 2);
  EXPECT_STREQ(m_ctrl.GetTarget(0)->m_szBaseName, "Quill-Regular");
  EXPECT_STREQ(m_ctrl.GetTarget(0)->m_szFontName, "Quill Regular");
  EXPECT_EQ(m_ctrl.GetTarget(0)->m_dwRevision, kRev1);
  EXPECT_EQ(m_ctrl.GetTarget(0)->m_nResNum, 2003);
  EXPECT_STREQ(m_ctrl.GetTarget(1)->m_szBaseName, "Quill-Bold");
  EXPECT_EQ(m_ctrl.GetTarget(2), nullptr);
  EXPECT_EQ(m_ctrl.GetTarget(-1), nullptr);
}

TEST_F(Qualification, LookupUsesNameTestAndRevisionWithoutOpening) {
  ASSERT_TRUE(m_ctrl.AddTargetEntry("B.otf", "Font B", kRev1, 2001));
  ASSERT_TRUE(m_ctrl.AddTargetEntry("C.otf", "Font C", kRev2, 2002));
  // SJIS_HYO stands in a literal of its own. Written in one literal, the hex escape would swallow
  // the "B" that follows it as a further digit. In that row a search for the last backslash byte
  // would stop inside the character, take "B.otf" for the name and wrongly find 2001.
  const struct {
    const char* pszPath;
    uint32_t dwRevision;
    int nResNum;  // 0: none
  } cases[] = {
      {"C:\\fonts\\B.otf", kRev1, 2001},
      {"C:\\fonts\\B_12.otf", kRev1, 2001},
      {"C:\\fonts\\B.otf", kRev2, 0},
      {"C:\\fonts\\C.otf", kRev2, 2002},
      {"C:\\fonts\\B.OTF", kRev1, 0},
      {"C:\\fonts\\B1.otf", kRev1, 0},
      {"C:\\B.otf\\x.otf", kRev1, 0},           // the folder is not the name
      {"C:\\" SJIS_HYO "\\B.otf", kRev1, 2001},
      {"C:\\fonts\\" SJIS_HYO "B.otf", kRev1, 0},  // its name is 表B.otf
  };
  for (const auto& c : cases) {
    const CTargetEntry* pEntry = m_ctrl.FindTarget(c.pszPath, c.dwRevision);
    EXPECT_EQ(pEntry ? pEntry->m_nResNum : 0, c.nResNum) << c.pszPath;
  }
  // Name and revision are enough for the lookup, so it also works for files that can no longer be
  // opened.
  EXPECT_TRUE(g_opens.empty());
}

TEST_F(Qualification, NoTargetsNoCandidatesNoReads) {
  // The file would be readable, so only the empty target list can be the reason that it is neither
  // qualified nor opened.
  g_identities["C:\\B.otf"] = {true, "Font B", kRev1};
  EXPECT_EQ(m_ctrl.QualifyFile("C:\\B.otf", "B.otf"), nullptr);
  EXPECT_EQ(m_ctrl.FindTarget("C:\\B.otf", kRev1), nullptr);
  EXPECT_TRUE(g_opens.empty());
  EXPECT_EQ(m_ctrl.GetCandidateCount(), 0);
  EXPECT_EQ(m_ctrl.GetCandidate(0), nullptr);
  EXPECT_EQ(m_ctrl.GetDownloadFileCount(), 0);
  EXPECT_EQ(m_ctrl.GetDownloadFile(0), nullptr);
}

}  // namespace
