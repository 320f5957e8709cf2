// Environment checks (Windows): the system code and the administrator check,
// and for tests the version query with the query function handed in and the
// step of the administrator check that works on a given token (so that any
// token can be checked).
#pragma once

// The system code of the running Windows version: one of the SYSTEM_* codes
// of search/SearchRules.h (7, 8, 10, 11, 1000, 1001, 1002).
int GetSystemCode();
// True when the user's token grants access through the built-in
// Administrators group (the access-check method).
bool IsAdministrator();

// A version query in the shape of GetVersionExA: fills the structure whose
// size field is set (an OSVERSIONINFOA or OSVERSIONINFOEXA); non-zero on success.
typedef int (*VERSION_QUERY)(void* pVersionInfo);

// The system code from pfnQuery: the extended structure (156 bytes) first,
// then the basic one (148 bytes); SYSTEM_QUERY_FAILED when both fail.
int GetSystemCodeWith(VERSION_QUERY pfnQuery);

// Runs the access check of a descriptor that grants read access to the
// built-in Administrators group only, against hToken (an impersonation token,
// as a HANDLE). True when access is granted; false on any failure.
bool CheckAdministratorToken(void* hToken);
