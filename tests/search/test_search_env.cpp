// Administrator check and file-system redirection guard under Wine.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "search/FsRedirectionGuard.h"
#include "search/SystemCheck.h"

namespace {

// ---- system code from a version query ------------------------------------

struct {
  std::vector<DWORD> sizes;
  bool bRestZeroed = true;
  DWORD dwFailSize = 0;  // the size whose query fails (0: none; ~0u: all)
  DWORD dwPlatform = 0, dwMajor = 0, dwMinor = 0;
} g_query;

int FakeQuery(void* pInfo) {
  auto* p = static_cast<OSVERSIONINFOA*>(pInfo);
  g_query.sizes.push_back(p->dwOSVersionInfoSize);
  const auto* pb = static_cast<const unsigned char*>(pInfo);
  for (DWORD i = sizeof(DWORD); i < p->dwOSVersionInfoSize; ++i) g_query.bRestZeroed &= pb[i] == 0;
  if (g_query.dwFailSize == ~0u || g_query.dwFailSize == p->dwOSVersionInfoSize) return 0;
  p->dwPlatformId = g_query.dwPlatform;
  p->dwMajorVersion = g_query.dwMajor;
  p->dwMinorVersion = g_query.dwMinor;
  return 1;
}

TEST(SystemCode, ExtendedStructureFirstThenBasicThenFailure) {
  const struct {
    DWORD dwFailSize;
    DWORD dwPlatform, dwMajor, dwMinor;
    int nCode;
    std::vector<DWORD> sizes;
  } cases[] = {
      {0, 2, 10, 0, 11, {156}},
      {156, 2, 6, 1, 8, {156, 148}},
      {156, 2, 6, 3, 10, {156, 148}},
      {~0u, 2, 6, 1, 1000, {156, 148}},
      {0, 1, 4, 10, 1001, {156}},
  };
  for (const auto& c : cases) {
    g_query = {};
    g_query.dwFailSize = c.dwFailSize;
    g_query.dwPlatform = c.dwPlatform;
    g_query.dwMajor = c.dwMajor;
    g_query.dwMinor = c.dwMinor;
    EXPECT_EQ(GetSystemCodeWith(FakeQuery), c.nCode);
    EXPECT_EQ(g_query.sizes, c.sizes);
    EXPECT_TRUE(g_query.bRestZeroed);
  }
}

TEST(SystemCode, RealQueryGivesACodeOfTheTable) {
  const int nCode = GetSystemCode();
  EXPECT_TRUE(nCode == 7 || nCode == 8 || nCode == 10 || nCode == 11 || nCode == 1001 ||
              nCode == 1002)
      << nCode;
}

// ---- administrator check ------------------------------------------------

HANDLE OpenProcessTokenFor(DWORD dwAccess) {
  HANDLE h = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), dwAccess, &h)) return nullptr;
  return h;
}

HANDLE ImpersonationCopy(HANDLE hToken) {
  HANDLE hCopy = nullptr;
  if (!DuplicateToken(hToken, SecurityImpersonation, &hCopy)) return nullptr;
  return hCopy;
}

bool ThreadHasToken() {
  HANDLE h = nullptr;
  if (OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &h)) {
    CloseHandle(h);
    return true;
  }
  return GetLastError() != ERROR_NO_TOKEN;
}

TEST(AdministratorCheck, PassesUnderWinesDefaultTokenAndLeavesNoImpersonation) {
  EXPECT_TRUE(IsAdministrator());
  EXPECT_FALSE(ThreadHasToken());
  EXPECT_TRUE(IsAdministrator());  // and again: nothing left over from the first
  EXPECT_FALSE(ThreadHasToken());
}

TEST(AdministratorCheck, TokenSeamGrantsTheProcessOwnContext) {
  HANDLE hProcess = OpenProcessTokenFor(TOKEN_DUPLICATE | TOKEN_QUERY);
  ASSERT_NE(hProcess, nullptr);
  HANDLE hImp = ImpersonationCopy(hProcess);
  ASSERT_NE(hImp, nullptr);
  EXPECT_TRUE(CheckAdministratorToken(hImp));
  CloseHandle(hImp);
  CloseHandle(hProcess);
}

TEST(AdministratorCheck, FailsWhereTheAccessCheckItselfFails) {
  // AccessCheck takes impersonation tokens only; a primary token or no token
  // is a failure of the check, never a pass.
  HANDLE hProcess = OpenProcessTokenFor(TOKEN_QUERY);
  ASSERT_NE(hProcess, nullptr);
  EXPECT_FALSE(CheckAdministratorToken(hProcess));
  CloseHandle(hProcess);
  EXPECT_FALSE(CheckAdministratorToken(nullptr));
}

TEST(AdministratorCheck, FailsForATokenWithoutTheAdministratorsGroup) {
  HANDLE hProcess = OpenProcessTokenFor(TOKEN_DUPLICATE | TOKEN_QUERY | TOKEN_ASSIGN_PRIMARY);
  ASSERT_NE(hProcess, nullptr);
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID pAdmins = nullptr;
  ASSERT_TRUE(AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS,
                                       0, 0, 0, 0, 0, 0, &pAdmins));
  // The Administrators group for deny only, as in a non-elevated token.
  SID_AND_ATTRIBUTES disable = {pAdmins, 0};
  HANDLE hRestricted = nullptr;
  const BOOL bMade = CreateRestrictedToken(hProcess, 0, 1, &disable, 0, nullptr, 0, nullptr, &hRestricted);
  const DWORD dwError = GetLastError();
  CloseHandle(hProcess);
  if (!bMade) {
    FreeSid(pAdmins);
    GTEST_SKIP() << "CreateRestrictedToken fails here (error " << dwError << ")";
  }
  HANDLE hImp = ImpersonationCopy(hRestricted);
  ASSERT_NE(hImp, nullptr);
  // The token really holds the group for deny only.
  char buffer[4096];
  DWORD n = 0;
  ASSERT_TRUE(GetTokenInformation(hImp, TokenGroups, buffer, sizeof buffer, &n));
  const auto* pGroups = reinterpret_cast<const TOKEN_GROUPS*>(buffer);
  DWORD dwAttributes = 0;
  for (DWORD i = 0; i < pGroups->GroupCount; ++i) {
    if (EqualSid(pGroups->Groups[i].Sid, pAdmins)) dwAttributes = pGroups->Groups[i].Attributes;
  }
  EXPECT_TRUE(dwAttributes & SE_GROUP_USE_FOR_DENY_ONLY) << dwAttributes;
  EXPECT_FALSE(CheckAdministratorToken(hImp));
  CloseHandle(hImp);
  CloseHandle(hRestricted);
  FreeSid(pAdmins);
}

// ---- redirection guard --------------------------------------------------

struct {
  int nDisable = 0;
  int nRevert = 0;
  void* pRevertedWith = nullptr;
  int bDisableResult = 1;
} g_fake;

void* const kSavedState = reinterpret_cast<void*>(0x5A5A);

int __stdcall FakeDisable(void** ppOld) {
  ++g_fake.nDisable;
  *ppOld = kSavedState;
  return g_fake.bDisableResult;
}
int __stdcall FakeRevert(void* pOld) {
  ++g_fake.nRevert;
  g_fake.pRevertedWith = pOld;
  return 1;
}

TEST(RedirectionGuard, BeginAndEndPairOnce) {
  const struct {
    CFsRedirectionGuard::DISABLE_PROC pfnDisable;
    CFsRedirectionGuard::REVERT_PROC pfnRevert;
    int bDisableResult;
    bool bActive;
    int nRevert;
  } cases[] = {
      {FakeDisable, FakeRevert, 1, true, 1},
      {FakeDisable, FakeRevert, 0, false, 0},  // the disable call failed
      {nullptr, FakeRevert, 1, false, 0},      // a system without WOW64
      {nullptr, nullptr, 1, false, 0},
      {FakeDisable, nullptr, 1, true, 0},      // nothing to revert with
  };
  for (const auto& c : cases) {
    g_fake = {};
    g_fake.bDisableResult = c.bDisableResult;
    {
      CFsRedirectionGuard guard(c.pfnDisable, c.pfnRevert);
      EXPECT_EQ(guard.IsActive(), c.bActive);
      EXPECT_EQ(g_fake.nDisable, c.pfnDisable ? 1 : 0);
      guard.End();
      guard.End();  // a second end does nothing
      EXPECT_EQ(g_fake.nRevert, c.nRevert);
    }  // nor does the destructor's
    EXPECT_EQ(g_fake.nRevert, c.nRevert);
    EXPECT_EQ(g_fake.nDisable, c.pfnDisable ? 1 : 0);  // begin ran once, end never disables
    if (c.nRevert) {
      EXPECT_EQ(g_fake.pRevertedWith, kSavedState);
    }
  }
}

TEST(RedirectionGuard, EndsWhenItGoesOutOfScope) {
  g_fake = {};
  { CFsRedirectionGuard guard(FakeDisable, FakeRevert); }
  EXPECT_EQ(g_fake.nRevert, 1);
}

// ---- the guard in the system's own redirection ------------------------------

// A file of one name in the 64-bit system folder and, with other bytes, in
// the 32-bit layer's; both removed again at the end.
class SystemFolderPair : public ::testing::Test {
 protected:
  void SetUp() override {
    char sz[MAX_PATH] = {};
    // The path the program itself asks for (the font cache's folder).
    ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, sz, CSIDL_SYSTEM, FALSE));
    m_strName = "plinth-guard-" + std::to_string(GetCurrentProcessId()) + ".dat";
    m_strSystemPath = std::string(sz) + "\\" + m_strName;
    ASSERT_GT(GetSystemWindowsDirectoryA(sz, MAX_PATH), 0u);
    const std::string strWindows = sz;
    // sysnative: the 64-bit system folder as a 32-bit process names it,
    // whatever its redirection; a 64-bit process has system32 itself.
    m_str64 = strWindows + (Is32BitProcess() ? "\\sysnative\\" : "\\system32\\") + m_strName;
    m_str32 = strWindows + "\\syswow64\\" + m_strName;
    ASSERT_TRUE(Write(m_str64, "64-bit system folder"));
    ASSERT_TRUE(Write(m_str32, "32-bit system folder"));
  }
  void TearDown() override {
    DeleteFileA(m_str64.c_str());
    DeleteFileA(m_str32.c_str());
  }

  static bool Is32BitProcess() { return sizeof(void*) == 4; }
  static bool IsWow64() {
    BOOL bWow64 = FALSE;
    return IsWow64Process(GetCurrentProcess(), &bWow64) && bWow64;
  }
  static bool Write(const std::string& strPath, const char* pszText) {
    HANDLE h = CreateFileA(strPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD n = 0;
    const bool bOk = WriteFile(h, pszText, static_cast<DWORD>(strlen(pszText)), &n, nullptr) && n == strlen(pszText);
    CloseHandle(h);
    return bOk;
  }
  // What opening the system folder's path reads ("" when it cannot be opened).
  std::string ReadSystemPath() const {
    HANDLE h = CreateFileA(m_strSystemPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "";
    char buf[64] = {};
    DWORD n = 0;
    ReadFile(h, buf, sizeof buf - 1, &n, nullptr);
    CloseHandle(h);
    return std::string(buf, n);
  }

  std::string m_strName, m_strSystemPath, m_str64, m_str32;
};

// The program is 32-bit: the tests run in a 64-bit prefix through its 32-bit
// layer, where the system folder's path leads to syswow64 unless the guard is
// active.
TEST_F(SystemFolderPair, GuardReachesThe64BitSystemFolder) {
  if (!Is32BitProcess()) {
    // A 64-bit process is never redirected; the guard changes nothing.
    EXPECT_EQ(ReadSystemPath(), "64-bit system folder");
    CFsRedirectionGuard guard;
    EXPECT_EQ(ReadSystemPath(), "64-bit system folder");
    return;
  }
  ASSERT_TRUE(IsWow64()) << "a 32-bit test process must run on a 64-bit system (a 64-bit Wine prefix)";
  EXPECT_EQ(ReadSystemPath(), "32-bit system folder");
  {
    CFsRedirectionGuard guard;
    EXPECT_TRUE(guard.IsActive());
    EXPECT_EQ(ReadSystemPath(), "64-bit system folder");
    // A file that exists only in the 64-bit folder is reached too.
    DeleteFileA(m_str32.c_str());
    EXPECT_EQ(ReadSystemPath(), "64-bit system folder");
    EXPECT_NE(GetFileAttributesA(m_strSystemPath.c_str()), INVALID_FILE_ATTRIBUTES);
    guard.End();
    EXPECT_FALSE(guard.IsActive());
    // After end the same path is redirected again, to a folder without it.
    EXPECT_EQ(ReadSystemPath(), "");
    EXPECT_EQ(GetFileAttributesA(m_strSystemPath.c_str()), INVALID_FILE_ATTRIBUTES);
  }
  ASSERT_TRUE(Write(m_str32, "32-bit system folder"));
  EXPECT_EQ(ReadSystemPath(), "32-bit system folder");
}

// An end without a begin that turned redirection off leaves the thread's
// redirection as it is, on or off.
TEST_F(SystemFolderPair, EndWithoutBeginChangesNothing) {
  if (!Is32BitProcess()) GTEST_SKIP() << "a 64-bit process has no redirection to change";
  ASSERT_TRUE(IsWow64()) << "a 32-bit test process must run on a 64-bit system (a 64-bit Wine prefix)";
  HMODULE hKernel = GetModuleHandleA("kernel32");
  auto pfnDisable = reinterpret_cast<CFsRedirectionGuard::DISABLE_PROC>(
      reinterpret_cast<void*>(GetProcAddress(hKernel, "Wow64DisableWow64FsRedirection")));
  auto pfnRevert = reinterpret_cast<CFsRedirectionGuard::REVERT_PROC>(
      reinterpret_cast<void*>(GetProcAddress(hKernel, "Wow64RevertWow64FsRedirection")));
  ASSERT_TRUE(pfnDisable && pfnRevert);

  g_fake = {};
  g_fake.bDisableResult = 0;  // begin fails: the guard stays inactive
  {
    CFsRedirectionGuard guard(FakeDisable, pfnRevert);
    EXPECT_FALSE(guard.IsActive());
    guard.End();
    EXPECT_EQ(ReadSystemPath(), "32-bit system folder");
  }
  EXPECT_EQ(ReadSystemPath(), "32-bit system folder");

  // Redirection turned off by someone else stays off through such an end.
  void* pOld = nullptr;
  ASSERT_TRUE(pfnDisable(&pOld));
  {
    CFsRedirectionGuard guard(FakeDisable, pfnRevert);
    guard.End();
    EXPECT_EQ(ReadSystemPath(), "64-bit system folder");
  }
  EXPECT_EQ(ReadSystemPath(), "64-bit system folder");
  ASSERT_TRUE(pfnRevert(pOld));
  EXPECT_EQ(ReadSystemPath(), "32-bit system folder");
}

}  // namespace
