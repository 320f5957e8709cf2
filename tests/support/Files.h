// Whole files read and written in one call, for the tests and for the
// programs that write their fixtures. Narrow paths go to the C library as
// they are: in the program's code page (Shift-JIS under Wine), never
// re-encoded.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace testsupport {

// The rest of an open file into *pab; closes it. False when pFile is null or
// a read fails.
inline bool ReadAndClose(FILE* pFile, std::vector<uint8_t>* pab) {
  pab->clear();
  if (pFile == nullptr) return false;
  uint8_t abChunk[65536];
  size_t n;
  while ((n = std::fread(abChunk, 1, sizeof abChunk, pFile)) > 0) pab->insert(pab->end(), abChunk, abChunk + n);
  const bool bOk = std::ferror(pFile) == 0;
  std::fclose(pFile);
  if (!bOk) pab->clear();
  return bOk;
}

// The whole file into *pab; false (and *pab empty) when it cannot be read.
inline bool ReadFileBytes(const std::string& strPath, std::vector<uint8_t>* pab) {
  return ReadAndClose(std::fopen(strPath.c_str(), "rb"), pab);
}

// The whole file; empty when it cannot be read.
inline std::vector<uint8_t> ReadFileBytes(const std::string& strPath) {
  std::vector<uint8_t> ab;
  ReadFileBytes(strPath, &ab);
  return ab;
}

// The same bytes in a string, for comparing with text and resources.
inline std::string ReadFileString(const std::string& strPath) {
  const std::vector<uint8_t> ab = ReadFileBytes(strPath);
  return std::string(ab.begin(), ab.end());
}

#ifdef _WIN32
// A path the code page cannot spell.
inline std::string ReadFileString(const std::wstring& strPath) {
  std::vector<uint8_t> ab;
  ReadAndClose(_wfopen(strPath.c_str(), L"rb"), &ab);
  return std::string(ab.begin(), ab.end());
}
#endif

// Creates or replaces the file with n bytes at p; false when it cannot be
// written whole.
inline bool WriteFileBytes(const std::string& strPath, const void* p, size_t n) {
  FILE* pFile = std::fopen(strPath.c_str(), "wb");
  if (pFile == nullptr) return false;
  const bool bWritten = n == 0 || std::fwrite(p, 1, n, pFile) == n;
  return std::fclose(pFile) == 0 && bWritten;
}

inline bool WriteFileBytes(const std::string& strPath, const std::vector<uint8_t>& ab) {
  return WriteFileBytes(strPath, ab.data(), ab.size());
}

inline bool WriteFileString(const std::string& strPath, const std::string& str) {
  return WriteFileBytes(strPath, str.data(), str.size());
}

}  // namespace testsupport
