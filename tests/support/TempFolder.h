// Temporary folders for tests: a folder of the test's own, removed with all
// it holds afterwards; and the process's temporary folder (TMP and TEMP on
// Windows, TMPDIR elsewhere) pointed at a folder for a while, so that the
// temporary files of the code under test land where the test sees them.
#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdlib>
#endif

namespace testsupport {

namespace fs = std::filesystem;

// A new folder under the system's temporary folder, removed (read-only files
// too) when the object goes. It is made under the temporary folder of the
// moment: a CTempFolder made earlier takes it in.
class CTempDir {
 public:
  CTempDir() {
    std::random_device rd;
    m_path = fs::temp_directory_path() / ("plinth-test-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(m_path);
  }
  ~CTempDir() {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(m_path, ec); it != fs::recursive_directory_iterator(); ++it) {
      fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, ec);
    }
    fs::remove_all(m_path, ec);
  }
  CTempDir(const CTempDir&) = delete;
  CTempDir& operator=(const CTempDir&) = delete;

  const fs::path& Path() const { return m_path; }
  std::string File(const std::string& strName) const { return (m_path / strName).string(); }
  // The names in the folder (not below it), in no particular order.
  std::vector<std::string> List() const {
    std::vector<std::string> a;
    for (const auto& e : fs::directory_iterator(m_path)) a.push_back(e.path().filename().string());
    return a;
  }

 private:
  fs::path m_path;
};

// Points the temporary folder of the process at a folder (the string as
// given: Windows wants a trailing backslash) until the object goes, then
// gives the variables back their earlier values, or removes them where they
// were not set.
class CScopedTempVariable {
 public:
  CScopedTempVariable() = default;
  explicit CScopedTempVariable(const std::string& strFolder) { Point(strFolder); }
  ~CScopedTempVariable() {
    if (!m_bSaved) return;
    for (size_t i = 0; i < kCount; ++i) Set(kNames[i], m_abWasSet[i] ? m_astrOld[i].c_str() : nullptr);
  }
  CScopedTempVariable(const CScopedTempVariable&) = delete;
  CScopedTempVariable& operator=(const CScopedTempVariable&) = delete;

  // Another folder: the earliest values are still the ones given back.
  void Point(const std::string& strFolder) {
    if (!m_bSaved) {
      for (size_t i = 0; i < kCount; ++i) m_abWasSet[i] = Get(kNames[i], &m_astrOld[i]);
      m_bSaved = true;
    }
    for (size_t i = 0; i < kCount; ++i) Set(kNames[i], strFolder.c_str());
  }

 private:
#ifdef _WIN32
  static constexpr size_t kCount = 2;
  static constexpr const char* kNames[kCount] = {"TMP", "TEMP"};
  static bool Get(const char* pszName, std::string* pstr) {
    const DWORD n = ::GetEnvironmentVariableA(pszName, nullptr, 0);
    if (n == 0) return false;
    std::string str(n, '\0');
    const DWORD nGot = ::GetEnvironmentVariableA(pszName, &str[0], n);
    str.resize(nGot < n ? nGot : 0);
    *pstr = str;
    return true;
  }
  static void Set(const char* pszName, const char* pszValue) { ::SetEnvironmentVariableA(pszName, pszValue); }
#else
  static constexpr size_t kCount = 1;
  static constexpr const char* kNames[kCount] = {"TMPDIR"};
  static bool Get(const char* pszName, std::string* pstr) {
    const char* psz = std::getenv(pszName);
    if (psz == nullptr) return false;
    *pstr = psz;
    return true;
  }
  static void Set(const char* pszName, const char* pszValue) {
    if (pszValue != nullptr) {
      ::setenv(pszName, pszValue, 1);
    } else {
      ::unsetenv(pszName);
    }
  }
#endif

  bool m_bSaved = false;
  bool m_abWasSet[kCount] = {};
  std::string m_astrOld[kCount];
};

// A folder of the test's own with the temporary folder of the process
// pointed at it while the object lives.
class CTempFolder : public CTempDir {
 public:
#ifdef _WIN32
  CTempFolder() : m_variable(Path().string() + "\\") {}
#else
  CTempFolder() : m_variable(Path().string()) {}
#endif

  // Points the temporary folder elsewhere (a missing folder, a full one).
  void PointTmpAt(const std::string& strFolder) { m_variable.Point(strFolder); }

 private:
  CScopedTempVariable m_variable;
};

}  // namespace testsupport
