// The fontpatch command line: exit status, one-line reasons, and outputs that
// appear only when complete (an existing file is never damaged).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/fontpatch/TestFonts.h"
#include "tools/FontPatch.h"

using namespace testfonts;
namespace fs = std::filesystem;

namespace {

class FontPatchTool : public ::testing::Test {
 protected:
  void SetUp() override {
    char szDir[] = "/tmp/fontpatch-test-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(szDir));
    m_dir = szDir;
    Write("inst.otf", Assemble(Tables(FontRecipe())));
    Write("rev.otf", Assemble(Tables(RevisedRecipe())));
  }
  void TearDown() override { fs::remove_all(m_dir); }

  std::string P(const std::string& name) const { return (m_dir / name).string(); }
  void Write(const std::string& name, const Bytes& b) {
    std::ofstream(P(name), std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
  }
  Bytes Read(const std::string& name) const {
    std::ifstream in(P(name), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Runs fontpatch with the arguments; returns the exit status, stderr in *err.
  int Run(const std::string& args, std::string* err = nullptr, std::string* out = nullptr) {
    std::string cmd = std::string(FONTPATCH_EXE) + " " + args + " >" + P("stdout.txt") + " 2>" + P("stderr.txt");
    int st = std::system(cmd.c_str());
    Bytes e = Read("stderr.txt"), o = Read("stdout.txt");
    if (err) err->assign(e.begin(), e.end());
    if (out) out->assign(o.begin(), o.end());
    fs::remove(P("stderr.txt"));
    fs::remove(P("stdout.txt"));
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  // Files in the folder other than the inputs: no temporary may be left.
  std::vector<std::string> Others(std::initializer_list<std::string> known) const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(m_dir)) {
      std::string n = e.path().filename().string();
      if (n != "inst.otf" && n != "rev.otf" && std::find(known.begin(), known.end(), n) == known.end()) {
        out.push_back(n);
      }
    }
    return out;
  }

  fs::path m_dir;
};

TEST_F(FontPatchTool, MakeApplyInfo) {
  std::string err, out;
  ASSERT_EQ(0, Run("make " + P("inst.otf") + " " + P("rev.otf") + " -o " + P("p.pa"), &err)) << err;
  EXPECT_EQ("", err) << "no progress bar when stderr is not a terminal";
  ASSERT_EQ(0, Run("apply " + P("inst.otf") + " " + P("p.pa") + " -o " + P("out.otf"), &err)) << err;
  ASSERT_EQ(0, Run("info " + P("p.pa"), &err, &out)) << err;
  EXPECT_NE(std::string::npos, out.find("Test Sans Regular")) << out;
  EXPECT_EQ(std::vector<std::string>(), Others({"p.pa", "out.otf"}));
  EXPECT_EQ(0xB1B0AFBAu, WordSum(Read("out.otf")));
  // The file path (the program's reader) and the in-memory path agree.
  Bytes inst = Read("inst.otf"), patch = Read("p.pa"), mem;
  ASSERT_TRUE(ApplyFontPatch(inst.data(), inst.size(), patch.data(), patch.size(), &mem, &err)) << err;
  EXPECT_EQ(mem, Read("out.otf"));
  // -o may come first.
  ASSERT_EQ(0, Run("make -o " + P("q.pa") + " " + P("inst.otf") + " " + P("rev.otf"), &err)) << err;
  EXPECT_EQ(Read("p.pa"), Read("q.pa"));
}

TEST_F(FontPatchTool, FailuresLeaveNothingBehind) {
  std::string err;
  ASSERT_EQ(0, Run("make " + P("inst.otf") + " " + P("rev.otf") + " -o " + P("p.pa"), &err)) << err;
  Write("old.otf", Bytes{'k', 'e', 'e', 'p'});
  Bytes cut = Read("p.pa");
  cut.resize(cut.size() - 10);
  Write("junk.pa", cut);
  Write("tt.otf", Assemble(Tables(FontRecipe()), 0x00010000));
  struct Case {
    const char* pszName;
    std::string args;
    int nStatus;
    const char* pszReason;
  };
  const Case cases[] = {
      {"no command", "", 2, "usage:"},
      {"unknown command", "diff a b", 2, "usage:"},
      {"make without -o", "make " + P("inst.otf") + " " + P("rev.otf"), 2, "usage:"},
      {"apply with a third input", "apply " + P("inst.otf") + " " + P("p.pa") + " x -o " + P("old.otf"), 2, "usage:"},
      {"missing input", "make " + P("none.otf") + " " + P("rev.otf") + " -o " + P("old.otf"), 1, "none.otf: No such file"},
      {"input is a folder", "apply " + m_dir.string() + " " + P("p.pa") + " -o " + P("old.otf"), 1, "not a regular file"},
      {"refused font", "make " + P("p.pa") + " " + P("rev.otf") + " -o " + P("old.otf"), 1, "installed font is not an OpenType font"},
      {"apply to a TrueType font", "apply " + P("tt.otf") + " " + P("p.pa") + " -o " + P("old.otf"), 1, "installed font is not an OpenType font with CFF"},
      {"patch for another revision", "apply " + P("rev.otf") + " " + P("p.pa") + " -o " + P("old.otf"), 1, "the patch expects"},
      {"malformed patch", "apply " + P("inst.otf") + " " + P("junk.pa") + " -o " + P("old.otf"), 1, "malformed"},
      {"info on a malformed patch", "info " + P("junk.pa"), 1, "malformed"},
      {"info on a font", "info " + P("inst.otf"), 1, "not a font patch file"},
      {"output folder missing", "apply " + P("inst.otf") + " " + P("p.pa") + " -o " + P("no/such/out.otf"), 1, "cannot create a temporary file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    std::string e;
    EXPECT_EQ(c.nStatus, Run(c.args, &e));
    EXPECT_NE(std::string::npos, e.find(c.pszReason)) << e;
    if (c.nStatus == 1) {
      EXPECT_EQ(0u, e.rfind("fontpatch: ", 0)) << e;
      EXPECT_EQ(e.size() - 1, e.find('\n')) << "exactly one line: " << e;
    }
    EXPECT_EQ((Bytes{'k', 'e', 'e', 'p'}), Read("old.otf")) << "existing output untouched";
    EXPECT_EQ(std::vector<std::string>(), Others({"p.pa", "old.otf", "junk.pa", "tt.otf"}));
  }
}

}  // namespace
