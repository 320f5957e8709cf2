// The in-memory reading of the update definition against the system's own
// private-profile functions: each text of the table is written to a file of
// its own, and every lookup is asked of both. Runs in the Japanese locale
// (code page 932), where the definition's Shift-JIS is the system's text.
#include "update/ProfileText.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/Files.h"
#include "tests/support/TempFolder.h"

namespace {

struct Lookup {
  const char* pszSection;
  const char* pszKey;
};

struct TextCase {
  const char* pszCase;
  std::string strText;
  std::vector<Lookup> arrLookup;  // besides the common ones below
};

std::string Repeat(char c, size_t n) { return std::string(n, c); }

// Asked of every text.
const Lookup kCommon[] = {{"S", "K"}, {"s", "k"}, {"S", "L"}, {"T", "K"}, {"UPDATE_FONT", "MAXNUM"}};

std::vector<TextCase> Cases() {
  const std::string strLong = Repeat('x', 300);
  return {
      {"plain", "[S]\r\nK=v\r\n", {}},
      {"blanks around the equals sign", "[S]\r\nK = v \r\n L\t=\tw\t\r\n", {}},
      {"blanks inside a name and a value", "[S]\r\nK K = a b \r\n", {{"S", "K K"}, {"S", "K  K"}}},
      {"comment lines", "[S]\r\n;K=c\r\nK=v\r\n; L=x\r\n", {{"S", ";K"}, {"S", "; L"}}},
      {"a semicolon in a value", "[S]\r\nK=v ; no comment\r\n", {}},
      {"duplicate keys: the first", "[S]\r\nK=1\r\nK=2\r\nk=3\r\n", {}},
      {"duplicate sections: only the first", "[S]\r\nK=1\r\n[T]\r\nK=t\r\n[s]\r\nK=2\r\nL=3\r\n", {}},
      {"case of names", "[update_font]\r\nmaxnum=9\r\n[s]\r\nk=v\r\n", {{"Update_Font", "MaxNum"}}},
      {"quotes",
       "[S]\r\nK=\"quoted\"\r\nL='single'\r\nA=\"open\r\nB=\"\"\r\nC=\"\r\nD='a\"\r\nE=\" a \"\r\nF=\"a\"b\"\r\n"
       "G=a\"b\"\r\nH=''\r\n",
       {{"S", "A"}, {"S", "B"}, {"S", "C"}, {"S", "D"}, {"S", "E"}, {"S", "F"}, {"S", "G"}, {"S", "H"}}},
      {"no final line end", "[S]\r\nK=v", {}},
      {"line feeds only", "[S]\nK=v\nL=w", {}},
      {"carriage return inside a line", "[S]\r\nK=a\rL=b\r\n", {}},
      {"blank lines and ^Z", "\r\n\r\n[S]\r\n\r\n\x1aK=1\x1a\r\n\r\n", {}},
      {"long value", "[S]\r\nK=" + strLong + "\r\nL=" + Repeat('y', 254) + "\r\n", {}},
      {"long quoted values",
       "[S]\r\nK=\"" + Repeat('a', 253) + "\"\r\nL=\"" + Repeat('b', 252) + "\"\r\nA=\"" + Repeat('c', 255) +
           "\"\r\nB=\"" + Repeat('d', 300) + "\"\r\n",
       {{"S", "A"}, {"S", "B"}}},
      {"Shift-JIS with trail byte 0x5C", "[S]\r\nK=\x95\x5C\x83\x5C\\\r\nL=\x81\x40\x81\x40\x81\x45\x83\x4E\r\n", {}},
      {"equals signs in a value", "[S]\r\nK=a=b==c\r\n", {}},
      {"Shift-JIS trail byte ']' after a section",
       "[S]\x81\x5D\r\nK=1\r\n[T\x83\x5D]\r\nK=2\r\n", {{"T\x83", "K"}}},
      {"Shift-JIS in names", "[S]\r\n\x83\x4C\x81\x5B=1\r\nK\x81\x40=2\r\n", {{"S", "\x83\x4C\x81\x5B"}}},
      {"ideographic spaces are not blanks", "[S]\r\nK=\x81\x40v\x81\x40\r\n", {}},
      {"half-width katakana", "[S]\r\nK=\xB1\xB2\xB3\r\n", {}},
      {"blanks in a section name", "[ S ]\r\nK=1\r\n[T]junk\r\nK=2\r\n", {{" S ", "K"}}},
      {"no closing bracket", "[S\r\nK=1\r\n[T]\r\n[U\r\nK=2\r\n", {{"S", "[S"}, {"T", "[U"}}},
      {"keys before any section", "K=0\r\n[S]\r\nL=1\r\n", {}},
      {"a key without a value first", "[S]\r\nK\r\nK=2\r\n", {}},
      {"empty value", "[S]\r\nK=\r\nL=   \r\n", {}},
      {"zero bytes", std::string("[S]\r\nK=a\0b\r\nL\0x=2\r\n", 19), {}},
      {"UTF-8 byte-order mark", "\xEF\xBB\xBF[S]\r\nK=v\r\n", {}},
      {"empty text", "", {}},
      {"an empty section name", "[]\r\nK=1\r\n", {{"", "K"}}},
      {"integers",
       "[S]\r\nK=2001abc\r\nL=  -3\r\nA=0x7D1\r\nB=0X10\r\nC=0o17\r\nD=0b101\r\nE=99999999999\r\nF=+5\r\nG=\" 42\"\r\n"
       "H=abc\r\nI=123456789012345678901234567890123\r\nJ=4294967295\r\nM=-2147483649\r\nN=\x82\x4F\r\n",
       {{"S", "A"},
        {"S", "B"},
        {"S", "C"},
        {"S", "D"},
        {"S", "E"},
        {"S", "F"},
        {"S", "G"},
        {"S", "H"},
        {"S", "I"},
        {"S", "J"},
        {"S", "M"},
        {"S", "N"}}},
  };
}

// The first bytes of a string as a readable escape for failure messages.
std::string Shown(const std::string& str) {
  std::string strOut;
  for (unsigned char c : str) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      strOut += static_cast<char>(c);
    } else {
      char sz[8];
      snprintf(sz, sizeof sz, "\\x%02X", c);
      strOut += sz;
    }
  }
  return strOut;
}

TEST(ProfileText, AnswersAsThePrivateProfileFunctions) {
  testsupport::CTempDir dir;
  const std::vector<TextCase> arrCase = Cases();
  for (size_t i = 0; i < arrCase.size(); ++i) {
    const TextCase& c = arrCase[i];
    // A name of its own for each text: the system may keep a file it read.
    const std::string strPath = dir.File("case" + std::to_string(i) + ".ini");
    ASSERT_TRUE(testsupport::WriteFileBytes(strPath, c.strText.data(), c.strText.size())) << c.pszCase;
    CProfileText text;
    text.Load(c.strText.data(), c.strText.size());

    std::vector<Lookup> arrLookup(std::begin(kCommon), std::end(kCommon));
    arrLookup.insert(arrLookup.end(), c.arrLookup.begin(), c.arrLookup.end());
    // Where a double-byte value is cut, the system's conversion leaves one
    // byte of the buffer unwritten before the zero: those cuts are held to
    // the rule (cut to the buffer less one byte) by the test below instead.
    const bool bDoubleByte =
        std::any_of(c.strText.begin(), c.strText.end(), [](char ch) { return static_cast<unsigned char>(ch) >= 0x80; });
    for (const Lookup& l : arrLookup) {
      for (DWORD cb : {255u, 6u, 1u}) {
        if (bDoubleByte && cb != 255u) continue;
        std::vector<char> abSystem(cb + 8, '*');
        std::vector<char> abOurs(cb + 8, '*');
        abSystem[cb] = abOurs[cb] = '\0';
        const DWORD nSystem = GetPrivateProfileStringA(l.pszSection, l.pszKey, "", abSystem.data(), cb, strPath.c_str());
        const size_t nOurs = text.GetString(l.pszSection, l.pszKey, abOurs.data(), cb);
        const std::string strSystem(abSystem.data());
        const std::string strOurs(abOurs.data());
        EXPECT_EQ(Shown(strSystem), Shown(strOurs))
            << c.pszCase << ": [" << Shown(l.pszSection) << "] " << Shown(l.pszKey) << ", " << cb << " bytes";
        EXPECT_EQ(nSystem, nOurs) << c.pszCase << ": " << Shown(l.pszKey) << ", " << cb << " bytes";
      }
      EXPECT_EQ(GetPrivateProfileIntA(l.pszSection, l.pszKey, -1, strPath.c_str()),
                text.GetInt(l.pszSection, l.pszKey, -1))
          << c.pszCase << ": [" << Shown(l.pszSection) << "] " << Shown(l.pszKey);
    }
  }
}

// Texts put together at random (a fixed seed) from the pieces the rules
// turn on: brackets, equals signs, blanks, line ends, quotes, semicolons,
// ^Z, zero bytes, and double-byte characters whose trail byte is ']' or
// '\\', asked for the same few names.
TEST(ProfileText, RandomTextsAnswerAsThePrivateProfileFunctions) {
  static const char* const kPieces[] = {"[", "]", "=", " ", "\t", "\r", "\n", "\r\n", ";", "\"", "'", "S", "s",
                                        "K", "k", "L", "x", "1", "\x1a", "\x81\x40", "\x83\x5D", "\x95\x5C",
                                        "[S]\r\n", "K=", "\nL="};
  const size_t kPieceCount = sizeof kPieces / sizeof kPieces[0];
  const Lookup kAsked[] = {{"S", "K"}, {"s", "L"}, {"S", "x"}, {"S", "1"}, {"S", "k"}};
  testsupport::CTempDir dir;
  uint32_t dwState = 12345;
  auto Next = [&dwState]() {
    dwState = dwState * 1103515245u + 12345u;
    return dwState >> 16;
  };
  auto Pick = [&Next](const std::vector<std::string>& arr) { return arr[Next() % arr.size()]; };
  const std::vector<std::string> kBlanks = {"", "", " ", "\t", "  ", "\x1a", "\x81\x40"};
  const std::vector<std::string> kNames = {"S", "s", "S", "K", "k", "K", "L", "L", "x", "1", "K K", "S\x83\x5D", "\"K\""};
  const std::vector<std::string> kEnds = {"\r\n", "\r\n", "\n", "\r", "\r\r\n", ""};
  int nFound = 0;  // lookups that found a value: the texts must reach the rules
  for (int nText = 0; nText < 1000; ++nText) {
    std::string strText = Next() % 10 < 7 ? "[S]\r\n" : "";
    const uint32_t nLines = 1 + Next() % 8;
    for (uint32_t nLine = 0; nLine < nLines; ++nLine) {
      const uint32_t nKind = Next() % 10;
      if (nKind < 3) {
        strText += Pick(kBlanks) + "[" + Pick(kBlanks) + Pick(kNames) + Pick(kBlanks) + "]";
        if (Next() % 4 == 0) strText += kPieces[Next() % kPieceCount];
      } else if (nKind < 9) {
        strText += Pick(kBlanks) + Pick(kNames) + Pick(kBlanks) + (Next() % 6 == 0 ? "" : "=") + Pick(kBlanks);
        const uint32_t nValue = 1 + Next() % 5;
        for (uint32_t i = 0; i < nValue; ++i) strText += kPieces[Next() % kPieceCount];
        strText += Pick(kBlanks);
      } else {
        const uint32_t nNoise = Next() % 6;
        for (uint32_t i = 0; i < nNoise; ++i) strText += kPieces[Next() % kPieceCount];
      }
      if (Next() % 40 == 0) strText += std::string(1, '\0');
      strText += Pick(kEnds);
    }
    const std::string strPath = dir.File("random" + std::to_string(nText) + ".ini");
    ASSERT_TRUE(testsupport::WriteFileBytes(strPath, strText.data(), strText.size()));
    CProfileText text;
    text.Load(strText.data(), strText.size());
    for (const Lookup& l : kAsked) {
      char szSystem[255];
      char szOurs[255];
      GetPrivateProfileStringA(l.pszSection, l.pszKey, "", szSystem, sizeof szSystem, strPath.c_str());
      if (text.GetString(l.pszSection, l.pszKey, szOurs, sizeof szOurs) != 0) ++nFound;
      ASSERT_EQ(Shown(szSystem), Shown(szOurs)) << "text " << Shown(strText) << ": [" << l.pszSection << "] " << l.pszKey;
      ASSERT_EQ(GetPrivateProfileIntA(l.pszSection, l.pszKey, -1, strPath.c_str()), text.GetInt(l.pszSection, l.pszKey, -1))
          << "text " << Shown(strText) << ": [" << l.pszSection << "] " << l.pszKey;
    }
  }
  EXPECT_GT(nFound, 300);
  std::printf("%d of %d lookups found a value\n", nFound, 1000 * 5);
}

// A value longer than the buffer arrives cut to the buffer less one byte,
// double-byte characters or not; quotes come off only when the closing one
// is within the buffer.
TEST(ProfileText, LongValuesAreCutToTheBufferLessOneByte) {
  const std::string strText = "[S]\r\nK=\x81\x40\x81\x40\x81\x45\x83\x4E\r\nL=\"\x83\x4E\x83\x4E\"\r\nM=abcdefgh\r\n";
  CProfileText text;
  text.Load(strText.data(), strText.size());
  const struct {
    const char* pszKey;
    size_t cb;
    const char* pszValue;
  } arrCase[] = {
      {"K", 9, "\x81\x40\x81\x40\x81\x45\x83\x4E"}, {"K", 6, "\x81\x40\x81\x40\x81"}, {"K", 2, "\x81"},
      {"K", 1, ""},         {"L", 7, "\x83\x4E\x83\x4E"},   {"L", 6, "\x83\x4E\x83\x4E"},
      {"L", 4, "\x83\x4E\x83"}, {"M", 4, "abc"},
  };
  for (const auto& c : arrCase) {
    char sz[16];
    memset(sz, '*', sizeof sz);
    EXPECT_EQ(text.GetString("S", c.pszKey, sz, c.cb), strlen(c.pszValue)) << c.pszKey << " " << c.cb;
    EXPECT_STREQ(sz, c.pszValue) << c.pszKey << " " << c.cb;
  }
  // A quoted value whose closing quote is the buffer's last byte: the value
  // fits and arrives whole (Wine's functions drop one more byte here).
  const std::string strQuoted = "[S]\r\nK=\"" + Repeat('e', 254) + "\"\r\n";
  text.Load(strQuoted.data(), strQuoted.size());
  char sz[255];
  EXPECT_EQ(text.GetString("S", "K", sz, sizeof sz), 254u);
  EXPECT_EQ(std::string(sz), Repeat('e', 254));
}

// The start dialog's titles: the numbers that the section's keys name, read
// in order, equal the lookups of 1 to the count one by one.
TEST(ProfileText, IndexedKeysGiveTheLoopsResults) {
  testsupport::CTempDir dir;
  const std::string strPath = dir.File("titles.ini");
  const std::string strText =
      "[UPDATE_STARTDLG_STRING]\r\n"
      "FONT_TEXTTITLE3=c\r\nfont_texttitle1=a\r\nFONT_TEXTTITLE03=zero\r\nFONT_TEXTTITLE2=\r\n"
      "FONT_TEXTTITLE7=g\r\nFONT_TEXTTITLE7=g2\r\nFONT_TEXTTITLE+4=plus\r\nFONT_TEXTTITLE 5=space\r\n"
      "FONT_TEXTTITLE6 =six\r\nFONT_TEXTTITLE-1=minus\r\nFONT_TEXTTITLE40=forty\r\nFONT_TEXTTITLE\x82\x54=wide\r\n"
      "FONT_TEXTTITLE0=nought\r\n";
  ASSERT_TRUE(testsupport::WriteFileBytes(strPath, strText.data(), strText.size()));
  CProfileText text;
  text.Load(strText.data(), strText.size());
  for (int nCount : {0, 1, 5, 7, 39, 40, 100}) {
    std::vector<std::string> arrSystem;
    for (int j = 1; j <= nCount; ++j) {
      char szKey[64];
      char szValue[255];
      snprintf(szKey, sizeof szKey, "%s%d", "FONT_TEXTTITLE", j);
      GetPrivateProfileStringA("UPDATE_STARTDLG_STRING", szKey, "", szValue, sizeof szValue, strPath.c_str());
      if (szValue[0] != '\0') arrSystem.push_back(szValue);
    }
    std::vector<int> arrIndex;
    for (const std::string& strKey : text.GetKeyNames("UPDATE_STARTDLG_STRING")) {
      int j = 0;
      if (ParseIndexedKey(strKey, "FONT_TEXTTITLE", &j) && j <= nCount) arrIndex.push_back(j);
    }
    std::sort(arrIndex.begin(), arrIndex.end());
    std::vector<std::string> arrOurs;
    for (int j : arrIndex) {
      char szKey[64];
      char szValue[255];
      snprintf(szKey, sizeof szKey, "%s%d", "FONT_TEXTTITLE", j);
      if (text.GetString("UPDATE_STARTDLG_STRING", szKey, szValue, sizeof szValue) != 0) arrOurs.push_back(szValue);
    }
    EXPECT_EQ(arrSystem, arrOurs) << nCount;
  }
}

TEST(ProfileText, ParseIndexedKeyTakesOnlyWhatPercentDWrites) {
  const struct {
    const char* pszKey;
    int nIndex;  // 0: refused
  } arrCase[] = {
      {"FONT_TEXTTITLE1", 1},          {"font_TextTitle12", 12},   {"FONT_TEXTTITLE2147483647", 2147483647},
      {"FONT_TEXTTITLE2147483648", 0}, {"FONT_TEXTTITLE01", 0},    {"FONT_TEXTTITLE0", 0},
      {"FONT_TEXTTITLE", 0},           {"FONT_TEXTTITLE+1", 0},    {"FONT_TEXTTITLE-1", 0},
      {"FONT_TEXTTITLE1x", 0},         {"FONT_TEXTTITL1", 0},      {"XFONT_TEXTTITLE1", 0},
      {"FONT_TEXTTITLE99999999999999999999", 0},
  };
  for (const auto& c : arrCase) {
    int n = 0;
    const bool bTaken = ParseIndexedKey(c.pszKey, "FONT_TEXTTITLE", &n);
    EXPECT_EQ(bTaken, c.nIndex != 0) << c.pszKey;
    if (bTaken) {
      EXPECT_EQ(n, c.nIndex) << c.pszKey;
    }
  }
}

}  // namespace
