// The fontpatch command line: exit status, one-line reasons, and outputs that
// appear only when complete (an existing file is never damaged).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/FontBuilder.h"
#include "tests/support/Files.h"
#include "tests/support/TempFolder.h"
#include "tools/PatchBytes.h"

extern char** environ;

typedef std::vector<uint8_t> Bytes;
using fixture::Assemble;
using fixture::FontRecipe;
using fixture::RevisedRecipe;
using fixture::Tables;
using fixture::WordSum;
namespace fs = std::filesystem;

namespace {

const char kSizeLimitFont[] = "font can have at most 2147483646 bytes";
const char kSizeLimitPatch[] = "a patch can have at most 4294967295 bytes";

class FontPatchTool : public ::testing::Test {
 protected:
  void SetUp() override {
    Write("inst.otf", Assemble(Tables(FontRecipe())));
    Write("rev.otf", Assemble(Tables(RevisedRecipe())));
  }
  std::string P(const std::string& name) const { return (m_dir / name).string(); }
  void Write(const std::string& name, const Bytes& b) { testsupport::WriteFileBytes(P(name), b); }
  Bytes Read(const std::string& name) const { return testsupport::ReadFileBytes(P(name)); }
  // Runs fontpatch with the arguments; returns the exit status, stderr in *err.
  int Run(const std::string& args, std::string* err = nullptr, std::string* out = nullptr) {
    std::string cmd = m_strPrefix + FONTPATCH_EXE + " " + args + " >" + P("stdout.txt") + " 2>" + P("stderr.txt");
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

  // One line "fontpatch: ..." holding pszReason, status 1.
  void ExpectRefusal(const std::string& args, const char* pszReason) {
    std::string e;
    EXPECT_EQ(1, Run(args, &e)) << e;
    EXPECT_NE(std::string::npos, e.find(pszReason)) << e;
    EXPECT_EQ(0u, e.rfind("fontpatch: ", 0)) << e;
    EXPECT_EQ(e.size() - 1, e.find('\n')) << "exactly one line: " << e;
  }

  testsupport::CTempDir m_temp;
  const fs::path m_dir = m_temp.Path();
  std::string m_strPrefix;  // put before the command (environment, timeout)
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

// name-fits answers the search's own name test on the names' bytes, which the
// release asks before it lets two fonts share a revision.
TEST_F(FontPatchTool, NameFitsIsTheSearchsNameTest) {
  // Shift-JIS "ゴシック" (8 bytes) and one more double-byte character.
  const std::string kGothic = "\x83\x53\x83\x56\x83\x62\x83\x4e";
  const std::string kMore = "\x82\xa0";
  const struct {
    std::string strFile, strBase, strAnswer;
  } kCases[] = {
      {"Fix-W3.otf", "Fix-W3", "fits"},
      {"Fix-W3-B.otf", "Fix-W3", "fits"},     // two more bytes
      {"Fix-W3-BB.otf", "Fix-W3", "fits"},    // three more
      {"Fix-W3-BBB.otf", "Fix-W3", "does not fit"},
      {"Fix-W3x.otf", "Fix-W3", "does not fit"},  // one more
      {"Fix-W3.OTF", "Fix-W3", "does not fit"},
      {"Fix-W3.otf.bak", "Fix-W3", "does not fit"},
      {"fix-w3.otf", "Fix-W3", "does not fit"},  // bytes, not letters
      {kGothic + ".otf", kGothic, "fits"},
      {kGothic + kMore + ".otf", kGothic, "fits"},
      {kGothic + ".otf", kGothic + kMore, "does not fit"},
  };
  for (const auto& c : kCases) {
    std::string err, out;
    ASSERT_EQ(0, Run("name-fits '" + c.strFile + "' '" + c.strBase + "'", &err, &out)) << err;
    EXPECT_EQ(c.strAnswer + "\n", out) << c.strFile << " / " << c.strBase;
  }
  std::string err;
  EXPECT_EQ(2, Run("name-fits Fix-W3.otf", &err));
  EXPECT_NE(std::string::npos, err.find("usage:")) << err;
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
      {"info --json without a file", "info --json", 2, "usage:"},
      {"info with two files", "info " + P("p.pa") + " " + P("p.pa"), 2, "usage:"},
      {"apply with a third input", "apply " + P("inst.otf") + " " + P("p.pa") + " x -o " + P("old.otf"), 2, "usage:"},
      {"missing input", "make " + P("none.otf") + " " + P("rev.otf") + " -o " + P("old.otf"), 1, "none.otf: No such file"},
      {"input is a folder", "apply " + m_dir.string() + " " + P("p.pa") + " -o " + P("old.otf"), 1, "not a regular file"},
      {"refused font", "make " + P("p.pa") + " " + P("rev.otf") + " -o " + P("old.otf"), 1, "installed font is not an OpenType font"},
      {"apply to a TrueType font", "apply " + P("tt.otf") + " " + P("p.pa") + " -o " + P("old.otf"), 1, "installed font is not an OpenType font with CFF"},
      {"patch for another revision", "apply " + P("rev.otf") + " " + P("p.pa") + " -o " + P("old.otf"), 1, "the patch expects"},
      {"malformed patch", "apply " + P("inst.otf") + " " + P("junk.pa") + " -o " + P("old.otf"), 1, "a copy or insert record runs past the end of the patch"},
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

// An output that replaces a file keeps its mode, and its owner and group when
// the tool may set them (as root here); a new output gets the umask's mode.
TEST_F(FontPatchTool, OutputKeepsModeAndOwnerOfTheFileItReplaces) {
  std::string err;
  ASSERT_EQ(0, Run("make " + P("inst.otf") + " " + P("rev.otf") + " -o " + P("p.pa"), &err)) << err;
  const bool bRoot = geteuid() == 0;
  struct Case {
    const char* pszName;
    std::string cmd;  // without the output
    mode_t nMode;
  };
  const std::string apply = "apply " + P("inst.otf") + " " + P("p.pa") + " -o ";
  const std::string make = "make " + P("inst.otf") + " " + P("rev.otf") + " -o ";
  const Case cases[] = {
      {"apply over a private file", apply, 0600},
      {"apply over a group-readable file", apply, 0640},
      {"apply over a read-only file", apply, 0444},
      {"apply over an executable", apply, 0755},
      {"make over a private file", make, 0600},
      {"make over a file with the set-group-ID bit", make, 02640},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    Write("out", Bytes{'o', 'l', 'd'});
    ASSERT_EQ(0, chmod(P("out").c_str(), c.nMode));
    if (bRoot) {
      ASSERT_EQ(0, chown(P("out").c_str(), 4321, 8765));
    }
    ASSERT_EQ(0, Run(c.cmd + P("out"), &err)) << err;
    struct stat st;
    ASSERT_EQ(0, stat(P("out").c_str(), &st));
    EXPECT_EQ(c.nMode, st.st_mode & 07777);
    if (bRoot) {
      EXPECT_EQ(4321u, st.st_uid);
      EXPECT_EQ(8765u, st.st_gid);
    }
    EXPECT_NE((Bytes{'o', 'l', 'd'}), Read("out"));
    EXPECT_EQ(std::vector<std::string>(), Others({"p.pa", "out"}));
  }
  // A new file: what a plain create gives.
  fs::remove(P("out"));
  ASSERT_EQ(0, Run(apply + P("out"), &err)) << err;
  mode_t nMask = umask(0);
  umask(nMask);
  struct stat st;
  ASSERT_EQ(0, stat(P("out").c_str(), &st));
  EXPECT_EQ(0666 & ~nMask, st.st_mode & 07777);
}

// Every name that could be created directly works as an output: the
// temporary name does not grow with it.
TEST_F(FontPatchTool, LongestOutputName) {
  std::string err;
  const std::string strLongest(255, 'n'), strTooLong(256, 'n');
  ASSERT_EQ(0, Run("make " + P("inst.otf") + " " + P("rev.otf") + " -o " + P(strLongest), &err)) << err;
  Bytes patch = Read(strLongest);
  EXPECT_FALSE(patch.empty());
  fs::rename(P(strLongest), P("p.pa"));
  ASSERT_EQ(0, Run("apply " + P("inst.otf") + " " + P("p.pa") + " -o " + P(strLongest), &err)) << err;
  EXPECT_EQ(0xB1B0AFBAu, WordSum(Read(strLongest)));
  // And once more over the file now there.
  ASSERT_EQ(0, Run("apply " + P("inst.otf") + " " + P("p.pa") + " -o " + P(strLongest), &err)) << err;
  EXPECT_EQ(0xB1B0AFBAu, WordSum(Read(strLongest)));
  EXPECT_EQ(std::vector<std::string>(), Others({"p.pa", strLongest}));
  ExpectRefusal("apply " + P("inst.otf") + " " + P("p.pa") + " -o " + P(strTooLong), "File name too long");
  EXPECT_EQ(std::vector<std::string>(), Others({"p.pa", strLongest}));
}

// A FIFO or a device as an input is refused at once, before anything waits
// on it (a generous timeout turns a hang into a failure).
TEST_F(FontPatchTool, NonRegularInputsRefusedAtOnce) {
  std::string err;
  ASSERT_EQ(0, Run("make " + P("inst.otf") + " " + P("rev.otf") + " -o " + P("p.pa"), &err)) << err;
  ASSERT_EQ(0, mkfifo(P("fifo").c_str(), 0600));
  Write("old.otf", Bytes{'k', 'e', 'e', 'p'});
  m_strPrefix = "timeout 30 ";
  const std::string out = " -o " + P("old.otf");
  const std::string cases[] = {
      "make " + P("fifo") + " " + P("rev.otf") + out,
      "make " + P("inst.otf") + " " + P("fifo") + out,
      "apply " + P("fifo") + " " + P("p.pa") + out,
      "apply " + P("inst.otf") + " " + P("fifo") + out,
      "info " + P("fifo"),
      "apply /dev/zero " + P("p.pa") + out,
      "info /dev/zero",
  };
  for (const std::string& c : cases) {
    SCOPED_TRACE(c);
    ExpectRefusal(c, "not a regular file");
    EXPECT_EQ((Bytes{'k', 'e', 'e', 'p'}), Read("old.otf"));
    EXPECT_EQ(std::vector<std::string>(), Others({"p.pa", "old.otf", "fifo"}));
  }
}

// What an existing output name is decides what happens to it: a regular
// file is replaced by rename (a new file, complete), a symbolic link is
// replaced itself (its target untouched), anything else (a FIFO, a device, a
// folder) is refused with one line before anything is written, and stays as
// it was. Renamed over, /dev/null would have become a plain file.
TEST_F(FontPatchTool, OutputNameOfEveryKind) {
  std::string err;
  ASSERT_EQ(0, Run("make " + P("inst.otf") + " " + P("rev.otf") + " -o " + P("p.pa"), &err)) << err;
  ASSERT_EQ(0, Run("apply " + P("inst.otf") + " " + P("p.pa") + " -o " + P("expected.otf"), &err)) << err;
  const Bytes abExpected = Read("expected.otf");
  const Bytes abKeep{'k', 'e', 'e', 'p'};
  const std::string strOut = P("out");
  const std::string apply = "apply " + P("inst.otf") + " " + P("p.pa") + " -o " + strOut;
  const std::string make = "make " + P("inst.otf") + " " + P("rev.otf") + " -o " + strOut;
  const std::string fit = "fit-licences " + P("inst.otf") + " " + P("rev.otf") + " -o " + strOut;
  enum class EThen { kReplaced, kRefused };
  struct Case {
    const char* pszName;
    std::string cmd;
    std::function<bool()> fnMake;  // false: this system cannot make it (the case is passed over)
    EThen eThen;
    std::function<void()> fnCheck;  // what must hold of the old object afterwards
  };
  struct stat before = {};
  const auto kind = [&](const std::string& s) {
    struct stat st = {};
    return lstat(s.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : mode_t{0};
  };
  const auto fifo = [&] { return mkfifo(strOut.c_str(), 0600) == 0; };
  const auto device = [&] {
    // The null device's numbers, as a node of our own folder.
    return mknod(strOut.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 && stat(strOut.c_str(), &before) == 0;
  };
  const auto folder = [&] {
    fs::create_directory(strOut);
    Write("out/inside", abKeep);
    return true;
  };
  const auto linkTo = [&](const std::string& strTarget) {
    return [&, strTarget] { return symlink(strTarget.c_str(), strOut.c_str()) == 0; };
  };
  const auto regular = [&] {
    Write("out", abKeep);
    return stat(strOut.c_str(), &before) == 0;
  };
  const auto stillFifo = [&] { EXPECT_EQ(S_IFIFO, kind(strOut)); };
  const auto stillDevice = [&] {
    struct stat st = {};
    ASSERT_EQ(0, lstat(strOut.c_str(), &st));
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(before.st_rdev, st.st_rdev);
  };
  const auto stillFolder = [&] {
    EXPECT_EQ(S_IFDIR, kind(strOut));
    EXPECT_EQ(abKeep, Read("out/inside"));
  };
  const auto targetKept = [&] { EXPECT_EQ(abKeep, Read("target")); };
  const auto fifoTargetKept = [&] { EXPECT_EQ(S_IFIFO, kind(P("target-fifo"))); };
  const auto newFile = [&] {
    struct stat st = {};
    ASSERT_EQ(0, lstat(strOut.c_str(), &st));
    EXPECT_NE(before.st_ino, st.st_ino) << "replaced by rename, not written in place";
  };
  const auto nothing = [] {};
  const Case cases[] = {
      {"apply over a FIFO", apply, fifo, EThen::kRefused, stillFifo},
      {"make over a FIFO", make, fifo, EThen::kRefused, stillFifo},
      {"fit-licences over a FIFO", fit, fifo, EThen::kRefused, stillFifo},
      {"apply over a character device", apply, device, EThen::kRefused, stillDevice},
      {"fit-licences over a character device", fit, device, EThen::kRefused, stillDevice},
      {"apply over a folder", apply, folder, EThen::kRefused, stillFolder},
      {"apply over a link to a file", apply, linkTo(P("target")), EThen::kReplaced, targetKept},
      {"apply over a link to a FIFO", apply, linkTo(P("target-fifo")), EThen::kReplaced, fifoTargetKept},
      {"apply over a link to a device", apply, linkTo("/dev/null"), EThen::kReplaced, nothing},
      {"apply over a dangling link", apply, linkTo(P("nowhere")), EThen::kReplaced, nothing},
      {"apply over a regular file", apply, regular, EThen::kReplaced, newFile},
      {"apply to a new name", apply, [] { return true; }, EThen::kReplaced, nothing},
  };
  ASSERT_EQ(0, mkfifo(P("target-fifo").c_str(), 0600));
  m_strPrefix = "timeout 30 ";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    fs::remove_all(strOut);
    Write("target", abKeep);
    if (!c.fnMake()) {
      std::printf("[  passed over ] %s: %s\n", c.pszName, std::strerror(errno));
      continue;
    }
    if (c.eThen == EThen::kRefused) {
      ExpectRefusal(c.cmd, "not a regular file");
    } else {
      ASSERT_EQ(0, Run(c.cmd, &err)) << err;
      EXPECT_EQ(S_IFREG, kind(strOut));
      if (c.cmd == apply) {
        EXPECT_EQ(abExpected, Read("out"));
      }
    }
    c.fnCheck();
    EXPECT_EQ(std::vector<std::string>(), Others({"p.pa", "expected.otf", "out", "target", "target-fifo"}));
  }
}

// Inputs larger than a font or a patch can be (sparse files: no disk, and
// nothing is read) are refused with the limit.
TEST_F(FontPatchTool, OversizedInputsRefusedWithTheLimit) {
  std::string err;
  ASSERT_EQ(0, Run("make " + P("inst.otf") + " " + P("rev.otf") + " -o " + P("p.pa"), &err)) << err;
  struct Sparse {
    const char* pszName;
    off_t nSize;
  };
  for (const Sparse& f : {Sparse{"just-over.otf", 0x7FFFFFFF}, Sparse{"3g.otf", off_t(3) << 30},
                          Sparse{"4g.pa", off_t(1) << 32}}) {
    Write(f.pszName, Bytes());
    ASSERT_EQ(0, truncate(P(f.pszName).c_str(), f.nSize)) << f.pszName;
  }
  Write("old.otf", Bytes{'k', 'e', 'e', 'p'});
  const std::string out = " -o " + P("old.otf");
  struct Case {
    std::string args;
    std::string reason;
  };
  const Case cases[] = {
      {"make " + P("just-over.otf") + " " + P("rev.otf") + out,
       "just-over.otf: 2147483647 bytes; an installed " + std::string(kSizeLimitFont)},
      {"make " + P("inst.otf") + " " + P("3g.otf") + out, "3g.otf: 3221225472 bytes; a revised " + std::string(kSizeLimitFont)},
      {"apply " + P("3g.otf") + " " + P("p.pa") + out, "3g.otf: 3221225472 bytes; an installed " + std::string(kSizeLimitFont)},
      {"apply " + P("inst.otf") + " " + P("4g.pa") + out, "4g.pa: 4294967296 bytes; " + std::string(kSizeLimitPatch)},
      {"info " + P("4g.pa"), "4g.pa: 4294967296 bytes; " + std::string(kSizeLimitPatch)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    ExpectRefusal(c.args, c.reason.c_str());
    EXPECT_EQ((Bytes{'k', 'e', 'e', 'p'}), Read("old.otf"));
  }
  EXPECT_EQ(std::vector<std::string>(), Others({"p.pa", "old.otf", "just-over.otf", "3g.otf", "4g.pa"}));
}

// An input within the limits but beyond the memory at hand: one line, not an
// exception. The sanitizer's allocator is told to fail large blocks, so that
// nothing is really allocated.
TEST_F(FontPatchTool, InputBeyondMemoryIsOneLine) {
#if !defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "needs the sanitizer's allocator limit";
#else
  Write("big.pa", Bytes());
  ASSERT_EQ(0, truncate(P("big.pa").c_str(), 0xFFFFFFFF));
  m_strPrefix = "ASAN_OPTIONS=allocator_may_return_null=1:max_allocation_size_mb=64 ";
  std::string e;
  EXPECT_EQ(1, Run("info " + P("big.pa"), &e));
  // The allocator may warn first; the tool's own line comes last.
  std::string strLast = e.substr(e.rfind('\n', e.size() - 2) + 1);
  if (e.find('\n') == e.size() - 1) strLast = e;
  EXPECT_EQ("fontpatch: " + P("big.pa") + ": not enough memory to read its 4294967295 bytes\n", strLast) << e;
#endif
}

// Bytes from the files or the command line reach the terminal escaped.
TEST_F(FontPatchTool, FileTextReachesTheTerminalEscaped) {
  std::string err, out;
  ASSERT_EQ(0, Run("make " + P("inst.otf") + " " + P("rev.otf") + " -o " + P("p.pa"), &err)) << err;
  Bytes patch = Read("p.pa");
  const char kName[] = "Evil\x1B]0;owned\x07\x9B" "2J";
  std::memset(patch.data() + 4, 0, 32);
  std::memcpy(patch.data() + 4, kName, sizeof kName - 1);
  Write("evil.pa", patch);
  auto expectClean = [](const std::string& s) {
    for (char c : s) EXPECT_TRUE((c >= 0x20 && c < 0x7F) || c == '\n') << "byte " << int(uint8_t(c)) << " in: " << s;
  };
  ASSERT_EQ(0, Run("info " + P("evil.pa"), &err, &out)) << err;
  expectClean(out);
  EXPECT_NE(std::string::npos, out.find("\"Evil\\x1B]0;owned\\x07\\x9B2J\"")) << out;
  ExpectRefusal("apply " + P("inst.otf") + " " + P("evil.pa") + " -o " + P("o.otf"),
                "the patch is for \"Evil\\x1B]0;owned\\x07\\x9B2J\"");
  Run("apply " + P("inst.otf") + " " + P("evil.pa") + " -o " + P("o.otf"), &err);
  expectClean(err);
  // A file name given on the command line, too.
  ExpectRefusal("info '" + P("\x1B[2Jgone.pa") + "'", "\\x1B[2Jgone.pa: No such file");
  Run("info '" + P("\x1B[2Jgone.pa") + "'", &err);
  expectClean(err);
}

// A signal whose default ends the tool, while the output is being written:
// the temporary file goes, the file it would have replaced stays, and the
// tool dies of the signal. The tool is stopped at a known point (in its
// fsync, by a preloaded library) rather than raced. (Faults are left out:
// the sanitizer's own handler takes them over from the tool's.)
const int kEndingSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM,
                              SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGSYS,  SIGTRAP, SIGABRT,
                              SIGSTKFLT, SIGPWR};
class FontPatchSignal : public FontPatchTool {
 protected:
  // A started tool, killed and reaped at the end of its scope unless waited
  // for: a failed check leaves no process behind.
  struct CTool {
    pid_t m_pid = -1;
    ~CTool() {
      if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
      }
    }
    int Wait() {
      int st = 0;
      if (waitpid(m_pid, &st, 0) != m_pid) st = -1;
      m_pid = -1;
      return st;
    }
  };

  // Starts the tool stalled in its fsync; false when it exited instead.
  bool StartStalled(const std::vector<std::string>& args, CTool* pTool) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    std::vector<std::string> env;
    std::string strAsan = "ASAN_OPTIONS=verify_asan_link_order=0";
    for (char** p = environ; *p; ++p) {
      std::string v = *p;
      if (v.rfind("ASAN_OPTIONS=", 0) == 0) {
        strAsan = v + ":verify_asan_link_order=0";
      } else if (v.rfind("LD_PRELOAD=", 0) != 0 && v.rfind("FONTPATCH_STALL_FD=", 0) != 0) {
        env.push_back(v);
      }
    }
    env.push_back(strAsan);
    env.push_back(std::string("LD_PRELOAD=") + FONTPATCH_STALL_LIB);
    env.push_back("FONTPATCH_STALL_FD=" + std::to_string(fds[1]));
    std::vector<std::string> argv{FONTPATCH_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> apszEnv, apszArgv;
    for (std::string& v : env) apszEnv.push_back(v.data());
    for (std::string& v : argv) apszArgv.push_back(v.data());
    apszEnv.push_back(nullptr);
    apszArgv.push_back(nullptr);
    pid_t pid = fork();
    pTool->m_pid = pid;
    if (pid == 0) {
      // The default action for the signals whatever the test runs under, and
      // the write end of the pipe kept across exec.
      for (int n : kEndingSignals) signal(n, SIG_DFL);
      // No core files from the signals whose default dumps one.
      struct rlimit noCore = {0, 0};
      setrlimit(RLIMIT_CORE, &noCore);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      fcntl(fds[1], F_SETFD, 0);
      int fdNull = open("/dev/null", O_WRONLY);
      dup2(fdNull, 1);
      dup2(fdNull, 2);
      execve(apszArgv[0], apszArgv.data(), apszEnv.data());
      _exit(127);
    }
    close(fds[1]);
    char c = 0;
    ssize_t n;
    do n = read(fds[0], &c, 1); while (n < 0 && errno == EINTR);
    close(fds[0]);
    return pid > 0 && n == 1;
  }
};

TEST_F(FontPatchSignal, InterruptedOutputLeavesNoTemporary) {
  std::string err;
  ASSERT_EQ(0, Run("make " + P("inst.otf") + " " + P("rev.otf") + " -o " + P("p.pa"), &err)) << err;
  Write("old.otf", Bytes{'k', 'e', 'e', 'p'});
  struct Case {
    std::vector<std::string> args;
    int nSignal;
  };
  const std::vector<std::string> make{"make", P("inst.otf"), P("rev.otf"), "-o", P("old.otf")};
  const std::vector<std::string> apply{"apply", P("inst.otf"), P("p.pa"), "-o", P("old.otf")};
  std::vector<Case> cases = {{make, SIGINT}, {make, SIGTERM}};
  for (int n : kEndingSignals) cases.push_back({apply, n});
  cases.push_back({apply, SIGRTMIN});
  cases.push_back({apply, SIGRTMAX});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + strsignal(c.nSignal));
    CTool tool;
    ASSERT_TRUE(StartStalled(c.args, &tool)) << "the tool did not reach its fsync";
    // Stopped where it should be: its complete temporary file is there.
    std::vector<std::string> others = Others({"p.pa", "old.otf"});
    ASSERT_EQ(1u, others.size());
    EXPECT_EQ(0u, others[0].rfind(".fontpatch-", 0)) << others[0];
    ASSERT_EQ(0, kill(tool.m_pid, c.nSignal));
    int st = tool.Wait();
    EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == c.nSignal) << "status " << st;
    EXPECT_EQ(std::vector<std::string>(), Others({"p.pa", "old.otf"}));
    EXPECT_EQ((Bytes{'k', 'e', 'e', 'p'}), Read("old.otf"));
  }
}

// Output past the file-size limit (ulimit -f): the system ends the tool with
// SIGXFSZ in the middle of its write, and the partial temporary file goes
// with it.
TEST_F(FontPatchTool, FileSizeLimitLeavesNoTemporary) {
  std::string err;
  ASSERT_EQ(0, Run("make " + P("inst.otf") + " " + P("rev.otf") + " -o " + P("p.pa"), &err)) << err;
  Write("old.otf", Bytes{'k', 'e', 'e', 'p'});
  ASSERT_GT(Read("rev.otf").size(), 1024u);
  // One 1024-byte block at most (512 bytes where the shell counts so).
  const int nStatus = std::system(("sh -c 'ulimit -c 0; ulimit -f 1; exec " + std::string(FONTPATCH_EXE) +
                                   " apply " + P("inst.otf") + " " + P("p.pa") + " -o " + P("old.otf") +
                                   "' >/dev/null 2>&1")
                                      .c_str());
  // The tool's death by the signal, as itself or as a shell reports it.
  EXPECT_TRUE((WIFSIGNALED(nStatus) && WTERMSIG(nStatus) == SIGXFSZ) ||
              (WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 128 + SIGXFSZ))
      << nStatus;
  EXPECT_EQ(std::vector<std::string>(), Others({"p.pa", "old.otf"}));
  EXPECT_EQ((Bytes{'k', 'e', 'e', 'p'}), Read("old.otf"));
}

}  // namespace
