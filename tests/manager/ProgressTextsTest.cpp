// The progress texts are the system's own: their Shift-JIS bytes must decode
// to exactly these Japanese texts.
#include <gtest/gtest.h>

#include <string>

#include "revise/ProgressTexts.h"
#include "tests/support/CodePage.h"

namespace {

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
  for (const auto& t : aTexts) EXPECT_EQ(t.m_pszUtf8, testsupport::Cp932ToUtf8(t.m_pszSjis));
}

}  // namespace
