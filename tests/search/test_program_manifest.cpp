// The manifest built into the program: resource RT_MANIFEST 1 of the built
// plinth_202210.exe, found the way the loader finds it, against what the
// program needs from it: the systems it reports its true version on (7, 8.1,
// 10; none for 8), administrator rights, and DPI awareness as res/ declares it.
// The version tests use a copy (supported-os.manifest): its systems must be
// the program's.
//
// Usage: test_program_manifest PROGRAM_EXE SOURCE_MANIFEST SUPPORTED_OS_COPY
// (Unix paths are taken through Wine's own path conversion).
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <vector>

namespace {

std::wstring g_strExe, g_strSource, g_strCopy;

const char kWin7[] = "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}";
const char kWin8[] = "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}";
const char kWin81[] = "{1f676c76-80e1-4239-95bb-83d0f6d0da78}";
const char kWin10[] = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}";

std::wstring Widen(const char* psz) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, psz, -1, nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring str(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, psz, -1, &str[0], n);
  str.resize(static_cast<size_t>(n - 1));
  return str;
}

// A Unix path (from ctest) as a Windows path, through Wine's conversion.
std::wstring WindowsPath(const char* psz) {
  if (psz[0] != '/') return Widen(psz);
  typedef WCHAR*(CDECL * UNIX_TO_DOS)(const char*);
  const auto pfn = reinterpret_cast<UNIX_TO_DOS>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_dos_file_name")));
  if (pfn == nullptr) return Widen(psz);
  WCHAR* pw = pfn(psz);
  if (pw == nullptr) return Widen(psz);
  std::wstring str(pw);
  HeapFree(GetProcessHeap(), 0, pw);
  return str;
}

std::string Narrow(const std::wstring& str) {
  std::string out;
  for (wchar_t c : str) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

// The file's bytes; empty when it cannot be read (bounded: manifests are small).
std::string ReadFileBytes(const std::wstring& strPath) {
  HANDLE h = CreateFileW(strPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::string();
  std::string str;
  char buf[4096];
  DWORD n = 0;
  while (str.size() < (1u << 20) && ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) str.append(buf, n);
  CloseHandle(h);
  return str;
}

// The program loaded as data: resources only, no code run.
class ProgramManifest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(g_strExe.empty()) << "usage: test_program_manifest PROGRAM_EXE SOURCE_MANIFEST SUPPORTED_OS_COPY";
    m_hModule = LoadLibraryExW(g_strExe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(m_hModule, nullptr) << Narrow(g_strExe) << ": error " << GetLastError();
  }
  void TearDown() override {
    if (m_hModule != nullptr) FreeLibrary(m_hModule);
  }

  // RT_MANIFEST 1 in the language the loader asks for (neutral).
  std::string Manifest() const {
    HRSRC hRes = FindResourceExW(m_hModule, MAKEINTRESOURCEW(24), MAKEINTRESOURCEW(1),
                                 MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL));
    if (hRes == nullptr) return std::string();
    HGLOBAL hData = LoadResource(m_hModule, hRes);
    const DWORD n = SizeofResource(m_hModule, hRes);
    const char* p = hData != nullptr ? static_cast<const char*>(LockResource(hData)) : nullptr;
    return p != nullptr ? std::string(p, n) : std::string();
  }

  HMODULE m_hModule = nullptr;
};

// ---- a small reader for the manifest's XML ---------------------------------

// The text without comments: a commented-out entry must not count.
std::string WithoutComments(const std::string& str) {
  std::string out;
  size_t i = 0;
  while (i < str.size()) {
    const size_t j = str.find("<!--", i);
    if (j == std::string::npos) {
      out.append(str, i, std::string::npos);
      break;
    }
    out.append(str, i, j - i);
    const size_t k = str.find("-->", j + 4);
    if (k == std::string::npos) break;
    i = k + 3;
  }
  return out;
}

// Each element named NAME whose start tag carries ATTRIBUTE (e.g. an xmlns):
// its whole text from "<NAME" to its end (the tag itself when it ends "/>").
std::vector<std::string> Elements(const std::string& str, const std::string& strName,
                                  const std::string& strAttribute = "") {
  std::vector<std::string> found;
  size_t i = 0;
  while ((i = str.find("<" + strName, i)) != std::string::npos) {
    const size_t nAfter = i + 1 + strName.size();
    const size_t nTagEnd = str.find('>', nAfter);
    if (nTagEnd == std::string::npos) break;
    const char c = nAfter < str.size() ? str[nAfter] : '\0';
    if (c != ' ' && c != '>' && c != '/' && c != '\t' && c != '\r' && c != '\n') {
      i = nAfter;
      continue;
    }
    const std::string strTag = str.substr(i, nTagEnd + 1 - i);
    size_t nEnd = nTagEnd + 1;
    if (strTag[strTag.size() - 2] != '/') {
      const size_t nClose = str.find("</" + strName + ">", nTagEnd);
      if (nClose == std::string::npos) break;
      nEnd = nClose + strName.size() + 3;
    }
    if (strAttribute.empty() || strTag.find(strAttribute) != std::string::npos) found.push_back(str.substr(i, nEnd - i));
    i = nEnd;
  }
  return found;
}

// The single element (empty when there is none or more than one).
std::string Element(const std::string& str, const std::string& strName, const std::string& strAttribute = "") {
  const std::vector<std::string> found = Elements(str, strName, strAttribute);
  return found.size() == 1 ? found[0] : std::string();
}

// An attribute of an element's start tag, double-quoted.
std::string Attribute(const std::string& strElement, const std::string& strName) {
  const std::string strTag = strElement.substr(0, strElement.find('>'));
  const size_t i = strTag.find(" " + strName + "=\"");
  if (i == std::string::npos) return "<none>";
  const size_t nValue = i + strName.size() + 3;
  const size_t j = strTag.find('"', nValue);
  return j == std::string::npos ? "<none>" : strTag.substr(nValue, j - nValue);
}

// The text between an element's start and end tags.
std::string Content(const std::string& strElement) {
  const size_t i = strElement.find('>');
  const size_t j = strElement.rfind("</");
  return i == std::string::npos || j == std::string::npos || j < i ? std::string() : strElement.substr(i + 1, j - i - 1);
}

std::string Lower(std::string str) {
  for (char& c : str) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return str;
}

// The Ids of the supportedOS entries of the compatibility section.
std::set<std::string> SupportedSystems(const std::string& strManifest) {
  const std::string strText = WithoutComments(strManifest);
  const std::string strCompat =
      Element(strText, "compatibility", "xmlns=\"urn:schemas-microsoft-com:compatibility.v1\"");
  std::set<std::string> ids;
  for (const auto& strApp : Elements(strCompat, "application")) {
    for (const auto& strOs : Elements(strApp, "supportedOS")) ids.insert(Lower(Attribute(strOs, "Id")));
  }
  return ids;
}

// ---- the program's manifest --------------------------------------------------

// Callbacks of the system: CALLBACK (__stdcall in a 32-bit program), which a
// lambda's conversion to a function pointer does not give.
BOOL CALLBACK CollectName(HMODULE, LPCWSTR, LPWSTR pszName, LONG_PTR lParam) {
  reinterpret_cast<std::vector<ULONG_PTR>*>(lParam)->push_back(
      IS_INTRESOURCE(pszName) ? reinterpret_cast<ULONG_PTR>(pszName) : ~ULONG_PTR(0));
  return TRUE;
}

BOOL CALLBACK CollectLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD wLang, LONG_PTR lParam) {
  reinterpret_cast<std::vector<WORD>*>(lParam)->push_back(wLang);
  return TRUE;
}

TEST_F(ProgramManifest, IsResourceOneOnlyInTheNeutralLanguage) {
  std::vector<ULONG_PTR> names;
  EnumResourceNamesW(m_hModule, MAKEINTRESOURCEW(24), CollectName, reinterpret_cast<LONG_PTR>(&names));
  EXPECT_EQ(names, std::vector<ULONG_PTR>{1}) << "the loader reads RT_MANIFEST 1 of a program, nothing else";

  std::vector<WORD> langs;
  EnumResourceLanguagesW(m_hModule, MAKEINTRESOURCEW(24), MAKEINTRESOURCEW(1), CollectLanguage,
                         reinterpret_cast<LONG_PTR>(&langs));
  EXPECT_EQ(langs, std::vector<WORD>{MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL)});
  EXPECT_FALSE(Manifest().empty());
}

TEST_F(ProgramManifest, IsTheFileInRes) {
  const std::string strSource = ReadFileBytes(g_strSource);
  ASSERT_FALSE(strSource.empty()) << Narrow(g_strSource);
  EXPECT_TRUE(Manifest() == strSource) << "the program holds another manifest than res/ declares: rebuild it";
}

TEST_F(ProgramManifest, SupportsWindows7And81And10ButNot8) {
  const std::set<std::string> ids = SupportedSystems(Manifest());
  EXPECT_EQ(ids, (std::set<std::string>{kWin7, kWin81, kWin10}));
  EXPECT_EQ(ids.count(kWin8), 0u) << "with a Windows 8 entry Windows 8 would still report 6.2: unsupported anyway";
}

TEST_F(ProgramManifest, RequiresAdministratorRights) {
  const std::string strText = WithoutComments(Manifest());
  const std::string strTrust = Element(strText, "trustInfo", "xmlns=\"urn:schemas-microsoft-com:asm.v3\"");
  const std::string strLevel =
      Element(Element(Element(strTrust, "security"), "requestedPrivileges"), "requestedExecutionLevel");
  ASSERT_FALSE(strLevel.empty()) << "no trustInfo/security/requestedPrivileges/requestedExecutionLevel";
  EXPECT_EQ(Attribute(strLevel, "level"), "requireAdministrator");
  EXPECT_EQ(Attribute(strLevel, "uiAccess"), "false");
}

TEST_F(ProgramManifest, IsDpiAwareAsResDeclares) {
  const std::string strText = WithoutComments(Manifest());
  const std::string strApp = Element(strText, "application", "xmlns=\"urn:schemas-microsoft-com:asm.v3\"");
  const std::string strDpi = Element(Element(strApp, "windowsSettings"), "dpiAware",
                                     "xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\"");
  ASSERT_FALSE(strDpi.empty()) << "no application/windowsSettings/dpiAware (2005 settings)";
  EXPECT_EQ(Content(strDpi), "true");
  // Only the one setting: a dpiAwareness entry would take precedence on Windows 10.
  EXPECT_TRUE(Elements(strText, "dpiAwareness").empty());
}

// Read by the system's own parser: the activation context of the program's
// resource 1 exists and gives the same run level and DPI setting.
TEST_F(ProgramManifest, TheLoaderReadsTheSameRunLevelAndDpiSetting) {
  ACTCTXW ctx = {};
  ctx.cbSize = sizeof ctx;
  ctx.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
  ctx.lpSource = g_strExe.c_str();
  ctx.lpResourceName = MAKEINTRESOURCEW(1);
  HANDLE hCtx = CreateActCtxW(&ctx);
  ASSERT_NE(hCtx, INVALID_HANDLE_VALUE) << "the manifest does not parse: error " << GetLastError();

  ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION level = {};
  SIZE_T n = 0;
  EXPECT_TRUE(QueryActCtxW(0, hCtx, nullptr, RunlevelInformationInActivationContext, &level, sizeof level, &n));
  EXPECT_EQ(level.RunLevel, ACTCTX_RUN_LEVEL_REQUIRE_ADMIN);
  EXPECT_EQ(level.UiAccess, 0u);

  WCHAR szDpi[64] = {};
  n = 0;
  EXPECT_TRUE(QueryActCtxSettingsW(0, hCtx, nullptr, L"dpiAware", szDpi, 64, &n)) << "error " << GetLastError();
  EXPECT_EQ(std::wstring(szDpi), L"true");
  ReleaseActCtx(hCtx);
}

// The version tests run with a copy of the supported systems: the same ones.
TEST_F(ProgramManifest, CopyOfTheVersionTestsHasTheSameSystems) {
  const std::string strCopy = ReadFileBytes(g_strCopy);
  ASSERT_FALSE(strCopy.empty()) << Narrow(g_strCopy);
  EXPECT_EQ(SupportedSystems(strCopy), SupportedSystems(Manifest()));
}

// The reader itself, on the faults it must not let through.
TEST(ManifestReader, CommentedOutAndMisplacedEntriesDoNotCount) {
  const std::string strCompat = "<compatibility xmlns=\"urn:schemas-microsoft-com:compatibility.v1\"><application>";
  EXPECT_TRUE(SupportedSystems(strCompat + "<!-- <supportedOS Id=\"" + kWin7 + "\"/> --></application></compatibility>")
                  .empty());
  EXPECT_TRUE(SupportedSystems(std::string("<compatibility><application><supportedOS Id=\"") + kWin7 +
                               "\"/></application></compatibility>")
                  .empty());
  EXPECT_EQ(SupportedSystems(strCompat + "<supportedOS Id=\"{35138B9A-5D96-4FBD-8E2D-A2440225F93A}\"/>" +
                             "<supportedOSX Id=\"" + kWin8 + "\"/></application></compatibility>"),
            std::set<std::string>{kWin7});
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc >= 4) {
    g_strExe = WindowsPath(argv[1]);
    g_strSource = WindowsPath(argv[2]);
    g_strCopy = WindowsPath(argv[3]);
  }
  return RUN_ALL_TESTS();
}
