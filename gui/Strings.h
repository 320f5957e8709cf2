// String-table texts and the %s / %d formatting of messages.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <string>

// Text of string nID in the thread's ANSI code page (Shift-JIS under 932).
// False (and an empty text) when the string does not exist.
bool LoadResString(UINT nID, std::string& strText);
std::string LoadResString(UINT nID);

// One argument of FormatString: a text or a number. It points at the text it
// was made from, so it lives only for the call it is written in.
class CFormatArg {
 public:
  CFormatArg(const char* psz) : m_psz(psz ? psz : "") {}
  CFormatArg(const std::string& str) : m_psz(str.c_str()) {}
  CFormatArg(int n) : m_bNumber(true), m_n(n) {}
  std::string ToString() const;

 private:
  const char* m_psz = "";
  bool m_bNumber = false;
  int m_n = 0;
};

// Fills %s and %d of pszFormat with args in order and turns %% into %.
// Only these are understood: any other % sequence is kept as it is, and a
// placeholder without an argument stays empty, so a format from a resource can
// never read past what was passed.
std::string FormatString(const char* pszFormat, std::initializer_list<CFormatArg> args);
inline std::string FormatString(const std::string& strFormat, std::initializer_list<CFormatArg> args) {
  return FormatString(strFormat.c_str(), args);
}

// A text argument of the callbacks: null is the empty text, a value below
// 0x10000 a string-table id (empty when it does not load), anything else a
// zero-terminated Shift-JIS string.
std::string TextFromArgument(const char* pszText);
