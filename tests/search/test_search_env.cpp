// Administrator check and file-system redirection guard under Wine.
#include <windows.h>

#include <gtest/gtest.h>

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

}  // namespace
