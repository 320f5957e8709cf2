// The one lookup of a module's resource bytes (the update definition's
// INIFILE, the FONT_PA patches).
#pragma once

#include <windows.h>

// The bytes of resource wId of type pszType in hModule, as FindResource,
// LoadResource, LockResource and SizeofResource give them. False when the
// resource is not there or cannot be loaded or locked; a resource of 0 bytes
// is found, with *pdwSize 0. The bytes live as long as the module is loaded.
bool FindResourceBytes(HMODULE hModule, WORD wId, const char* pszType, const void** ppData, DWORD* pdwSize);
