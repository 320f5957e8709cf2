// The single-instance rule: one named mutex per executable name.
#pragma once

#include <windows.h>

#include <string>

// Mutex name of an executable: its base name followed by ".EXE", whatever
// the case of the real extension.
std::string InstanceMutexName(const char* pszExeBaseName);

// True when a copy running under this name already holds the mutex.
bool IsInstanceRunning(const std::string& strName);

// Creates the mutex (not owned). Null when it could not be created, or when
// another copy created it in the meantime (*pbOtherCopy then true).
HANDLE CreateInstanceMutex(const std::string& strName, bool* pbOtherCopy);
