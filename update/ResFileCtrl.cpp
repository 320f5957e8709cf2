// The update definition: INIFILE 2000, written to a temporary .ini that is
// held from its creation to its deletion, and read from the resource's own
// bytes with the private-profile functions' rules (CProfileText): a file in
// the user's temporary folder is the user's to change, rename or swap, so
// the program never reads it back or opens or deletes it by name.
#include "update/ResFileCtrl.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <utility>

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
size_t ReadString(const CProfileText& text, const char* pszSection, const char* pszKey, char* pszBuf,
                  size_t cbSize) {
  const size_t n = text.GetString(pszSection, pszKey, pszBuf, cbSize);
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
  // The handle deletes the file as it closes (FILE_FLAG_DELETE_ON_CLOSE):
  // the file we made goes, never one that took its name.
  m_IniFile.Close();
  m_strIniPath.clear();
  m_Text.Clear();
}

// Creates a new file under a fresh temporary name and writes the definition
// into it. The handle stays open until DeleteIniFile: sharing reads only, so
// nobody changes, renames or deletes the file meanwhile; deleted on close,
// also when the program ends any other way.
bool CResFileCtrl::WriteIniFile(const void* pData, DWORD dwSize) {
  char szPath[MAX_PATH];
  CHandle file;
  const bool bCreated = CreateUnderTempName(szPath, sizeof(szPath), ".ini", [&file](const char* pszName) {
    HANDLE hFile = CreateFileA(pszName, GENERIC_WRITE | DELETE, FILE_SHARE_READ, NULL, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, NULL);
    if (hFile == INVALID_HANDLE_VALUE) {
      DWORD dwError = GetLastError();
      return dwError == ERROR_FILE_EXISTS || dwError == ERROR_ALREADY_EXISTS ? ETempAttempt::kNameTaken
                                                                              : ETempAttempt::kCreateFailed;
    }
    file = CHandle(hFile);
    return ETempAttempt::kCreated;
  });
  if (!bCreated) return false;

  const BYTE* p = static_cast<const BYTE*>(pData);
  DWORD dwLeft = dwSize;
  bool bOk = true;
  while (bOk && dwLeft > 0) {
    DWORD dwWritten = 0;
    bOk = WriteFile(file.Get(), p, dwLeft, &dwWritten, NULL) && dwWritten > 0;
    p += dwWritten;
    dwLeft -= dwWritten;
  }
  if (!bOk) return false;  // closing the handle deletes the half-written file
  m_IniFile = std::move(file);
  m_strIniPath = szPath;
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
  // What the file holds, read from our own copy of it.
  m_Text.Load(pData, dwSize);

  char szValue[255];
  if (ReadString(m_Text, kFontSection, "MAXNUM", szValue, sizeof(szValue)) == 0) return;
  m_nDeclaredCount = ConvertDecimal(szValue);
  if (m_nDeclaredCount <= 0) return;

  // Ends at the first missing key, so after at most as many rounds as the
  // section has keys, whatever the count says.
  for (long long i = 1; i <= m_nDeclaredCount; ++i) {
    char szKey[64];
    MakeKey(szKey, "FONT_PAFILE", i);
    if (ReadString(m_Text, kFontSection, szKey, szValue, sizeof(szValue)) == 0) return;

    std::unique_ptr<CFontEntry> pEntry(new CFontEntry());
    if (!MakeOtfName(szValue, pEntry->m_szOtfName)) return;

    MakeKey(szKey, "FONT_RESNUM", i);
    int nResNum = static_cast<int>(m_Text.GetInt(kFontSection, szKey, -1));
    if (nResNum == 0) return;
    if (!HasFontPatch(nResNum)) return;

    pEntry->m_nResNum = nResNum;
    m_arrFontEntry.push_back(std::move(pEntry));
    ++m_nEntryCount;
  }
}

void CResFileCtrl::ReadFontTitles() {
  m_arrFontTitle.clear();
  // No definition file, no titles (as when the file could not be made).
  if (m_strIniPath.empty()) return;

  char szMainTitle[1024];
  if (ReadString(m_Text, kTitleSection, "MAIN_TEXTTITLE", szMainTitle, sizeof(szMainTitle)) == 0) return;
  char szValue[255];
  if (ReadString(m_Text, kTitleSection, "MAXNUM", szValue, sizeof(szValue)) == 0) return;
  const int nCount = ConvertDecimal(szValue);

  // The titles 1 to nCount that are present, in the order of j: only the
  // numbers that the section's keys name are looked up, so the work follows
  // the section's size, not the count.
  std::vector<int> arrIndex;
  for (const std::string& strKey : m_Text.GetKeyNames(kTitleSection)) {
    int j = 0;
    if (ParseIndexedKey(strKey, "FONT_TEXTTITLE", &j) && j <= nCount) arrIndex.push_back(j);
  }
  std::sort(arrIndex.begin(), arrIndex.end());
  arrIndex.erase(std::unique(arrIndex.begin(), arrIndex.end()), arrIndex.end());
  for (int j : arrIndex) {
    char szKey[64];
    MakeKey(szKey, "FONT_TEXTTITLE", j);
    if (ReadString(m_Text, kTitleSection, szKey, szValue, sizeof(szValue)) != 0) {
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
