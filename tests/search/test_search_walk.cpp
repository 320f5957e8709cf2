// The drive search on real folders. Run by run-walk-tests.sh inside a
// throw-away Wine prefix whose drives are this test's own folders; the
// expected drive list comes in PLINTH_EXPECT_DRIVES ("C:\|D:\|...") and no
// search runs unless the drives are exactly those.
//
// Found fonts are stand-ins: a small text file with the identity that the
// recording identity read hands back, so the walk is tested on its own.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "search/FolderCheckCtrl.h"
#include "search/SearchRules.h"
#include "tests/search/SearchTestFiles.h"

namespace {

const uint32_t kRev = 0x00010000;
const char kFontName[] = "Font B";

// ---- files and folders --------------------------------------------------

// The program's texts are code page 932; this file is UTF-8.
std::string Sjis(const char* pszUtf8) {
  wchar_t wsz[512];
  char sz[1024];
  const int nW = MultiByteToWideChar(CP_UTF8, 0, pszUtf8, -1, wsz, 512);
  const int n = nW ? WideCharToMultiByte(932, 0, wsz, -1, sz, sizeof sz, nullptr, nullptr) : 0;
  return n ? std::string(sz) : std::string("<conversion failed>");
}

std::string DriveText(const std::string& strRoot) {
  return strRoot + Sjis("ドライブを検索しました。");
}
std::string FolderText(const std::string& strFolder) {
  return strFolder + Sjis("を検索しています。");
}

void PutFile(const std::string& strPath, const std::string& strContent) {
  MakeDirs(strPath.substr(0, strPath.rfind('\\')));
  HANDLE h = CreateFileA(strPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << strPath;
  DWORD n = 0;
  WriteFile(h, strContent.data(), static_cast<DWORD>(strContent.size()), &n, nullptr);
  CloseHandle(h);
}

// A stand-in font whose identity read gives (name, revision).
void PutFont(const std::string& strPath, const char* pszName = kFontName, uint32_t dwRev = kRev) {
  char sz[300];
  snprintf(sz, sizeof sz, "IDENTITY\n%s\n%lu\n", pszName, static_cast<unsigned long>(dwRev));
  PutFile(strPath, sz);
}

void SetReadOnly(const std::string& strPath) {
  ASSERT_TRUE(SetFileAttributesA(strPath.c_str(), FILE_ATTRIBUTE_READONLY)) << strPath;
}

DWORD AttributesInListing(const std::string& strFolder, const std::string& strName) {
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((strFolder + strName).c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return INVALID_FILE_ATTRIBUTES;
  FindClose(h);
  return fd.dwFileAttributes;
}

// ---- identity read and search callback ----------------------------------

std::vector<std::string> g_opens;  // every found file opened, by path
std::vector<std::string> g_reads;  // every identity read, by the path it was opened under

// A found file opened as the program opens one: its key and its identity
// come through the one handle.
class CStandInFile : public CFoundFile {
 public:
  CStandInFile(HANDLE h, std::string strPath) : m_h(h), m_strPath(std::move(strPath)) {}
  ~CStandInFile() override { CloseHandle(m_h); }
  bool GetKey(CFileKey* pKey) override {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(m_h, &info)) return false;
    pKey->m_qwVolume = info.dwVolumeSerialNumber;
    pKey->m_qwIndex = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    return true;
  }
  bool ReadIdentity(uint32_t* pdwRevision, char* pszName) override {
    g_reads.push_back(m_strPath);
    char sz[300] = {};
    DWORD n = 0;
    if (!ReadFile(m_h, sz, sizeof sz - 1, &n, nullptr)) return false;
    char szName[256] = {};
    unsigned long ulRev = 0;
    if (sscanf(sz, "IDENTITY\n%255[^\n]\n%lu", szName, &ulRev) != 2) return false;
    snprintf(pszName, 255, "%s", szName);
    *pdwRevision = static_cast<uint32_t>(ulRev);
    return true;
  }

 private:
  HANDLE m_h;
  std::string m_strPath;
};

std::unique_ptr<CFoundFile> OpenStandIn(const char* pszPath) {
  g_opens.push_back(pszPath);
  HANDLE h = CreateFileA(pszPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  return std::make_unique<CStandInFile>(h, pszPath);
}

// Opened for its qualification (the name test let it through).
bool WasRead(const std::string& strPath) {
  return std::find(g_opens.begin(), g_opens.end(), strPath) != g_opens.end();
}

struct CSearchLog {
  std::vector<std::string> texts;
  // Asked after each text is recorded; true stops the search.
  bool (*pfnStop)(CSearchLog&) = nullptr;
  const CFolderCheckCtrl* pCtrl = nullptr;
  int nCandidatesAtStop = -1;
  unsigned nFoldersAtStop = 0;
  int nCallsAfterStop = 0;
  bool bStopped = false;
  void* pWindowSeen = nullptr;
};

int RecordingCallback(const char* pszText, void* pWindow) {
  auto* pLog = static_cast<CSearchLog*>(pWindow);
  pLog->pWindowSeen = pWindow;
  if (pLog->bStopped) ++pLog->nCallsAfterStop;
  pLog->texts.push_back(pszText);
  if (pLog->pfnStop && pLog->pfnStop(*pLog)) {
    pLog->bStopped = true;
    pLog->nCandidatesAtStop = pLog->pCtrl ? pLog->pCtrl->GetCandidateCount() : -1;
    pLog->nFoldersAtStop = GetSearchedFolderCount();
    return 1;
  }
  return 0;
}

bool IsDriveText(const std::string& strText) {
  const std::string strTail = Sjis("ドライブを検索しました。");
  return strText.size() > strTail.size() &&
         strText.compare(strText.size() - strTail.size(), strTail.size(), strTail) == 0;
}

std::vector<std::string> FolderTexts(const CSearchLog& log) {
  std::vector<std::string> texts;
  for (const auto& s : log.texts) {
    if (!IsDriveText(s)) texts.push_back(s);
  }
  return texts;
}

std::vector<std::string> Candidates(const CFolderCheckCtrl& ctrl, const std::string& strUnder = "") {
  std::vector<std::string> paths;
  for (int i = 0; i < ctrl.GetCandidateCount(); ++i) {
    const CFontRecord* p = ctrl.GetCandidate(i);
    if (strncmp(p->m_szPath, strUnder.c_str(), strUnder.size()) == 0) paths.push_back(p->m_szPath);
  }
  return paths;
}

std::vector<std::string> SplitDrives(const char* psz) {
  std::vector<std::string> roots;
  std::string s = psz ? psz : "";
  size_t i = 0;
  while (i <= s.size() && !s.empty()) {
    const size_t j = s.find('|', i);
    roots.push_back(s.substr(i, j == std::string::npos ? std::string::npos : j - i));
    if (j == std::string::npos) break;
    i = j + 1;
  }
  return roots;
}

// Guards every search: the drives must be exactly the test's own.
class SearchFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    g_opens.clear();
    g_reads.clear();
    m_roots = SplitDrives(getenv("PLINTH_EXPECT_DRIVES"));
    ASSERT_FALSE(m_roots.empty()) << "run through run-walk-tests.sh (PLINTH_EXPECT_DRIVES unset)";
    char sz[260] = {};
    const DWORD n = GetLogicalDriveStringsA(sizeof sz, sz);
    ASSERT_GT(n, 0u);
    std::vector<std::string> actual;
    for (const char* p = sz; *p; p += strlen(p) + 1) actual.push_back(p);
    ASSERT_EQ(actual, m_roots) << "the prefix's drives are not the test's own: no search";
    ASSERT_TRUE(m_ctrl.AddTargetEntry("B.otf", kFontName, kRev, 2001));
    m_log.pCtrl = &m_ctrl;
  }

  int RunSearch() { return m_ctrl.Search(RecordingCallback, &m_log); }

  std::vector<std::string> m_roots;
  CFolderCheckCtrl m_ctrl{OpenStandIn};
  CSearchLog m_log;
};

// =========================================================================
// Drives: C: is the only fixed drive; D: removable, E: network, F: CD.
// =========================================================================

class SearchOnlyC : public SearchFixture {
 protected:
  void TearDown() override {
    for (const char* psz : {"C:\\1\\", "C:\\plinth_only\\", "C:\\plinth_ro\\", "C:\\Quillon\\",
                            "C:\\users\\Public\\Quillon\\", "C:\\users\\Public\\Brindle\\",
                            "C:\\plinth_dl\\", "C:\\plinth_real\\", "C:\\plinth_jp\\", "D:\\x\\", "E:\\x\\",
                            "F:\\x\\"}) {
      RemoveTree(psz);
    }
    DeleteFileA("C:\\plinth_loop\\B.otf");
  }
};

TEST_F(SearchOnlyC, EveryRootGivesItsTextBeforeAnyFolderAndOnlyFixedDrivesAreWalked) {
  PutFont("C:\\plinth_only\\B.otf");
  PutFont("D:\\x\\B.otf");
  PutFont("E:\\x\\B.otf");
  PutFont("F:\\x\\B.otf");

  EXPECT_EQ(RunSearch(), 1);
  EXPECT_EQ(m_log.pWindowSeen, &m_log);
  ASSERT_GE(m_log.texts.size(), m_roots.size());
  for (size_t i = 0; i < m_roots.size(); ++i) EXPECT_EQ(m_log.texts[i], DriveText(m_roots[i]));
  for (size_t i = m_roots.size(); i < m_log.texts.size(); ++i) EXPECT_FALSE(IsDriveText(m_log.texts[i]));
  ASSERT_EQ(m_ctrl.GetFixedDriveCount(), 1);
  EXPECT_STREQ(m_ctrl.GetFixedDrive(0), "C:\\");
  EXPECT_EQ(Candidates(m_ctrl, "C:\\plinth_only\\"), std::vector<std::string>{"C:\\plinth_only\\B.otf"});
  for (const char* psz : {"D:", "E:", "F:"}) EXPECT_TRUE(Candidates(m_ctrl, psz).empty()) << psz;
  EXPECT_FALSE(WasRead("D:\\x\\B.otf"));
  const CFontRecord* pRecord = m_ctrl.GetCandidate(0);
  ASSERT_NE(pRecord, nullptr);
  EXPECT_EQ(pRecord->m_dwRevision, kRev);
}

TEST_F(SearchOnlyC, CancelAtTheFirstDriveTextWalksNothing) {
  PutFont("C:\\plinth_only\\B.otf");
  m_log.pfnStop = [](CSearchLog&) { return true; };
  const unsigned nBefore = GetSearchedFolderCount();
  EXPECT_EQ(RunSearch(), 0);
  EXPECT_EQ(m_log.texts, std::vector<std::string>{DriveText("C:\\")});
  EXPECT_EQ(GetSearchedFolderCount(), nBefore);
  EXPECT_EQ(m_ctrl.GetCandidateCount(), 0);
  EXPECT_TRUE(g_opens.empty());
}

TEST_F(SearchOnlyC, DepthSevenIsFoundDepthEightIsNot) {
  PutFont("C:\\1\\2\\3\\4\\5\\6\\7\\B.otf");
  PutFont("C:\\1\\2\\3\\4\\5\\6\\7\\8\\B_1.otf");
  EXPECT_EQ(RunSearch(), 1);
  EXPECT_EQ(Candidates(m_ctrl, "C:\\1\\"), std::vector<std::string>{"C:\\1\\2\\3\\4\\5\\6\\7\\B.otf"});
  EXPECT_FALSE(WasRead("C:\\1\\2\\3\\4\\5\\6\\7\\8\\B_1.otf"));
}

TEST_F(SearchOnlyC, ReadOnlyAndCapitalExtensionCopiesAreNotFound) {
  PutFont("C:\\plinth_ro\\B.otf");
  SetReadOnly("C:\\plinth_ro\\B.otf");
  PutFont("C:\\plinth_ro\\B.OTF");
  PutFont("C:\\plinth_ro\\B_1.otf");
  ASSERT_TRUE(AttributesInListing("C:\\plinth_ro\\", "B.otf") & FILE_ATTRIBUTE_READONLY)
      << "Wine does not report the read-only attribute here";
  EXPECT_EQ(RunSearch(), 1);
  EXPECT_EQ(Candidates(m_ctrl, "C:\\plinth_ro\\"), std::vector<std::string>{"C:\\plinth_ro\\B_1.otf"});
  EXPECT_FALSE(WasRead("C:\\plinth_ro\\B.otf"));
  EXPECT_FALSE(WasRead("C:\\plinth_ro\\B.OTF"));
}

TEST_F(SearchOnlyC, DownloadFilesAreCollectedOnlyInsideMarkerFolders) {
  const std::string n0 = GetDownloadName(0), n1 = GetDownloadName(1), n2 = GetDownloadName(2),
                    n3 = GetDownloadName(3);
  PutFile("C:\\Quillon\\Fonts\\Download\\add\\" + n0, "x");      // marker at 2
  PutFile("C:\\users\\Public\\Quillon\\Fonts\\Download\\add\\" + n0, "x");
  PutFile("C:\\users\\Public\\Quillon\\Fonts\\Download\\add\\" + n1, "x");
  SetReadOnly("C:\\users\\Public\\Quillon\\Fonts\\Download\\add\\" + n1);
  PutFile("C:\\users\\Public\\Quillon\\Fonts\\Download\\add\\" + n0 + ".bak", "x");
  PutFile("C:\\users\\Public\\Brindle\\Fonts\\Download\\add\\" + n2, "x");
  PutFile("C:\\plinth_dl\\" + n3, "x");                           // no marker
  EXPECT_EQ(RunSearch(), 1);
  std::vector<std::string> collected;
  for (int i = 0; i < m_ctrl.GetDownloadFileCount(); ++i) collected.push_back(m_ctrl.GetDownloadFile(i));
  std::sort(collected.begin(), collected.end());
  const std::vector<std::string> expected = {
      "C:\\users\\Public\\Brindle\\Fonts\\Download\\add\\" + n2,
      "C:\\users\\Public\\Quillon\\Fonts\\Download\\add\\" + n0,
  };
  EXPECT_EQ(collected, expected);
  EXPECT_EQ(m_ctrl.GetCandidateCount(), 0);
}

TEST_F(SearchOnlyC, CopyReachableThroughASymbolicLinkIsListedTwice) {
  // run-walk-tests.sh links C:\plinth_link\alias to C:\plinth_real.
  PutFont("C:\\plinth_real\\B.otf");
  ASSERT_NE(GetFileAttributesA("C:\\plinth_link\\alias\\B.otf"), INVALID_FILE_ATTRIBUTES)
      << "C:\\plinth_link\\alias does not lead to C:\\plinth_real";
  EXPECT_EQ(RunSearch(), 1);
  std::vector<std::string> found = Candidates(m_ctrl, "C:\\plinth_link\\");
  for (const auto& s : Candidates(m_ctrl, "C:\\plinth_real\\")) found.push_back(s);
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"C:\\plinth_link\\alias\\B.otf", "C:\\plinth_real\\B.otf"}));
}

TEST_F(SearchOnlyC, ALinkBackToAFolderAboveIsNotEntered) {
  // run-walk-tests.sh links C:\plinth_loop\up to C:\plinth_loop itself: a
  // loop leads to no folder the walk has not met already.
  PutFont("C:\\plinth_loop\\B.otf");
  EXPECT_EQ(RunSearch(), 1);
  EXPECT_EQ(Candidates(m_ctrl, "C:\\plinth_loop\\"), std::vector<std::string>{"C:\\plinth_loop\\B.otf"});
  EXPECT_FALSE(WasRead("C:\\plinth_loop\\up\\B.otf"));
}

TEST_F(SearchOnlyC, ShiftJisNamesWithABackslashTrailByte) {
  ASSERT_EQ(GetACP(), 932u) << "the tests need the Japanese code page";
  // "表" is 0x95 0x5C: its second byte is a backslash.
  const std::string strHyo = Sjis("表");
  ASSERT_EQ(strHyo, "\x95\x5C");
  const std::string strFont = "C:\\plinth_jp\\" + strHyo + "\\B.otf";
  PutFont(strFont);
  const std::string n0 = GetDownloadName(0);
  // Not the marker folder: "\Quillon\..." only appears from the trail byte on.
  PutFile("C:\\plinth_jp\\" + strHyo + "Quillon\\Fonts\\Download\\add\\" + n0, "x");
  PutFile("C:\\plinth_jp\\" + strHyo + "\\Quillon\\Fonts\\Download\\add\\" + n0, "x");

  EXPECT_EQ(RunSearch(), 1);
  EXPECT_EQ(Candidates(m_ctrl, "C:\\plinth_jp\\"), std::vector<std::string>{strFont});
  const CFontRecord* pRecord = m_ctrl.GetCandidateCount() ? m_ctrl.GetCandidate(0) : nullptr;
  ASSERT_NE(pRecord, nullptr);
  EXPECT_EQ(m_ctrl.FindTarget(pRecord->m_szPath, pRecord->m_dwRevision), m_ctrl.GetTarget(0));
  std::vector<std::string> collected;
  for (int i = 0; i < m_ctrl.GetDownloadFileCount(); ++i) collected.push_back(m_ctrl.GetDownloadFile(i));
  EXPECT_EQ(collected, std::vector<std::string>{"C:\\plinth_jp\\" + strHyo +
                                                "\\Quillon\\Fonts\\Download\\add\\" + n0});
}

// Long paths through the wide-character API, which takes them with \\?\.
std::wstring LongPath(const std::string& strPath) {
  return L"\\\\?\\" + std::wstring(strPath.begin(), strPath.end());
}

TEST_F(SearchOnlyC, PathsTooLongForTheirBuffersArePassedOver) {
  // C:\plinth_only\<200 bytes>\ fits in 260 bytes; one more 100-byte folder
  // below it does not, and must not be cut into another folder's name.
  const std::string strLong(200, 'L'), strMore(100, 'M');
  const std::string strFolder = "C:\\plinth_only\\" + strLong + "\\";
  PutFont(strFolder + "B.otf");
  ASSERT_TRUE(CreateDirectoryW(LongPath(strFolder + strMore).c_str(), nullptr));
  HANDLE h = CreateFileW(LongPath(strFolder + strMore + "\\B_1.otf").c_str(), GENERIC_WRITE, 0,
                         nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  const char szFont[] = "IDENTITY\nFont B\n65536\n";
  DWORD n = 0;
  WriteFile(h, szFont, sizeof szFont - 1, &n, nullptr);
  CloseHandle(h);
  const std::vector<std::string> names = ListFolder(strFolder);
  ASSERT_NE(std::find(names.begin(), names.end(), strMore), names.end()) << "long name not listed";

  EXPECT_EQ(RunSearch(), 1);
  EXPECT_EQ(Candidates(m_ctrl, "C:\\plinth_only\\"), std::vector<std::string>{strFolder + "B.otf"});
  for (const auto& s : g_opens) EXPECT_EQ(s.find(strMore.substr(0, 10)), std::string::npos) << s;
  DeleteFileW(LongPath(strFolder + strMore + "\\B_1.otf").c_str());
  RemoveDirectoryW(LongPath(strFolder + strMore).c_str());
}

// =========================================================================
// Drives: C: CD (not walked), D: fixed, E: removable, F: fixed.
// =========================================================================

class SearchDrives : public SearchFixture {
 protected:
  void TearDown() override {
    for (const char* pszRoot : {"D:\\", "E:\\", "F:\\"}) ClearDrive(pszRoot);
  }
  void MakeFolders(const std::string& strRoot, const char* pszPrefix, int n) {
    for (int i = 1; i <= n; ++i) {
      char sz[32];
      snprintf(sz, sizeof sz, "%s%02d", pszPrefix, i);
      MakeDirs(strRoot + sz);
    }
  }
};

// Must run first in its process: the folder counter is program-wide.
TEST_F(SearchDrives, FolderTextEveryTwentiethFolderCountingAcrossDrives) {
  ASSERT_EQ(GetSearchedFolderCount(), 0u) << "run this suite in a process of its own";
  MakeFolders("D:\\", "d", 15);
  MakeFolders("E:\\", "e", 10);  // removable: not walked, not counted
  MakeFolders("F:\\", "f", 30);
  const std::vector<std::string> f = ListFolder("F:\\", true);
  ASSERT_EQ(f.size(), 30u);

  EXPECT_EQ(RunSearch(), 1);
  EXPECT_EQ(GetSearchedFolderCount(), 45u);
  // Folders 20 and 40: the 5th and the 25th that F: lists.
  EXPECT_EQ(FolderTexts(m_log),
            (std::vector<std::string>{FolderText("F:\\" + f[4] + "\\"), FolderText("F:\\" + f[24] + "\\")}));
  ASSERT_EQ(m_ctrl.GetFixedDriveCount(), 2);
  EXPECT_STREQ(m_ctrl.GetFixedDrive(0), "D:\\");
  EXPECT_STREQ(m_ctrl.GetFixedDrive(1), "F:\\");
}

// True when path a comes before path b in a depth-first walk that follows the
// system's listing order in every folder.
bool WalksBefore(const std::string& a, const std::string& b) {
  size_t nCommon = 0;
  for (size_t i = 0; i < a.size() && i < b.size() && a[i] == b[i]; ++i) {
    if (a[i] == '\\') nCommon = i + 1;
  }
  const std::string strFolder = a.substr(0, nCommon);
  const std::string strA = a.substr(nCommon, a.find('\\', nCommon) - nCommon);
  const std::string strB = b.substr(nCommon, b.find('\\', nCommon) - nCommon);
  const std::vector<std::string> names = ListFolder(strFolder);
  return std::find(names.begin(), names.end(), strA) < std::find(names.begin(), names.end(), strB);
}

TEST_F(SearchDrives, CandidatesComeInDriveOrderThenWalkOrder) {
  const std::vector<std::string> d = {"D:\\B.otf", "D:\\x\\B_1.otf", "D:\\x\\y\\B_12.otf",
                                      "D:\\x\\B_12.otf", "D:\\z\\B.otf", "D:\\a\\b\\c\\B.otf"};
  const std::vector<std::string> f = {"F:\\B_1.otf", "F:\\q\\B.otf", "F:\\a\\B.otf"};
  for (const auto& s : d) PutFont(s);
  for (const auto& s : f) PutFont(s);
  PutFont("E:\\B.otf");
  PutFont("D:\\x\\B_2.otf", "Font B", kRev + 1);  // other revision: read, not taken

  EXPECT_EQ(RunSearch(), 1);
  const std::vector<std::string> found = Candidates(m_ctrl);
  ASSERT_EQ(found.size(), d.size() + f.size());
  for (size_t i = 0; i < d.size(); ++i) EXPECT_EQ(found[i].substr(0, 3), "D:\\") << found[i];
  for (size_t i = d.size(); i < found.size(); ++i) EXPECT_EQ(found[i].substr(0, 3), "F:\\") << found[i];
  for (size_t i = 1; i < found.size(); ++i) {
    if (found[i - 1][0] == found[i][0]) {
      EXPECT_TRUE(WalksBefore(found[i - 1], found[i])) << found[i - 1] << " / " << found[i];
    }
  }
  EXPECT_TRUE(WasRead("D:\\x\\B_2.otf"));
  EXPECT_FALSE(WasRead("E:\\B.otf"));
}

TEST_F(SearchDrives, CancelAfterTwoFindsKeepsBoth) {
  PutFont("D:\\a\\B.otf");
  PutFont("D:\\a\\B_1.otf");
  MakeFolders("F:\\", "f", 45);
  m_log.pfnStop = [](CSearchLog& log) { return log.pCtrl->GetCandidateCount() >= 2; };
  EXPECT_EQ(RunSearch(), 0);
  ASSERT_TRUE(m_log.bStopped);
  EXPECT_EQ(m_log.nCandidatesAtStop, 2);
  EXPECT_EQ(m_log.nCallsAfterStop, 0);
  EXPECT_EQ(GetSearchedFolderCount(), m_log.nFoldersAtStop);  // nothing entered after the stop
  EXPECT_EQ(GetSearchedFolderCount() % 20, 0u);
  std::vector<std::string> found = Candidates(m_ctrl);
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"D:\\a\\B.otf", "D:\\a\\B_1.otf"}));
}

TEST_F(SearchDrives, FolderAtDepthEightIsCountedButNotListed) {
  MakeDirs("D:\\1\\2\\3\\4\\5\\6\\7\\8\\9\\10");
  PutFont("D:\\1\\2\\3\\4\\5\\6\\7\\8\\B.otf");
  const unsigned nBefore = GetSearchedFolderCount();
  EXPECT_EQ(RunSearch(), 1);
  EXPECT_EQ(GetSearchedFolderCount() - nBefore, 8u);  // 1 to 8; 9 lies in an unlisted folder
  EXPECT_EQ(m_ctrl.GetCandidateCount(), 0);
  EXPECT_TRUE(g_opens.empty());
}

TEST_F(SearchDrives, SearchOnAnEmptyFixedDriveRunsToItsEnd) {
  EXPECT_EQ(RunSearch(), 1);
  EXPECT_EQ(m_ctrl.GetCandidateCount(), 0);
  EXPECT_EQ(m_ctrl.GetDownloadFileCount(), 0);
  EXPECT_EQ(m_log.texts.size(), m_roots.size());
}

// =========================================================================
// Links: C: CD (not walked), D: fixed, holding folders full of links to
// themselves and to each other (run-walk-tests.sh makes them).
// =========================================================================

class SearchLinks : public SearchFixture {};

// Each real folder is entered once directly and at most once more through a
// link, and each real file is read once, however many links lead to it: the
// work follows the real folders and files, not the paths to them.
TEST_F(SearchLinks, FoldersFullOfLinksAreWalkedOnceMoreAtMost) {
  const struct {
    const char* pszFont;  // the one font of the case (a real file)
    const char* pszShape;
    std::vector<std::string> listed;  // its candidate paths (walk order aside)
  } cases[] = {
      {"D:\\self4\\B.otf", "4 links to itself", {"D:\\self4\\B.otf"}},
      {"D:\\self5\\B.otf", "5 links to itself", {"D:\\self5\\B.otf"}},
      {"D:\\self20\\B.otf", "20 links to itself", {"D:\\self20\\B.otf"}},
      {"D:\\cross\\a\\B_1.otf", "a and b, 5 links each to the other",
       {"D:\\cross\\a\\B_1.otf", "D:\\cross\\b\\a1\\B_1.otf"}},
      {"D:\\two\\real\\B_12.otf", "reachable directly and through one link",
       {"D:\\two\\alias\\B_12.otf", "D:\\two\\real\\B_12.otf"}},
      // Links to each folder of a chain: the deepest one is entered once
      // directly and once under each link above it (the bound per folder is
      // the depth, not the number of links).
      {"D:\\chain\\1\\2\\3\\B.otf", "links to each folder of a chain 1\\2\\3",
       {"D:\\chain\\1\\2\\3\\B.otf", "D:\\chain\\l1\\2\\3\\B.otf", "D:\\chain\\l2\\3\\B.otf",
        "D:\\chain\\l3\\B.otf"}},
  };
  for (const auto& c : cases) PutFont(c.pszFont);
  // In whichever order a and b come, a is met once more through the first
  // of b's links that the system lists.
  const std::vector<std::string> toA = ListFolder("D:\\cross\\b\\", true);
  ASSERT_EQ(toA.size(), 5u);

  const unsigned nBefore = GetSearchedFolderCount();
  EXPECT_EQ(RunSearch(), 1);
  const unsigned nFolders = GetSearchedFolderCount() - nBefore;
  printf("links: %u folders entered, %d candidates, %zu identity reads, %zu opens\n", nFolders,
         m_ctrl.GetCandidateCount(), g_reads.size(), g_opens.size());
  // self4, self5, self20: 1 each; cross: itself, a, b, and each once more
  // through a link under the other; two: itself, real, alias; chain: itself,
  // 1, 2, 3 directly, then 3, 2 and 1 folders through l1, l2 and l3.
  EXPECT_EQ(nFolders, 3u + 5u + 3u + 10u);

  size_t nListed = 0;
  for (const auto& c : cases) {
    const std::string strCase = std::string(c.pszFont).substr(0, std::string(c.pszFont).find('\\', 3) + 1);
    std::vector<std::string> found = Candidates(m_ctrl, strCase);
    std::vector<std::string> expected = c.listed;
    if (strCase == "D:\\cross\\") expected[1] = "D:\\cross\\b\\" + toA[0] + "\\B_1.otf";
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    int nReads = 0;
    for (const auto& s : g_reads) nReads += s.compare(0, strCase.size(), strCase) == 0;
    printf("  %-10s %-46s %zu candidates, %d identity read\n", strCase.c_str(), c.pszShape, found.size(), nReads);
    EXPECT_EQ(found, expected) << c.pszShape;
    EXPECT_EQ(nReads, 1) << c.pszShape;  // one file, read once
    nListed += expected.size();
  }
  EXPECT_EQ(static_cast<size_t>(m_ctrl.GetCandidateCount()), nListed);
}

}  // namespace
