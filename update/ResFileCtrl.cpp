// The update definition: INIFILE 2000 written to a temporary .ini and read
// back with the private-profile functions, which only read files.
#include "update/ResFileCtrl.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "paths/Handle_win.h"
#include "paths/PathRules.h"
#include "paths/Resource_win.h"
#include "paths/TempName.h"

namespace {

const WORD kIniResNum = 2000;
const char kIniResType[] = "INIFILE";
const char kPatchResType[] = "FONT_PA";

const char kFontSection[] = "UPDATE_FONT";
const char kTitleSection[] = "UPDATE_STARTDLG_STRING";

std::unique_ptr<CResFileCtrl> g_pResFileCtrl;
HMODULE g_hResFileModule = NULL;

// Reads a string key with "" as default; 0 when missing or empty.
DWORD ReadString(const char* pszSection, const char* pszKey, char* pszBuf, DWORD dwSize,
                 const std::string& strPath) {
  pszBuf[0] = '\0';
  DWORD n = GetPrivateProfileStringA(pszSection, pszKey, "", pszBuf, dwSize, strPath.c_str());
  return pszBuf[0] == '\0' ? 0 : n;
}

void MakeKey(char (&szKey)[64], const char* pszPrefix, long long i) {
  snprintf(szKey, sizeof(szKey), "%s%lld", pszPrefix, i);
}

}  // namespace

int ConvertDecimal(const char* psz) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(psz);
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool bNegative = false;
  if (*p == '+' || *p == '-') {
    bNegative = *p == '-';
    ++p;
  }
  long long nValue = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    if (nValue <= static_cast<long long>(INT_MAX) + 1) nValue = nValue * 10 + (*p - '0');
  }
  if (bNegative) {
    nValue = -nValue;
    return nValue < INT_MIN ? INT_MIN : static_cast<int>(nValue);
  }
  return nValue > INT_MAX ? INT_MAX : static_cast<int>(nValue);
}

bool MakeOtfName(const char* pszPaFile, char (&szOtfName)[260]) {
  szOtfName[0] = '\0';
  // The definition is Shift-JIS whatever the system's code page: a trail
  // byte may be a backslash (0x5C), so the split walks characters.
  const char* pBase = SplitPathName(pszPaFile, IsShiftJisLeadByte);
  size_t nBase = static_cast<size_t>(ExtensionPart(pBase, IsShiftJisLeadByte) - pBase);
  if (nBase + 4 > 255) return false;
  snprintf(szOtfName, sizeof(szOtfName), "%.*s.otf", static_cast<int>(nBase), pBase);
  return true;
}

CResFileCtrl::CResFileCtrl(HMODULE hModule)
    : m_hModule(hModule != NULL ? hModule : GetModuleHandleA(NULL)),
      m_nDeclaredCount(0),
      m_nEntryCount(0) {}

CResFileCtrl::~CResFileCtrl() { DeleteIniFile(); }

int CResFileCtrl::GetDeclaredCount() const { return m_nDeclaredCount; }

int CResFileCtrl::GetEntryCount() const { return m_nEntryCount; }

const CFontEntry* CResFileCtrl::GetFontEntry(int i) const {
  if (i < 0 || i >= m_nEntryCount) return nullptr;
  return m_arrFontEntry[static_cast<size_t>(i)].get();
}

const std::vector<std::string>& CResFileCtrl::GetFontTitles() const { return m_arrFontTitle; }

void CResFileCtrl::DeleteIniFile() {
  if (!m_strIniPath.empty()) {
    DeleteFileA(m_strIniPath.c_str());
    m_strIniPath.clear();
  }
}

// Creates a new file under a fresh temporary name and writes the definition
// into it.
bool CResFileCtrl::WriteIniFile(const void* pData, DWORD dwSize) {
  char szPath[MAX_PATH];
  CHandle file;
  const bool bCreated = CreateUnderTempName(szPath, sizeof(szPath), ".ini", [&file](const char* pszName) {
    HANDLE hFile = CreateFileA(pszName, GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
    if (hFile == INVALID_HANDLE_VALUE) {
      DWORD dwError = GetLastError();
      return dwError == ERROR_FILE_EXISTS || dwError == ERROR_ALREADY_EXISTS ? TEMP_NAME_TAKEN : TEMP_CREATE_FAILED;
    }
    file = CHandle(hFile);
    return TEMP_CREATED;
  });
  if (!bCreated) return false;
  m_strIniPath = szPath;

  const BYTE* p = static_cast<const BYTE*>(pData);
  DWORD dwLeft = dwSize;
  bool bOk = true;
  while (bOk && dwLeft > 0) {
    DWORD dwWritten = 0;
    bOk = WriteFile(file.Get(), p, dwLeft, &dwWritten, NULL) && dwWritten > 0;
    p += dwWritten;
    dwLeft -= dwWritten;
  }
  if (!file.Close()) bOk = false;
  if (!bOk) {
    // A half-written definition must not be read, nor left behind.
    DeleteIniFile();
    return false;
  }
  return true;
}

bool CResFileCtrl::HasFontPatch(int nResNum) const {
  WORD wId = static_cast<WORD>(static_cast<unsigned int>(nResNum) & 0xFFFFu);
  const void* pData = nullptr;
  DWORD dwSize = 0;
  return FindResourceBytes(m_hModule, wId, kPatchResType, &pData, &dwSize) && dwSize != 0;
}

void CResFileCtrl::ReadUpdateFont() {
  DeleteIniFile();
  m_arrFontEntry.clear();
  m_nDeclaredCount = 0;
  m_nEntryCount = 0;

  const void* pData = nullptr;
  DWORD dwSize = 0;
  if (!FindResourceBytes(m_hModule, kIniResNum, kIniResType, &pData, &dwSize)) return;
  if (!WriteIniFile(pData, dwSize)) return;

  char szValue[255];
  if (ReadString(kFontSection, "MAXNUM", szValue, sizeof(szValue), m_strIniPath) == 0) return;
  m_nDeclaredCount = ConvertDecimal(szValue);
  if (m_nDeclaredCount <= 0) return;

  for (long long i = 1; i <= m_nDeclaredCount; ++i) {
    char szKey[64];
    MakeKey(szKey, "FONT_PAFILE", i);
    if (ReadString(kFontSection, szKey, szValue, sizeof(szValue), m_strIniPath) == 0) return;

    std::unique_ptr<CFontEntry> pEntry(new CFontEntry());
    if (!MakeOtfName(szValue, pEntry->m_szOtfName)) return;

    MakeKey(szKey, "FONT_RESNUM", i);
    int nResNum = static_cast<int>(GetPrivateProfileIntA(kFontSection, szKey, -1, m_strIniPath.c_str()));
    if (nResNum == 0) return;
    if (!HasFontPatch(nResNum)) return;

    pEntry->m_nResNum = nResNum;
    m_arrFontEntry.push_back(std::move(pEntry));
    ++m_nEntryCount;
  }
}

void CResFileCtrl::ReadFontTitles() {
  m_arrFontTitle.clear();
  // Without our own file the profile functions would look elsewhere
  // (a bare name is searched in the Windows folder).
  if (m_strIniPath.empty()) return;

  char szMainTitle[1024];
  if (ReadString(kTitleSection, "MAIN_TEXTTITLE", szMainTitle, sizeof(szMainTitle), m_strIniPath) == 0) return;
  char szValue[255];
  if (ReadString(kTitleSection, "MAXNUM", szValue, sizeof(szValue), m_strIniPath) == 0) return;
  int nCount = ConvertDecimal(szValue);

  for (long long j = 1; j <= nCount; ++j) {
    char szKey[64];
    MakeKey(szKey, "FONT_TEXTTITLE", j);
    if (ReadString(kTitleSection, szKey, szValue, sizeof(szValue), m_strIniPath) != 0) {
      m_arrFontTitle.push_back(szValue);
    }
  }
}

CResFileCtrl* GetResFileCtrl() {
  if (!g_pResFileCtrl) {
    g_pResFileCtrl.reset(new CResFileCtrl(g_hResFileModule));
    g_pResFileCtrl->ReadUpdateFont();
  }
  return g_pResFileCtrl.get();
}

void ReleaseResFileCtrl() { g_pResFileCtrl.reset(); }

void SetResFileModule(HMODULE hModule) { g_hResFileModule = hModule; }
