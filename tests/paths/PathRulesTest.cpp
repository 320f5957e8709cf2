// The byte rules for paths and reparse points. In the Windows tree the test
// runs twice: in the Japanese locale (code page 932) and in one whose code
// page has no double-byte characters (1252), where the same bytes must split
// the way Windows splits them there.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "paths/PathRules.h"

#ifdef _WIN32
#include <windows.h>

#include "search/SearchRules.h"
#endif

namespace {

TEST(ReparseRule, LinksAreRefusedOtherReparsePointsArePlainFiles) {
  const struct {
    const char* m_pszName;
    uint32_t m_dwTag;
    bool m_bLink;
  } aCases[] = {
      {"symbolic link", 0xA000000C, true},
      {"junction or mount point", 0xA0000003, true},
      {"WSL symbolic link", 0xA000001D, true},
      {"container link", 0xA0000027, true},
      {"project folder link", 0xA0000028, true},
      {"deduplicated file", 0x80000013, false},
      {"compressed file (WOF)", 0x80000017, false},
      {"cloud file placeholder", 0x9000001A, false},
      {"cloud file, other provider", 0x9000F01A, false},
      {"hierarchical storage", 0xC0000004, false},
      {"app execution alias", 0x8000001B, false},
      {"no tag", 0, false},
  };
  for (const auto& c : aCases) EXPECT_EQ(c.m_bLink, IsLinkReparseTag(c.m_dwTag)) << c.m_pszName;
}

TEST(LeadBytes, ShiftJis) {
  for (int c = 0; c < 256; ++c) {
    const bool bLead = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    EXPECT_EQ(bLead, IsShiftJisLeadByte(static_cast<unsigned char>(c))) << c;
  }
}

#ifdef _WIN32
// "表" is 0x95 0x5C in code page 932: one character there, a byte and a
// backslash in code page 1252.
TEST(LeadBytes, PathsSplitByTheSystemCodePage) {
  const UINT uCodePage = ::GetACP();
  ASSERT_TRUE(uCodePage == 932 || uCodePage == 1252) << uCodePage;
  const bool bJapanese = uCodePage == 932;
  EXPECT_EQ(bJapanese, IsPathLeadByte(0x95));
  EXPECT_EQ(bJapanese, IsPathLeadByte(0xE0));
  EXPECT_FALSE(IsPathLeadByte('A'));
  EXPECT_STREQ(bJapanese ? "\x95\\name.otf" : "name.otf", FileNamePart("C:\\fonts\\\x95\\name.otf"));
  const char szMarker[] = "\\Quillon\\Fonts\\Download\\add\\";
  const std::string strHidden = std::string("C:\\Users\\x\\\x95") + szMarker + "a.otf";
  // In code page 932 the marker's first backslash is the second byte of a
  // character, so it is not the marker.
  EXPECT_EQ(!bJapanese, IsDownloadFolderPath(strHidden.c_str()));
}
#endif

}  // namespace
