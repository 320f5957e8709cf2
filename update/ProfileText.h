// The update definition's INI text read in memory, with the answers the
// private-profile functions give for a file holding the same bytes
// (GetPrivateProfileStringA with "" as default, GetPrivateProfileIntA).
// Reading the program's own resource bytes means nobody can change what is
// read between the write of the temporary file and the reads, nor put
// another file under its name.
//
// The rules, as the profile functions have them (the differential test in
// tests/update holds them to the system's functions on a table of texts):
// - lines end at LF or CR; blanks (TAB, LF, VT, FF, CR, space and ^Z) are cut from
//   both ends of a line, and around the first '=' of a key line;
// - "[name]" starts a section: the name runs to the line's last ']', blanks
//   at its ends cut; a line with '[' but no ']' is a key line;
// - a key line's name is the part before its first '=', its value the part
//   after; a line without '=' is a key without a value, which reads as "";
// - names compare without regard to the case of ASCII letters (and without
//   blanks at the ends of the names asked for); only the
//   first section of a name is looked in, and in it the first key of the
//   name answers;
// - one pair of equal quotes (' or ") around a value is taken off, and a
//   value longer than the buffer arrives cut to the buffer less one byte;
// - text after a zero byte on a line is not seen;
// - the integer form is the string read into 30 characters, then blanks,
//   a sign, a base prefix (0x, 0o, 0b) and the digits, wrapping modulo 2^32.
// The text is Shift-JIS (code page 932) whatever the system's code page: a
// trail byte is never a delimiter. A UTF-8 byte-order mark is passed over;
// text after it is taken as Shift-JIS bytes all the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class CProfileText {
 public:
  CProfileText() = default;

  // Parses the text; work and memory grow with its size only.
  void Load(const void* pText, size_t nSize);
  void Clear();

  // GetPrivateProfileStringA (section, key, "", buffer, cbBuffer): the value
  // (quotes off, cut to cbBuffer - 1 bytes) and its length; "" and 0 when
  // the key is missing or has no value. cbBuffer 0 writes nothing.
  size_t GetString(const char* pszSection, const char* pszKey, char* pszBuffer, size_t cbBuffer) const;
  // GetPrivateProfileIntA (section, key, nDefault).
  uint32_t GetInt(const char* pszSection, const char* pszKey, int nDefault) const;

  // The names of the keys of the section that lookups see (its first
  // section of that name), each once, in the order of the text.
  std::vector<std::string> GetKeyNames(const char* pszSection) const;

 private:
  struct CKey {
    size_t m_nName;   // offset and length of the name in m_strText
    size_t m_cbName;
    size_t m_nValue;  // the value, when m_bValue
    size_t m_cbValue;
    bool m_bValue;
  };
  struct CSection {
    std::vector<CKey> m_arrKey;
    // Folded key name -> index of its first key.
    std::unordered_map<std::string, size_t> m_mapFirstKey;
  };

  const CKey* FindKey(const char* pszSection, const char* pszKey) const;

  std::string m_strText;
  std::vector<CSection> m_arrSection;
  // Folded section name -> index of its first section.
  std::unordered_map<std::string, size_t> m_mapFirstSection;
};

// Whether pszKey is pszPrefix followed by a decimal number as "%s%d" writes
// a positive one (no sign, no leading zero), the prefix's ASCII letters in
// any case; the number then goes to *pnIndex.
bool ParseIndexedKey(const std::string& strKey, const char* pszPrefix, int* pnIndex);
