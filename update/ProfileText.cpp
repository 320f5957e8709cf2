// The update definition's INI text read in memory (see ProfileText.h for the
// rules). No Windows calls: bytes in, answers out.
#include "update/ProfileText.h"

#include <climits>
#include <cstring>

#include "paths/PathRules.h"

namespace {

// What the profile functions cut from the ends of lines, names and values.
bool IsBlank(unsigned char c) { return (c >= 0x09 && c <= 0x0D) || c == 0x1A || c == 0x20; }

// The length of the text up to its first zero byte at a character start:
// what the profile functions see of a name or a value.
size_t SeenLength(const char* p, size_t n) {
  size_t i = 0;
  while (i < n && p[i] != '\0') i += IsShiftJisLeadByte(static_cast<unsigned char>(p[i])) && i + 1 < n ? 2 : 1;
  return i < n ? i : n;
}

// A name as lookups compare it: ASCII letters in one case (trail bytes
// untouched), up to its first zero byte.
std::string FoldName(const char* p, size_t n) {
  n = SeenLength(p, n);
  std::string str(p, n);
  for (size_t i = 0; i < n;) {
    const unsigned char c = static_cast<unsigned char>(str[i]);
    if (IsShiftJisLeadByte(c) && i + 1 < n) {
      i += 2;
      continue;
    }
    if (c >= 'a' && c <= 'z') str[i] = static_cast<char>(c - 'a' + 'A');
    ++i;
  }
  return str;
}

// A name asked for, as lookups compare it: without blanks at its ends.
std::string FoldAskedName(const char* psz) {
  size_t n = std::strlen(psz);
  while (n > 0 && IsBlank(static_cast<unsigned char>(*psz))) {
    ++psz;
    --n;
  }
  while (n > 0 && IsBlank(static_cast<unsigned char>(psz[n - 1]))) --n;
  return FoldName(psz, n);
}

}  // namespace

void CProfileText::Clear() {
  m_strText.clear();
  m_arrSection.clear();
  m_mapFirstSection.clear();
}

void CProfileText::Load(const void* pText, size_t nSize) {
  Clear();
  const char* pBytes = static_cast<const char*>(pText);
  static const char kUtf8Mark[] = "\xEF\xBB\xBF";
  if (nSize >= 3 && std::memcmp(pBytes, kUtf8Mark, 3) == 0) {
    pBytes += 3;
    nSize -= 3;
  }
  m_strText.assign(pBytes, nSize);
  const char* const p = m_strText.data();
  const size_t n = m_strText.size();

  // Which bytes start a character: a lead byte takes the next byte with it,
  // whatever that byte is (a line feed too), unless the text ends there.
  std::vector<bool> abStart(n, false);
  for (size_t i = 0; i < n;) {
    abStart[i] = true;
    i += IsShiftJisLeadByte(static_cast<unsigned char>(p[i])) && i + 1 < n ? 2 : 1;
  }
  auto BlankAt = [&](size_t i) { return abStart[i] && IsBlank(static_cast<unsigned char>(p[i])); };

  size_t nCurrent = SIZE_MAX;  // no section yet: keys before the first one are never found
  size_t nLine = 0;
  while (nLine < n) {
    size_t nEnd = nLine;
    while (nEnd < n && !(abStart[nEnd] && (p[nEnd] == '\n' || p[nEnd] == '\r'))) ++nEnd;
    size_t a = nLine;
    size_t b = nEnd;
    nLine = nEnd < n ? nEnd + 1 : n;

    while (a < b && BlankAt(a)) ++a;
    while (b > a && BlankAt(b - 1)) --b;
    if (a >= b) continue;

    if (p[a] == '[') {
      size_t nClose = SIZE_MAX;
      for (size_t i = a; i < b; ++i) {
        if (abStart[i] && p[i] == ']') nClose = i;
      }
      if (nClose != SIZE_MAX) {
        m_arrSection.emplace_back();
        nCurrent = m_arrSection.size() - 1;
        size_t nName = a + 1;
        size_t nNameEnd = nClose;
        while (nName < nNameEnd && BlankAt(nName)) ++nName;
        while (nNameEnd > nName && BlankAt(nNameEnd - 1)) --nNameEnd;
        const std::string strName = FoldName(p + nName, nNameEnd - nName);
        if (!strName.empty()) m_mapFirstSection.emplace(strName, nCurrent);
        continue;
      }
    }
    if (nCurrent == SIZE_MAX) continue;

    CKey key = {a, b - a, 0, 0, false};
    for (size_t i = a; i < b; ++i) {
      if (abStart[i] && p[i] == '=') {
        size_t nNameEnd = i;
        while (nNameEnd > a && BlankAt(nNameEnd - 1)) --nNameEnd;
        key.m_cbName = nNameEnd - a;
        size_t nValue = i + 1;
        while (nValue < b && BlankAt(nValue)) ++nValue;
        key.m_nValue = nValue;
        key.m_cbValue = b - nValue;
        key.m_bValue = true;
        break;
      }
    }
    CSection& section = m_arrSection[nCurrent];
    const std::string strName = FoldName(p + key.m_nName, key.m_cbName);
    if (strName.empty()) continue;  // no lookup names it
    section.m_arrKey.push_back(key);
    section.m_mapFirstKey.emplace(strName, section.m_arrKey.size() - 1);
  }
}

const CProfileText::CKey* CProfileText::FindKey(const char* pszSection, const char* pszKey) const {
  const auto itSection = m_mapFirstSection.find(FoldAskedName(pszSection));
  if (itSection == m_mapFirstSection.end()) return nullptr;
  const CSection& section = m_arrSection[itSection->second];
  const auto itKey = section.m_mapFirstKey.find(FoldAskedName(pszKey));
  if (itKey == section.m_mapFirstKey.end()) return nullptr;
  return &section.m_arrKey[itKey->second];
}

size_t CProfileText::GetString(const char* pszSection, const char* pszKey, char* pszBuffer, size_t cbBuffer) const {
  if (cbBuffer == 0) return 0;
  pszBuffer[0] = '\0';
  const CKey* pKey = FindKey(pszSection, pszKey);
  if (pKey == nullptr || !pKey->m_bValue) return 0;
  const char* pValue = m_strText.data() + pKey->m_nValue;
  size_t cbValue = SeenLength(pValue, pKey->m_cbValue);
  // One pair of equal quotes around the value is taken off; the closing one
  // only when the value reaches it within the buffer.
  if (cbValue >= 2 && (pValue[0] == '"' || pValue[0] == '\'') && pValue[cbValue - 1] == pValue[0]) {
    ++pValue;
    --cbValue;
    if (cbValue <= cbBuffer - 1) --cbValue;
  }
  const size_t cbCopy = cbValue < cbBuffer - 1 ? cbValue : cbBuffer - 1;
  std::memcpy(pszBuffer, pValue, cbCopy);
  pszBuffer[cbCopy] = '\0';
  return cbCopy;
}

uint32_t CProfileText::GetInt(const char* pszSection, const char* pszKey, int nDefault) const {
  char szValue[30];
  if (GetString(pszSection, pszKey, szValue, sizeof(szValue)) == 0) return static_cast<uint32_t>(nDefault);
  const unsigned char* s = reinterpret_cast<const unsigned char*>(szValue);
  while (*s != '\0' && *s <= ' ') ++s;
  bool bMinus = false;
  if (*s == '+' || *s == '-') {
    bMinus = *s == '-';
    ++s;
  }
  uint32_t dwBase = 10;
  if (s[0] == '0' && (s[1] == 'x' || s[1] == 'o' || s[1] == 'b')) {
    dwBase = s[1] == 'x' ? 16 : s[1] == 'o' ? 8 : 2;
    s += 2;
  }
  uint32_t dwValue = 0;
  for (;; ++s) {
    uint32_t dwDigit;
    if (*s >= '0' && *s <= '9') dwDigit = *s - '0';
    else if (*s >= 'A' && *s <= 'Z') dwDigit = *s - 'A' + 10;
    else if (*s >= 'a' && *s <= 'z') dwDigit = *s - 'a' + 10;
    else break;
    if (dwDigit >= dwBase) break;
    dwValue = dwValue * dwBase + dwDigit;  // wraps, as the system's conversion does
  }
  return bMinus ? 0u - dwValue : dwValue;
}

std::vector<std::string> CProfileText::GetKeyNames(const char* pszSection) const {
  std::vector<std::string> arrName;
  const auto itSection = m_mapFirstSection.find(FoldAskedName(pszSection));
  if (itSection == m_mapFirstSection.end()) return arrName;
  const CSection& section = m_arrSection[itSection->second];
  for (size_t i = 0; i < section.m_arrKey.size(); ++i) {
    const CKey& key = section.m_arrKey[i];
    const char* pName = m_strText.data() + key.m_nName;
    const size_t cbName = SeenLength(pName, key.m_cbName);
    // Once each: the first key of a name is the one lookups see.
    if (section.m_mapFirstKey.at(FoldName(pName, cbName)) == i) arrName.emplace_back(pName, cbName);
  }
  return arrName;
}

bool ParseIndexedKey(const std::string& strKey, const char* pszPrefix, int* pnIndex) {
  const size_t cbPrefix = std::strlen(pszPrefix);
  if (strKey.size() <= cbPrefix) return false;
  for (size_t i = 0; i < cbPrefix; ++i) {
    unsigned char c = static_cast<unsigned char>(strKey[i]);
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
    if (c != static_cast<unsigned char>(pszPrefix[i])) return false;
  }
  if (strKey[cbPrefix] == '0') return false;
  long long nValue = 0;
  for (size_t i = cbPrefix; i < strKey.size(); ++i) {
    if (strKey[i] < '0' || strKey[i] > '9') return false;
    nValue = nValue * 10 + (strKey[i] - '0');
    if (nValue > INT_MAX) return false;
  }
  *pnIndex = static_cast<int>(nValue);
  return true;
}
