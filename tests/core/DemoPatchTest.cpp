// The patches of the demo update data (build/demo/update, made by
// demo/make-demo) load and have the well-formed shape: entries in tag order
// with directory index = position, file order = rank of the revised offset,
// tables laid out from the end of the directory at multiples of four, blocks
// right after the entries without gaps up to the end of the file, and records
// that cover each revised table exactly once. Skipped when the demo data has
// not been made.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "revise/PatchWriter.h"
#include "revise/SabunData.h"
#include "tests/core/PatchEntries.h"
#include "tests/support/Files.h"
#include "tests/support/PatchReader.h"

namespace {

std::vector<std::filesystem::path> DemoPatches() {
  std::vector<std::filesystem::path> aPaths;
#ifdef PLINTH_DEMO_UPDATE_DIR
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(PLINTH_DEMO_UPDATE_DIR, ec)) {
    if (e.path().extension() == ".pa") aPaths.push_back(e.path());
  }
#endif
  std::sort(aPaths.begin(), aPaths.end());
  return aPaths;
}

using testsupport::ReadFileBytes;

}  // namespace

TEST(DemoPatches, LoadAndHaveTheWellFormedShape) {
  const std::vector<std::filesystem::path> aPaths = DemoPatches();
  if (aPaths.empty()) GTEST_SKIP() << "no demo update data (run demo/make-demo)";

  for (const auto& path : aPaths) {
    SCOPED_TRACE(path.string());
    const std::vector<uint8_t> ab = ReadFileBytes(path);
    char szName[kPatchFontNameSize + 1] = {};
    uint32_t dwRevision = 0;
    ASSERT_TRUE(ReadPatchHeader(CConstBytes(ab.data(), ab.size()), szName, &dwRevision));
    const std::unique_ptr<CMakeSabunData> pPatch = testsupport::LoadPatch(ab);
    ASSERT_TRUE(pPatch);
    const CMakeSabunData& patch = *pPatch;
    EXPECT_EQ(patch.Revision(), dwRevision);
    const size_t n = patch.EntryCount();
    ASSERT_EQ(n, patch.TableCount());

    // Entries in tag order, directory index = position.
    for (size_t i = 0; i < n; ++i) {
      EXPECT_EQ(patch.Entry(i)->m_byDirIndex, i);
      if (i > 0) {
        EXPECT_LT(std::memcmp(patch.Entry(i - 1)->m_abTag, patch.Entry(i)->m_abTag, 4), 0);
      }
    }

    // Layout in file order; file order = rank of the revised offset.
    std::vector<const CSabunTagObject*> aByOrder(n, nullptr);
    for (size_t iEntry = 0; iEntry < patch.EntryCount(); ++iEntry) {
      const CSabunTagObject* p = patch.Entry(iEntry);
      ASSERT_LT(p->m_byFileOrder, n);
      ASSERT_EQ(aByOrder[p->m_byFileOrder], nullptr) << "file order used twice";
      aByOrder[p->m_byFileOrder] = p;
    }
    uint64_t qwPos = 12 + 16 * uint64_t{n};
    for (const CSabunTagObject* p : aByOrder) {
      qwPos = RoundUp4(qwPos);
      EXPECT_EQ(p->m_dwRevisedOffset, qwPos) << p->m_szTag;
      qwPos += p->m_dwRevisedLength;
    }
    EXPECT_EQ(patch.FontLength(), RoundUp4(qwPos));

    // Blocks in entry order right after the entries, to the end of the file,
    // each covering its revised table exactly once.
    uint64_t qwBlock = kPatchHeaderSize + kPatchEntrySize * uint64_t{n};
    for (size_t iEntry = 0; iEntry < patch.EntryCount(); ++iEntry) {
      const CSabunTagObject* p = patch.Entry(iEntry);
      if (p->m_dwDiffOffset == 0) continue;
      EXPECT_EQ(p->m_dwDiffOffset, qwBlock) << p->m_szTag;
      CSabunTagObject again;
      again.m_dwRevisedLength = p->m_dwRevisedLength;
      size_t nUsed = 0;
      ASSERT_TRUE(again.ParseDifference(ab.data() + p->m_dwDiffOffset, ab.size() - p->m_dwDiffOffset, &nUsed));
      qwBlock = p->m_dwDiffOffset + uint64_t{nUsed};

      CPatchTable t;
      std::memcpy(t.m_szTag, p->m_szTag, 4);
      t.m_dwRevisedLength = p->m_dwRevisedLength;
      for (const auto& r : p->m_aOldTags) t.m_aCopies.push_back({r->m_dwSrcOffset, r->m_dwLength, r->m_dwDstOffset});
      for (const auto& r : p->m_aNewTags) {
        t.m_aInserts.push_back({r->m_dwDstOffset, std::vector<uint8_t>(r->m_pData, r->m_pData + r->m_dwLength)});
      }
      EXPECT_TRUE(CheckPatchTable(t, UINT32_MAX)) << p->m_szTag;
    }
    EXPECT_EQ(qwBlock, ab.size());
  }
}

// Each demo patch applied table by table to its installed font gives the
// tables of the expected revised font: same directory slot, offset, length
// and bytes. The head checkSumAdjustment and the name table's licence
// strings are the assembly's to write, so head is compared without the
// former and name by placement and length only.
TEST(DemoPatches, RebuildTheExpectedTables) {
  const std::vector<std::filesystem::path> aPaths = DemoPatches();
  if (aPaths.empty()) GTEST_SKIP() << "no demo update data (run demo/make-demo)";

  int nChecked = 0;
  for (const auto& path : aPaths) {
    const std::filesystem::path dir = path.parent_path().parent_path();
    const std::filesystem::path installed = dir / "installed" / path.stem().concat(".otf");
    const std::filesystem::path expected = dir / "expected" / path.stem().concat(".otf");
    if (!std::filesystem::exists(installed) || !std::filesystem::exists(expected)) continue;
    SCOPED_TRACE(path.string());
    const std::vector<uint8_t> abPatch = ReadFileBytes(path);
    const std::vector<uint8_t> abOld = ReadFileBytes(installed);
    const std::vector<uint8_t> abNew = ReadFileBytes(expected);
    const std::unique_ptr<CMakeSabunData> pPatch = testsupport::LoadPatch(abPatch);
    ASSERT_TRUE(pPatch);
    const CMakeSabunData& patch = *pPatch;
    COpenTypeHeader oldHeader, newHeader;
    ASSERT_TRUE(oldHeader.Read(abOld.data(), abOld.size()));
    ASSERT_TRUE(newHeader.Read(abNew.data(), abNew.size()));
    ASSERT_EQ(newHeader.m_wNumTables, patch.TableCount());
    EXPECT_EQ(abNew.size(), patch.FontLength());

    for (int i = 0; i < patch.TableCount(); ++i) {
      const CSabunTagObject* pEntry = patch.FindEntry(i);
      ASSERT_NE(pEntry, nullptr) << i;
      CTagObject table;
      bool bFound = false;
      for (int k = 0; k < oldHeader.m_wNumTables && !bFound; ++k) {
        const uint8_t* pRecord = abOld.data() + 12 + 16 * k;
        if (std::memcmp(pRecord, pEntry->m_abTag, 4) != 0) continue;
        ASSERT_TRUE(table.Init(pRecord, abOld.data(), abOld.size()));
        bFound = true;
      }
      ASSERT_TRUE(bFound) << pEntry->m_szTag;
      ASSERT_TRUE(table.BuildRevised(pEntry)) << pEntry->m_szTag;

      CTagObject want;
      ASSERT_TRUE(want.Init(abNew.data() + 12 + 16 * i, abNew.data(), abNew.size()));
      ASSERT_EQ(std::memcmp(want.m_abTag, table.m_abRevisedTag, 4), 0) << i;
      EXPECT_EQ(want.m_dwOffset, table.m_dwRevisedOffset) << pEntry->m_szTag;
      ASSERT_EQ(want.m_dwLength, table.m_dwRevisedLength) << pEntry->m_szTag;
      if (table.MatchTag("name")) continue;
      std::vector<uint8_t> abGot = coretest::RevisedBuffer(table);
      abGot.resize(table.m_dwRevisedLength);
      std::vector<uint8_t> abWant(want.m_pTableData, want.m_pTableData + want.m_dwLength);
      if (table.MatchTag("head")) {
        ASSERT_GE(abGot.size(), 12u);
        std::fill(abGot.begin() + 8, abGot.begin() + 12, 0);
        std::fill(abWant.begin() + 8, abWant.begin() + 12, 0);
      } else {
        EXPECT_EQ(want.m_dwChecksum, table.m_dwRevisedChecksum) << pEntry->m_szTag;
      }
      EXPECT_TRUE(abGot == abWant) << pEntry->m_szTag;
    }
    ++nChecked;
  }
  if (nChecked == 0) GTEST_SKIP() << "no installed and expected demo fonts beside the patches";
}
