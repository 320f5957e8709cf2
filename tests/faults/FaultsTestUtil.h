// The work folder that run-faults.sh made for the fault tests, and the one
// thing the tests cannot do from inside Wine: put a Unix symbolic link where
// a file or folder was (Wine has no call that makes one). The script watches
// for a request file and answers it.
#pragma once

#include <windows.h>

#include <cstdlib>
#include <string>

namespace ftu {

// FAULTS_WORK (a Unix path) as Wine sees it through drive Z:; empty when the
// program was not started by run-faults.sh.
inline std::string WorkFolder() {
  const char* pszUnix = std::getenv("FAULTS_WORK");
  if (pszUnix == nullptr || *pszUnix != '/') return std::string();
  std::string str = std::string("Z:") + pszUnix;
  for (char& c : str) {
    if (c == '/') c = '\\';
  }
  return str;
}

// Asks run-faults.sh to act on folder strCase of the work folder and waits
// for its answer. strKind:
//   "filelink"   CASE\a\file becomes a link to ..\victim\file
//   "folderlink" CASE\a is moved to CASE\a.real and CASE\a becomes a link to victim
inline bool RequestLink(const std::string& strKind, const std::string& strCase) {
  const std::string strWork = WorkFolder();
  const std::string strRequest = strWork + "\\link.request";
  const std::string strDone = strWork + "\\link.done";
  const std::string strPart = strRequest + ".part";
  HANDLE h = ::CreateFileA(strPart.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const std::string strLine = strKind + " " + strCase + "\n";
  DWORD dwDone = 0;
  const bool bWritten = ::WriteFile(h, strLine.data(), static_cast<DWORD>(strLine.size()), &dwDone, nullptr) &&
                        dwDone == strLine.size();
  ::CloseHandle(h);
  // Whole or not at all: the script reads the request only once it has its name.
  if (!bWritten || !::MoveFileExA(strPart.c_str(), strRequest.c_str(), MOVEFILE_REPLACE_EXISTING)) return false;
  for (int i = 0; i < 400; ++i) {
    if (::GetFileAttributesA(strDone.c_str()) != INVALID_FILE_ATTRIBUTES) {
      ::DeleteFileA(strDone.c_str());
      return true;
    }
    ::Sleep(50);
  }
  return false;
}

}  // namespace ftu
