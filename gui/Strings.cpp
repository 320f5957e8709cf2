#include "gui/Strings.h"

#include <cstdint>
#include <vector>

bool LoadResString(UINT nID, std::string& strText) {
  strText.clear();
  // LoadStringA cannot report a string's length: grow until it fits.
  for (int nSize = 256; nSize <= 65536; nSize *= 4) {
    std::vector<char> buf(static_cast<size_t>(nSize));
    int n = LoadStringA(GetModuleHandleA(nullptr), nID, buf.data(), nSize);
    if (n <= 0) return false;
    if (n < nSize - 2) {
      strText.assign(buf.data(), static_cast<size_t>(n));
      return true;
    }
  }
  return false;
}

std::string LoadResString(UINT nID) {
  std::string str;
  LoadResString(nID, str);
  return str;
}

std::string CFormatArg::ToString() const { return m_bNumber ? std::to_string(m_n) : std::string(m_psz); }

std::string FormatString(const char* pszFormat, std::initializer_list<CFormatArg> args) {
  std::string strOut;
  auto itArg = args.begin();
  // '%' (0x25) is never a Shift-JIS trail byte, so a byte scan is safe here.
  for (const char* p = pszFormat; *p != '\0'; ++p) {
    if (*p != '%') {
      strOut += *p;
      continue;
    }
    char c = p[1];
    if (c == '%') {
      strOut += '%';
      ++p;
    } else if (c == 's' || c == 'd') {
      if (itArg != args.end()) strOut += (itArg++)->ToString();
      ++p;
    } else {
      strOut += '%';
    }
  }
  return strOut;
}

std::string TextFromArgument(const char* pszText) {
  if (pszText == nullptr) return std::string();
  uintptr_t nValue = reinterpret_cast<uintptr_t>(pszText);
  if (nValue < 0x10000) return LoadResString(static_cast<UINT>(nValue));
  return std::string(pszText);
}
