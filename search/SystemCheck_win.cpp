// System code and administrator check (Windows: version query, security).
#include <windows.h>

#include "paths/Handle_win.h"
#include "search/FolderCheckCtrl.h"
#include "search/SearchRules.h"
#include "search/SystemCheck.h"

// One buffer serves both queries: OSVERSIONINFOEXA begins with the fields of OSVERSIONINFOA, so
// the three numbers classified lie at the same place whichever query succeeded.
int GetSystemCodeWith(VERSION_QUERY pfnQuery) {
  OSVERSIONINFOEXA info;
  ZeroMemory(&info, sizeof info);
  info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXA);  // 156 bytes
  if (!pfnQuery(&info)) {
    // Cleared again so that nothing the failed query may have written is carried into the second
    // one.
    ZeroMemory(&info, sizeof info);
    info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);  // 148 bytes
    if (!pfnQuery(&info)) return SYSTEM_QUERY_FAILED;
  }
  return ClassifySystem(info.dwPlatformId, info.dwMajorVersion, info.dwMinorVersion);
}

namespace {
int QueryVersion(void* pVersionInfo) {
  // From Windows 8.1 on, GetVersionExA answers 6.2 unless the program's manifest declares the
  // newer system; ClassifySystem would turn that into SYSTEM_UNSUPPORTED.
  return GetVersionExA(static_cast<OSVERSIONINFOA*>(pVersionInfo));
}
}  // namespace

int GetSystemCode() { return GetSystemCodeWith(QueryVersion); }

namespace {

// No real object stands behind these bits. They only have to agree between the list entry, the
// generic mapping and the access asked for.
const DWORD kAccessRead = 1;
const DWORD kAccessWrite = 2;

// Frees what the check allocates, on every path.
struct CAccessCheckParts {
  PSID pAdminSid = nullptr;
  PACL pDacl = nullptr;
  PSECURITY_DESCRIPTOR pDescriptor = nullptr;
  // A SID from AllocateAndInitializeSid goes back through FreeSid, the other two through
  // LocalFree. The descriptor only points to the list and the SID, so all three have to live until
  // AccessCheck has returned.
  ~CAccessCheckParts() {
    if (pDacl) LocalFree(pDacl);
    if (pDescriptor) LocalFree(pDescriptor);
    if (pAdminSid) FreeSid(pAdminSid);
  }
};

}  // namespace

bool CheckAdministratorToken(void* hToken) {
  CAccessCheckParts parts;
  SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
  if (!AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &parts.pAdminSid)) {
    return false;
  }

  // The descriptor's own size: it holds pointers, so it is larger on 64 bits.
  parts.pDescriptor = LocalAlloc(LPTR, SECURITY_DESCRIPTOR_MIN_LENGTH);
  if (!parts.pDescriptor) return false;
  if (!InitializeSecurityDescriptor(parts.pDescriptor, SECURITY_DESCRIPTOR_REVISION)) return false;

  // ACCESS_ALLOWED_ACE already contains the first DWORD of the SID, hence the subtraction. With
  // two subauthorities the SID has 16 bytes: 8 + 12 + 16 - 4 = 32.
  const DWORD nAcl = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(parts.pAdminSid) -
                     sizeof(DWORD);
  parts.pDacl = static_cast<PACL>(LocalAlloc(LPTR, nAcl));
  if (!parts.pDacl) return false;
  if (!InitializeAcl(parts.pDacl, nAcl, ACL_REVISION2)) return false;
  if (!AddAccessAllowedAce(parts.pDacl, ACL_REVISION2, kAccessRead | kAccessWrite,
                           parts.pAdminSid)) {
    return false;
  }
  if (!SetSecurityDescriptorDacl(parts.pDescriptor, TRUE, parts.pDacl, FALSE)) return false;
  // AccessCheck refuses a descriptor without owner and group, so both are set although only the
  // list decides here.
  if (!SetSecurityDescriptorGroup(parts.pDescriptor, parts.pAdminSid, FALSE)) return false;
  if (!SetSecurityDescriptorOwner(parts.pDescriptor, parts.pAdminSid, FALSE)) return false;
  if (!IsValidSecurityDescriptor(parts.pDescriptor)) return false;

  GENERIC_MAPPING mapping;
  mapping.GenericRead = kAccessRead;
  mapping.GenericWrite = kAccessWrite;
  mapping.GenericExecute = 0;
  mapping.GenericAll = kAccessRead | kAccessWrite;

  PRIVILEGE_SET privileges;  // 20 bytes: room for one privilege
  DWORD nPrivileges = sizeof privileges;
  DWORD dwGranted = 0;
  BOOL bStatus = FALSE;
  // The return value says whether the check ran, bStatus whether access was granted. Under UAC an
  // unelevated administrator's token holds the group for denying only, so the answer is then
  // false.
  if (!AccessCheck(parts.pDescriptor, static_cast<HANDLE>(hToken), kAccessRead, &mapping,
                   &privileges, &nPrivileges, &dwGranted, &bStatus)) {
    return false;
  }
  return bStatus != FALSE;
}

bool IsAdministrator() {
  // AccessCheck needs an impersonation token: impersonate our own context.
  const bool bImpersonating = ImpersonateSelf(SecurityImpersonation) != FALSE;

  // Opened with the access of the thread's own (impersonated) context.
  HANDLE hToken = nullptr;
  bool bOpen = OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, FALSE, &hToken) != FALSE;
  // Only a thread without a token of its own falls back to the process token; any other error
  // makes the answer false.
  if (!bOpen && GetLastError() == ERROR_NO_TOKEN) {
    bOpen = OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &hToken) != FALSE;
  }

  CHandle token(bOpen ? hToken : nullptr);
  const bool bAdmin = bOpen && CheckAdministratorToken(token.Get());

  token.Close();  // before the thread reverts
  // Never leave the thread impersonating, whatever failed.
  if (bImpersonating) RevertToSelf();
  return bAdmin;
}
