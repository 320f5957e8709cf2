// The progress texts are the system's own: their Shift-JIS bytes must decode
// to exactly these Japanese texts.
#include <gtest/gtest.h>

#include <string>

#include "revise/ProgressTexts.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

namespace {

std::string ShiftJisToUtf8(const std::string& strSjis) {
#ifdef _WIN32
  int nWide = ::MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, strSjis.data(), static_cast<int>(strSjis.size()),
                                    nullptr, 0);
  if (nWide <= 0) return "(invalid)";
  std::wstring strWide(static_cast<size_t>(nWide), L'\0');
  ::MultiByteToWideChar(932, 0, strSjis.data(), static_cast<int>(strSjis.size()), &strWide[0], nWide);
  int nUtf8 = ::WideCharToMultiByte(CP_UTF8, 0, strWide.data(), nWide, nullptr, 0, nullptr, nullptr);
  std::string strUtf8(static_cast<size_t>(nUtf8), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, strWide.data(), nWide, &strUtf8[0], nUtf8, nullptr, nullptr);
  return strUtf8;
#else
  iconv_t cd = iconv_open("UTF-8", "CP932");
  if (cd == reinterpret_cast<iconv_t>(-1)) return "(no CP932)";
  std::string strIn = strSjis;
  std::string strOut(strIn.size() * 3 + 4, '\0');
  char* pIn = &strIn[0];
  char* pOut = &strOut[0];
  size_t nIn = strIn.size(), nOut = strOut.size();
  const size_t r = iconv(cd, &pIn, &nIn, &pOut, &nOut);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1)) return "(invalid)";
  strOut.resize(strOut.size() - nOut);
  return strOut;
#endif
}

TEST(ProgressTexts, AreTheShiftJisOfTheJapaneseTexts) {
  const struct {
    const char* m_pszSjis;
    const char* m_pszUtf8;
  } aTexts[] = {
      {kTextRevising, "%sの改訂をしています。"},
      {kTextOpening, "%sのファイルをオープンしています。"},
      {kTextReading, "%sのファイルを読み込んでいます。"},
      {kTextTagsRead, "タグデータを読み込みました。"},
      {kTextSerial, "%sのファイルにシリアルナンバーを書き込んでいます。"},
      {kTextChecksum, "%sのファイルにチェックサムを再計算しています。"},
      {kTextCreating, "%sのファイルを作成しています。"},
      {kTextCopying, "テンポラリフォルダからファイルをコピーしています。"},
  };
  for (const auto& t : aTexts) EXPECT_EQ(t.m_pszUtf8, ShiftJisToUtf8(t.m_pszSjis));
}

}  // namespace
