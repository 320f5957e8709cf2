// Files, folders and a progress recorder for the revision manager tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "revise/OpenTypeManager.h"
#include "revise/ProgressTexts.h"

namespace mtu {

namespace fs = std::filesystem;

// Narrow paths go to the C library as they are: in the program's code page
// (Shift-JIS under Wine), never re-encoded.
inline void WriteBytes(const std::string& strPath, const std::vector<uint8_t>& ab) {
  FILE* pFile = std::fopen(strPath.c_str(), "wb");
  if (pFile == nullptr) return;
  if (!ab.empty()) std::fwrite(ab.data(), 1, ab.size(), pFile);
  std::fclose(pFile);
}

inline std::vector<uint8_t> ReadBytes(const std::string& strPath) {
  std::vector<uint8_t> ab;
  FILE* pFile = std::fopen(strPath.c_str(), "rb");
  if (pFile == nullptr) return ab;
  uint8_t abChunk[65536];
  size_t n;
  while ((n = std::fread(abChunk, 1, sizeof(abChunk), pFile)) > 0) ab.insert(ab.end(), abChunk, abChunk + n);
  std::fclose(pFile);
  return ab;
}

// A folder of its own for one test, removed afterwards.
class CTempDir {
 public:
  CTempDir() {
    std::random_device rd;
    m_path = fs::temp_directory_path() / ("plinth-manager-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(m_path);
  }
  ~CTempDir() {
    std::error_code ec;
    // Read-only files left by a test must not keep the folder.
    for (auto it = fs::recursive_directory_iterator(m_path, ec); it != fs::recursive_directory_iterator(); ++it) {
      fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, ec);
    }
    fs::remove_all(m_path, ec);
  }
  const fs::path& Path() const { return m_path; }
  std::string File(const std::string& strName) const { return (m_path / strName).string(); }
  std::vector<std::string> List() const {
    std::vector<std::string> a;
    for (const auto& e : fs::directory_iterator(m_path)) a.push_back(e.path().filename().string());
    return a;
  }

 private:
  fs::path m_path;
};

struct CReport {
  int m_nOverall;
  int m_nCurrent;
  std::string m_strText1;
  std::string m_strText2;
};

// Records every progress report; answers "cancel" at one current value and
// can act at any report (the hook runs before the answer).
struct CRecorder {
  std::vector<CReport> m_aReports;
  int m_nCancelAt = -1;
  std::function<void(int nCurrent)> m_fnHook;

  std::vector<int> Currents() const {
    std::vector<int> a;
    for (const auto& r : m_aReports) a.push_back(r.m_nCurrent);
    return a;
  }
  std::vector<int> Overalls() const {
    std::vector<int> a;
    for (const auto& r : m_aReports) a.push_back(r.m_nOverall);
    return a;
  }
};

inline int RecordProgress(int nOverall, int nCurrent, const char* pszText1, const char* pszText2, void* pWindow) {
  CRecorder* pRecorder = static_cast<CRecorder*>(pWindow);
  pRecorder->m_aReports.push_back({nOverall, nCurrent, pszText1 ? pszText1 : "", pszText2 ? pszText2 : ""});
  if (pRecorder->m_fnHook) pRecorder->m_fnHook(nCurrent);
  return nCurrent == pRecorder->m_nCancelAt ? 1 : 0;
}

// Where two byte strings first differ, for readable failures; "same" when equal.
inline std::string FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  if (i == a.size() && i == b.size()) return "same";
  char sz[128];
  std::snprintf(sz, sizeof(sz), "differ at %zu (sizes %zu, %zu): %02X vs %02X", i, a.size(), b.size(),
                i < a.size() ? a[i] : 0, i < b.size() ? b[i] : 0);
  return sz;
}

inline std::string Sprintf(const char* pszFormat, const std::string& strArg) {
  char sz[2048];
  std::snprintf(sz, sizeof(sz), pszFormat, strArg.c_str());
  return sz;
}

}  // namespace mtu
