// A progress recorder and readable comparisons for the revision manager
// tests; files and folders come from tests/support.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "revise/OpenTypeManager.h"
#include "revise/ProgressTexts.h"
#include "tests/support/Files.h"
#include "tests/support/TempFolder.h"

// The manager's stages as the tests set them up: states no input reaches
// (a patch loaded by hand, a font laid by hand, a word sum that differs).
struct CManagerTestAccess {
  static CInstalledFont& Installed(COpenTypeManager& manager) { return manager.m_Installed; }
  static CRevisedFont& RevisedFont(COpenTypeManager& manager) { return manager.m_RevisedFont; }
  static void SetPatch(COpenTypeManager& manager, std::unique_ptr<CMakeSabunData> pPatch) {
    manager.m_pPatch = std::move(pPatch);
  }
  static void SetExpectedWordSum(COpenTypeManager& manager, uint32_t dwSum) { manager.m_dwExpectedWordSum = dwSum; }
};

namespace mtu {

namespace fs = std::filesystem;

// The shared helpers under the names these tests have always used.
inline void WriteBytes(const std::string& strPath, const std::vector<uint8_t>& ab) {
  testsupport::WriteFileBytes(strPath, ab);
}
inline std::vector<uint8_t> ReadBytes(const std::string& strPath) { return testsupport::ReadFileBytes(strPath); }
using testsupport::CTempDir;

// The manager's assembled font as one buffer.
inline std::vector<uint8_t> RevisedBytes(const COpenTypeManager& manager) {
  std::vector<uint8_t> ab(manager.RevisedFont().Length());
  manager.RevisedFont().Flatten(ab.data());
  return ab;
}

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
