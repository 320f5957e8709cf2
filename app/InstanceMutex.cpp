#include "app/InstanceMutex.h"

std::string InstanceMutexName(const char* pszExeBaseName) { return std::string(pszExeBaseName) + ".EXE"; }

bool IsInstanceRunning(const std::string& strName) {
  HANDLE hExisting = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, strName.c_str());
  if (hExisting == nullptr) return false;
  CloseHandle(hExisting);
  return true;
}

HANDLE CreateInstanceMutex(const std::string& strName, bool* pbOtherCopy) {
  HANDLE hMutex = CreateMutexA(nullptr, FALSE, strName.c_str());
  // Two copies started together both miss the mutex in IsInstanceRunning;
  // the later one learns it here.
  *pbOtherCopy = hMutex != nullptr && GetLastError() == ERROR_ALREADY_EXISTS;
  if (*pbOtherCopy) {
    CloseHandle(hMutex);
    return nullptr;
  }
  return hMutex;
}
