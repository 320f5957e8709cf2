// Writes small seed inputs for the fuzz targets, built with the test font
// builder and the patch writer: <dir>/font, <dir>/tables, <dir>/patch,
// <dir>/matcher.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "revise/PatchWriter.h"
#include "tests/core/FontBuilder.h"

namespace {

// Closing flushes the buffered bytes, so its result counts as much as the write's. The close
// stands first in the return expression so that the handle is released even after a short write.
bool WriteFile(const std::string& strPath, const std::vector<uint8_t>& ab) {
  FILE* fp = std::fopen(strPath.c_str(), "wb");
  if (fp == nullptr) return false;
  const bool bOk = std::fwrite(ab.data(), 1, ab.size(), fp) == ab.size();
  return std::fclose(fp) == 0 && bOk;
}

std::vector<uint8_t> Prefixed(uint8_t byKind, const std::vector<uint8_t>& ab) {
  std::vector<uint8_t> abOut = {byKind};
  abOut.insert(abOut.end(), ab.begin(), ab.end());
  return abOut;
}

// Installed table length (16-bit), installed table, patch.
std::vector<uint8_t> PatchInput(const std::vector<uint8_t>& abTable, const std::vector<uint8_t>& abPatch) {
  // The length is stored big-endian and cut to 16 bits, so a table must stay under 65536 bytes.
  // The longest one passed here is 3000.
  std::vector<uint8_t> ab(2);
  WriteBE16(ab.data(), static_cast<uint16_t>(abTable.size()));
  ab.insert(ab.end(), abTable.begin(), abTable.end());
  ab.insert(ab.end(), abPatch.begin(), abPatch.end());
  return ab;
}

// Exactly four tag bytes are copied, so a shorter tag must come padded with spaces, as "CFF "
// does. Copies and inserts stay empty for the caller to fill.
CPatchTable Table(const char* pszTag, uint32_t dwLength, bool bUnchanged) {
  CPatchTable t;
  std::copy_n(pszTag, 4, t.m_szTag);
  t.m_dwRevisedLength = dwLength;
  t.m_bUnchanged = bUnchanged;
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds DIR (DIR/font, DIR/tables, DIR/patch, DIR/matcher must exist)\n");
    return 2;
  }
  const std::string strDir = argv[1];
  bool bOk = true;

  using namespace fixture;
  const std::vector<uint8_t> abTarget = MakeTargetFont("Plinth Mincho Pro R", 0x00010002);
  // The compound assignment does not short-circuit, so every seed is still attempted after one
  // fails, and the exit code reports the failure at the end.
  bOk &= WriteFile(strDir + "/font/target.otf", abTarget);
  bOk &= WriteFile(strDir + "/font/empty.otf", CFontBuilder().Build());
  bOk &= WriteFile(strDir + "/font/dup.otf",
                   CFontBuilder().Add("name", MakeNameTable({MacName(13, "a"), WinName(13, "b")})).Add("head", MakeHeadTable(3)).Add("name", Pattern(9, 1)).Build());

  const std::vector<uint8_t> abName = MakeNameTable({MacName(0, "c"), MacName(1, "f"), MacName(2, "s"), MacName(3, "u"),
                                                     MacName(4, "Full Name"), MacName(13, "mac licence"),
                                                     WinName(4, "Full Name"), WinName(13, "win licence"), WinName(13, "jp", 0x0411)});
  // The tables target picks the decoder by the low bit of the first byte: 0 gives name, 1 gives
  // head.
  bOk &= WriteFile(strDir + "/tables/name", Prefixed(0, abName));
  bOk &= WriteFile(strDir + "/tables/head", Prefixed(1, MakeHeadTable(0x00020000)));

  // A patch with copies and inserts over a 64-byte installed table, one whole
  // replacement, one unchanged table and an empty one.
  const std::vector<uint8_t> abInstalled = Pattern(64, 0x20);
  CPatchDescription d;
  d.m_strFontName = "Plinth Mincho Pro R";
  d.m_dwInstalledRevision = 0x00010002;
  CPatchTable cff = Table("CFF ", 70, false);
  cff.m_aCopies = {{0, 20, 0}, {30, 30, 24}};
  // With the copies these tile the 70 bytes: 0-19 copied, 20-23 inserted, 24-53 copied from source
  // 30-59, 54-69 inserted.
  cff.m_aInserts = {{20, {1, 2, 3, 4}}, {54, Pattern(16, 0x90)}};
  CPatchTable maxp = Table("maxp", 6, false);
  maxp.m_aInserts = {{0, {0, 0, 0x50, 0, 0x12, 0x34}}};
  d.m_aTables = {Table("head", 54, false), Table("name", 64, true), maxp, Table("VORG", 0, true), cff};
  // Index 0 is the head entry, so it must stay first in the list above.
  d.m_aTables[0].m_aInserts = {{0, MakeHeadTable(0x00010003)}};
  std::vector<uint8_t> abPatch;
  bOk &= WritePatch(d, &abPatch);
  bOk &= WriteFile(strDir + "/patch/small", PatchInput(abInstalled, abPatch));
  d.m_aTables.clear();
  bOk &= WritePatch(d, &abPatch);
  bOk &= WriteFile(strDir + "/patch/empty", PatchInput({}, abPatch));

  // Matcher: installed table length (16-bit), installed table, revised
  // table; a revision with small edits all along, and one with a block moved.
  const std::vector<uint8_t> abOld(abTarget.begin(), abTarget.begin() + std::min<size_t>(abTarget.size(), 3000));
  std::vector<uint8_t> abEdited = abOld;
  // The step counts bytes already inserted: edits land at 100, 311, 522, leaving 209 original
  // bytes between neighbours. Each turn adds 2 bytes but advances 211, so the loop ends.
  for (size_t nAt = 100; nAt < abEdited.size(); nAt += 211) abEdited.insert(abEdited.begin() + nAt, {0xF7, 0x3A});
  bOk &= WriteFile(strDir + "/matcher/edited", PatchInput(abOld, abEdited));
  // The halves change places, so copying both blocks whole needs a source offset that steps back,
  // which the ascending-source option rules out.
  std::vector<uint8_t> abMoved(abOld.begin() + abOld.size() / 2, abOld.end());
  abMoved.insert(abMoved.end(), abOld.begin(), abOld.begin() + abOld.size() / 2);
  bOk &= WriteFile(strDir + "/matcher/moved", PatchInput(abOld, abMoved));

  if (!bOk) std::fprintf(stderr, "make_seeds: could not write the seeds under %s\n", strDir.c_str());
  return bOk ? 0 : 1;
}
