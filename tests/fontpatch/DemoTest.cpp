// The demo build's fonts (build/demo, made by demo/make-demo), when present:
// for every pair, apply(make(installed, revised)) equals the revised font up
// to the name ID 13 strings and the checksums, sums to 0xB1B0AFBA, passes
// ots-sanitize and loads in fontTools; and the update data the Windows build
// embeds is what this code makes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "otf/OpenType.h"
#include "tests/support/FontBuilder.h"
#include "tests/support/Files.h"
#include "tools/PatchBytes.h"

namespace fs = std::filesystem;
typedef std::vector<uint8_t> Bytes;

namespace {

using fixture::WordSum;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

// Returns the command's exit code, or -1 when it did not exit normally, for instance when a signal
// ended it. A tool that is not installed gives the shell's 127, so the callers' comparison with 0
// fails instead of passing unnoticed.
int Shell(const std::string& cmd) {
  int st = std::system(cmd.c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

const fs::path kDemo = PLINTH_DEMO_DIR;

class DemoFonts : public ::testing::Test {
 protected:
  // Skipping here keeps the test bodies from running. Only the work folder and update.ini are
  // looked for: a demo that has both but lacks other pieces fails in the tests instead of being
  // skipped.
  void SetUp() override {
    if (!fs::exists(kDemo / "work") || !fs::exists(kDemo / "update" / "update.ini")) {
      GTEST_SKIP() << kDemo << " not made (demo/make-demo)";
    }
  }
};

TEST_F(DemoFonts, RoundTripOnEveryPair) {
  char szDir[] = "/tmp/fontpatch-demo-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(szDir));
  const fs::path tmp = szDir;
  std::vector<fs::path> pairs;
  // Every entry of work counts as a pair, so a stray file there breaks the count of nine. The
  // iterator's order is unspecified, hence the sort.
  for (const auto& e : fs::directory_iterator(kDemo / "work")) pairs.push_back(e.path());
  std::sort(pairs.begin(), pairs.end());
  ASSERT_EQ(9u, pairs.size());
  bool bSawLargeJapanese = false;
  for (const fs::path& dir : pairs) {
    const std::string base = dir.filename().string();
    SCOPED_TRACE(base);
    Bytes inst = ReadFileBytes(dir / "installed.otf"), rev = ReadFileBytes(dir / "revised.otf");
    ASSERT_FALSE(inst.empty());
    ASSERT_FALSE(rev.empty());
    CFontFacts facts;
    std::string err;
    ASSERT_TRUE(ReadFontFacts(rev.data(), rev.size(), "revised font", &facts, &err)) << err;
    // One such font among the pairs is enough, so the flag is checked only after the loop.
    if (rev.size() >= 10u * 1024 * 1024 && facts.Find("VORG") && facts.Find("vhea") && facts.Find("vmtx")) {
      bSawLargeJapanese = true;
    }
    CFontFacts instFacts;
    ASSERT_TRUE(ReadFontFacts(inst.data(), inst.size(), "installed font", &instFacts, &err)) << err;
    EXPECT_FALSE(instFacts.m_strFontName.empty());
    EXPECT_LT(instFacts.m_strFontName.size(), 32u);
    EXPECT_NE(instFacts.m_dwRevision, facts.m_dwRevision) << "fontRevision bumped";
    EXPECT_NE(instFacts.m_abMacLicence, facts.m_abMacLicence) << "revised licence strings differ";

    Bytes patch, out;
    ASSERT_TRUE(MakeFontPatch(inst.data(), inst.size(), rev.data(), rev.size(), CMatchOptions(), &patch, &err)) << err;
    // Apply gets the installed font and the patch but not the revised font, so what matches the
    // revised font below must have come through those two.
    ASSERT_TRUE(ApplyFontPatch(inst.data(), inst.size(), patch.data(), patch.size(), &out, &err)) << err;
    EXPECT_TRUE(SameUpToLicences(rev.data(), rev.size(), out.data(), out.size(), &err)) << err;
    // OpenType sets checkSumAdjustment in the head table so that the whole file sums to this
    // constant. A result with changed bytes but an old adjustment would miss it.
    EXPECT_EQ(0xB1B0AFBAu, WordSum(out));
    CFontFacts outFacts;
    ASSERT_TRUE(ReadFontFacts(out.data(), out.size(), "result", &outFacts, &err)) << err;
    // Means something only because the Mac strings of the two inputs were shown to differ above.
    EXPECT_EQ(instFacts.m_abMacLicence, outFacts.m_abMacLicence) << "installed licence strings kept";
    EXPECT_EQ(instFacts.m_abWinLicence, outFacts.m_abWinLicence);

    // What the demo build embeds and expects is what this code makes.
    EXPECT_TRUE(ReadFileBytes(kDemo / "update" / (base + ".pa")) == patch) << "update/" << base << ".pa is stale";
    EXPECT_TRUE(ReadFileBytes(kDemo / "expected" / (base + ".otf")) == out) << "expected/" << base << ".otf is stale";
    EXPECT_TRUE(ReadFileBytes(kDemo / "installed" / (base + ".otf")) == inst);

    const fs::path result = tmp / (base + ".otf");
    ASSERT_TRUE(WriteFileBytes(result, out));
    EXPECT_EQ(0, Shell("ots-sanitize '" + result.string() + "' /dev/null >/dev/null 2>&1")) << "ots-sanitize";
    // TTFont parses tables lazily; indexing every key forces each one to be read, so a broken
    // table raises and Python exits nonzero.
    EXPECT_EQ(0, Shell("/usr/bin/python3 -c 'import sys; from fontTools.ttLib import TTFont; "
                       "f = TTFont(sys.argv[1]); [f[t] for t in f.keys()]' '" + result.string() + "'"))
        << "fontTools";
    fs::remove(result);
  }
  EXPECT_TRUE(bSawLargeJapanese) << "a Japanese font of 10 MB or more with VORG, vhea and vmtx";
  fs::remove_all(tmp);
}

// update.ini: Shift-JIS with CR LF line ends, nine entries whose patch files
// are in the folder with resource numbers 2001-2009; nine five-digit
// download names.
TEST_F(DemoFonts, UpdateFolder) {
  Bytes ini = ReadFileBytes(kDemo / "update" / "update.ini");
  ASSERT_FALSE(ini.empty());
  for (size_t i = 0; i < ini.size(); ++i) {
    if (ini[i] == '\n') {
      ASSERT_TRUE(i > 0 && ini[i - 1] == '\r') << "bare LF at " << i;
    }
  }
  ASSERT_FALSE(ini.size() >= 3 && ini[0] == 0xEF && ini[1] == 0xBB) << "no byte-order mark";
  std::string text(ini.begin(), ini.end());
  EXPECT_NE(std::string::npos, text.find("[UPDATE_FONT]\r\nMAXNUM=9\r\n"));
  EXPECT_NE(std::string::npos, text.find("[UPDATE_STARTDLG_STRING]\r\n"));
  std::set<std::string> pa;
  for (int i = 1; i <= 9; ++i) {
    std::string key = "FONT_PAFILE" + std::to_string(i) + "=";
    // The leading CR LF ties the key to the start of a line.
    size_t at = text.find("\r\n" + key);
    ASSERT_NE(std::string::npos, at) << key;
    // at points to the CR before the key. With at = 100 and the 13 characters of "FONT_PAFILE1=",
    // the name starts at 115; a line end at 120 gives 120 - 100 - 2 - 13 = 5 characters.
    std::string name = text.substr(at + 2 + key.size(), text.find("\r\n", at + 2) - at - 2 - key.size());
    EXPECT_TRUE(fs::exists(kDemo / "update" / name)) << name;
    // Drops the three characters of ".pa": "x1.pa" is looked up as "x1.otf".
    EXPECT_TRUE(fs::exists(kDemo / "installed" / (name.substr(0, name.size() - 3) + ".otf"))) << name;
    pa.insert(name);
    // Matched as a whole line, so 2001 cannot pass as the start of a longer number.
    EXPECT_NE(std::string::npos,
              text.find("\r\nFONT_RESNUM" + std::to_string(i) + "=" + std::to_string(2000 + i) + "\r\n"));
    EXPECT_NE(std::string::npos, text.find("\r\nFONT_TEXTTITLE" + std::to_string(i) + "=\x81\x40\x81\x40\x81\x45"))
        << "two ideographic spaces and a middle dot in Shift-JIS";
  }
  // The set merges repeated names, so nine means that no two entries share a patch file.
  EXPECT_EQ(9u, pa.size());
  // "クイロンフォント製品をご利用のお客様は、..." in Shift-JIS starts with ク (83 4E).
  EXPECT_NE(std::string::npos, text.find("MAIN_TEXTTITLE=\x83\x4E\x83\x43\x83\x8D\x83\x93"));

  std::ifstream names(kDemo / "update" / "download-names.txt");
  std::string line;
  std::set<std::string> seen;
  // getline cuts at LF only: a CR would stay in the line and make it six long, so this list needs
  // plain LF ends, unlike update.ini.
  while (std::getline(names, line)) {
    EXPECT_EQ(5u, line.size()) << line;
    EXPECT_EQ(std::string::npos, line.find_first_not_of("0123456789")) << line;
    seen.insert(line);
  }
  // Catches duplicate names, and also a list that could not be opened, which leaves the set empty.
  EXPECT_EQ(9u, seen.size());
}

}  // namespace
