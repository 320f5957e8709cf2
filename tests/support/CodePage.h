// Text between UTF-8 (the test sources) and code page 932 (Shift-JIS: the
// program's texts, resources and paths under a Japanese Windows), so that a
// test states its expected texts readably and still compares bytes. Strict:
// a byte sequence or character the other side cannot hold gives "(invalid)".
#pragma once

#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

namespace testsupport {

namespace codepage_detail {

#ifdef _WIN32
inline std::string Convert(UINT uFrom, UINT uTo, const std::string& str) {
  if (str.empty()) return str;
  const int nIn = static_cast<int>(str.size());
  const int nWide = ::MultiByteToWideChar(uFrom, MB_ERR_INVALID_CHARS, str.data(), nIn, nullptr, 0);
  if (nWide <= 0) return "(invalid)";
  std::wstring strWide(static_cast<size_t>(nWide), L'\0');
  ::MultiByteToWideChar(uFrom, 0, str.data(), nIn, &strWide[0], nWide);
  BOOL bDefault = FALSE;
  BOOL* pbDefault = uTo == CP_UTF8 ? nullptr : &bDefault;  // not allowed for UTF-8
  const int nOut = ::WideCharToMultiByte(uTo, 0, strWide.data(), nWide, nullptr, 0, nullptr, pbDefault);
  if (nOut <= 0 || bDefault) return "(invalid)";
  std::string strOut(static_cast<size_t>(nOut), '\0');
  ::WideCharToMultiByte(uTo, 0, strWide.data(), nWide, &strOut[0], nOut, nullptr, nullptr);
  return strOut;
}
#else
inline std::string Convert(const char* pszFrom, const char* pszTo, const std::string& str) {
  iconv_t cd = iconv_open(pszTo, pszFrom);
  if (cd == reinterpret_cast<iconv_t>(-1)) return "(no conversion)";
  std::string strIn = str;
  std::string strOut(strIn.size() * 3 + 4, '\0');
  char* pIn = &strIn[0];
  char* pOut = &strOut[0];
  size_t nIn = strIn.size(), nOut = strOut.size();
  const size_t r = iconv(cd, &pIn, &nIn, &pOut, &nOut);
  iconv_close(cd);
  if (r != 0) return "(invalid)";  // also a character converted inexactly
  strOut.resize(strOut.size() - nOut);
  return strOut;
}
#endif

}  // namespace codepage_detail

// UTF-8 text as code page 932 bytes.
inline std::string Utf8ToCp932(const std::string& strUtf8) {
#ifdef _WIN32
  return codepage_detail::Convert(CP_UTF8, 932, strUtf8);
#else
  return codepage_detail::Convert("UTF-8", "CP932", strUtf8);
#endif
}

// Code page 932 bytes as UTF-8 text.
inline std::string Cp932ToUtf8(const std::string& strCp932) {
#ifdef _WIN32
  return codepage_detail::Convert(932, CP_UTF8, strCp932);
#else
  return codepage_detail::Convert("CP932", "UTF-8", strCp932);
#endif
}

}  // namespace testsupport
