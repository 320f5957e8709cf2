// Patch parsing: header, entries, difference blocks, and malformed patches.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "revise/PatchWriter.h"
#include "revise/SabunData.h"
#include "tests/support/PatchReader.h"

namespace {

// Copy records are written {source, length, destination}, insert records {destination, data}. The
// tag must supply four readable bytes, since exactly four are copied.
CPatchTable Table(const char* pszTag, uint32_t dwLength, std::vector<CPatchCopyRecord> aCopies,
                  std::vector<CPatchInsertRecord> aInserts) {
  CPatchTable t;
  std::memcpy(t.m_szTag, pszTag, 4);
  t.m_dwRevisedLength = dwLength;
  t.m_aCopies = std::move(aCopies);
  t.m_aInserts = std::move(aInserts);
  return t;
}

// The length is still needed although nothing changes, because the tables after this one are
// placed behind it in the revised font.
CPatchTable Unchanged(const char* pszTag, uint32_t dwLength) {
  CPatchTable t = Table(pszTag, dwLength, {}, {});
  t.m_bUnchanged = true;
  return t;
}

// Uses EXPECT because gtest's ASSERT macros return without a value and so can't be used in a
// function that returns one. If the writer fails, the test is marked failed and carries on with
// whatever bytes came back.
std::vector<uint8_t> Write(const CPatchDescription& desc) {
  std::vector<uint8_t> ab;
  EXPECT_TRUE(WritePatch(desc, &ab));
  return ab;
}

// A small patch: "head" replaced by one insert, "name" unchanged, "CFF " from
// copies and inserts. Entry order by tag: "CFF ", "head", "name".
CPatchDescription SmallPatch() {
  CPatchDescription d;
  d.m_strFontName = "Plinth Mincho Pro L";
  d.m_dwInstalledRevision = 0x00010002;
  // Eight different bytes, D0 to D7, so that a date read from a shifted position shows up.
  for (int i = 0; i < 8; ++i) d.m_abPatchDate[i] = static_cast<uint8_t>(0xD0 + i);
  d.m_aTables.push_back(Table("head", 54, {}, {{0, std::vector<uint8_t>(54, 0x48)}}));
  d.m_aTables.push_back(Unchanged("name", 100));
  // The four records tile the 20 bytes: copy to 0..8, insert at 8..12, copy from source 10 to
  // 12..18, insert at 18..20. The second copy has a source unlike its destination, so swapped
  // fields would be noticed.
  d.m_aTables.push_back(Table("CFF ", 20, {{0, 8, 0}, {10, 6, 12}}, {{8, {1, 2, 3, 4}}, {18, {5, 6}}}));
  return d;
}

// Entries have a fixed size and follow the header directly. The tests below patch fields inside an
// entry: the directory index at +4, the difference offset at +6 and the revised length at +10.
size_t EntryAt(size_t i) { return kPatchHeaderSize + kPatchEntrySize * i; }

}  // namespace

TEST(PatchHeader, ReadPatchHeader) {
  const std::vector<uint8_t> ab = Write(SmallPatch());
  char szName[33];
  // The 0x55 filler proves that the reader ends a short name itself: the string compare passes
  // only if a zero lands right after the 19 characters.
  std::memset(szName, 0x55, sizeof(szName));
  szName[32] = 0;
  uint32_t dwRevision = 0;
  ASSERT_TRUE(ReadPatchHeader(CConstBytes(ab.data(), ab.size()), szName, &dwRevision));
  EXPECT_STREQ(szName, "Plinth Mincho Pro L");
  EXPECT_EQ(dwRevision, 0x00010002u);
}

TEST(PatchHeader, NameOf32BytesGetsTheCallersZero) {
  CPatchDescription d = SmallPatch();
  d.m_strFontName = std::string(32, 'Z');
  const std::vector<uint8_t> ab = Write(d);
  char szName[33];
  std::memset(szName, 0x55, sizeof(szName));
  // A name of 32 characters fills its field and leaves no room for a zero. The caller must
  // therefore bring 33 bytes and set the last one to zero beforehand.
  szName[32] = 0;
  uint32_t dwRevision = 0;
  ASSERT_TRUE(ReadPatchHeader(CConstBytes(ab.data(), ab.size()), szName, &dwRevision));
  EXPECT_EQ(std::string(szName), std::string(32, 'Z'));
}

TEST(PatchHeader, RefusedHeaders) {
  const std::vector<uint8_t> abGood = Write(SmallPatch());
  std::vector<uint8_t> abMagic = abGood;
  // One letter in the wrong case is enough: the magic is compared byte for byte.
  abMagic[3] = 'f';
  const struct {
    const char* pszWhat;
    std::vector<uint8_t> ab;
  } cases[] = {
      {"empty", {}},
      {"52 bytes", std::vector<uint8_t>(abGood.begin(), abGood.begin() + 52)},
      {"magic VKPf", abMagic},
      {"magic only", {'V', 'K', 'P', 'F'}},
  };
  for (const auto& c : cases) {
    char szName[33] = {};
    uint32_t dwRevision = 0;
    EXPECT_FALSE(ReadPatchHeader(CConstBytes(c.ab.empty() ? nullptr : c.ab.data(), c.ab.size()), szName, &dwRevision))
        << c.pszWhat;
    // The full loader must refuse the same bytes as the header reader, so that the two can't
    // disagree on what a patch is.
    EXPECT_FALSE(testsupport::LoadPatch(c.ab)) << c.pszWhat;
  }
}

TEST(PatchLoad, HeaderEntriesAndRecords) {
  const std::vector<uint8_t> ab = Write(SmallPatch());
  const std::unique_ptr<CMakeSabunData> pPatch = testsupport::LoadPatch(ab);
  ASSERT_TRUE(pPatch);
  const CMakeSabunData& patch = *pPatch;
  EXPECT_EQ(std::memcmp(patch.Magic(), "VKPF", 4), 0);
  EXPECT_EQ(testsupport::PatchFontName(patch), "Plinth Mincho Pro L");
  EXPECT_EQ(patch.Revision(), 0x00010002u);
  EXPECT_EQ(patch.TableCount(), 3);
  EXPECT_EQ(patch.PatchDate()[0], 0xD0);
  EXPECT_EQ(patch.PatchDate()[7], 0xD7);
  EXPECT_EQ(patch.PatchBytes().size(), ab.size());
  // Since the patch is not copied, the byte buffer has to outlive the reader and the entries and
  // records taken from it.
  EXPECT_EQ(patch.PatchBytes().data(), ab.data());  // read where it lies
  ASSERT_EQ(patch.EntryCount(), 3u);

  // "CFF " was described last but is entry 0, because the writer sorts entries by tag.
  const CSabunTagObject& cff = *patch.Entry(0);
  EXPECT_STREQ(cff.m_szTag, "CFF ");
  EXPECT_TRUE(cff.m_bHasDifference);
  EXPECT_EQ(cff.m_dwRevisedLength, 20u);
  ASSERT_EQ(cff.m_aOldTags.GetSize(), 2u);
  EXPECT_EQ(cff.m_aOldTags[1]->m_dwSrcOffset, 10u);
  EXPECT_EQ(cff.m_aOldTags[1]->m_dwLength, 6u);
  EXPECT_EQ(cff.m_aOldTags[1]->m_dwDstOffset, 12u);
  ASSERT_EQ(cff.m_aNewTags.GetSize(), 2u);
  EXPECT_EQ(cff.m_aNewTags[0]->m_dwDstOffset, 8u);
  EXPECT_EQ(cff.m_aNewTags[0]->m_dwLength, 4u);
  // The data is read where it lies in the patch, not copied.
  const uint8_t* pData = cff.m_aNewTags[0]->m_pData;
  ASSERT_GE(pData, ab.data());
  ASSERT_LE(pData + 4, ab.data() + ab.size());
  EXPECT_EQ(std::vector<uint8_t>(pData, pData + 4), (std::vector<uint8_t>{1, 2, 3, 4}));

  const CSabunTagObject& head = *patch.Entry(1);
  EXPECT_EQ(head.m_aOldTags.GetSize(), 0u);
  ASSERT_EQ(head.m_aNewTags.GetSize(), 1u);  // whole table replaced
  EXPECT_EQ(head.m_aNewTags[0]->m_dwLength, 54u);

  const CSabunTagObject& name = *patch.Entry(2);
  // A difference offset of 0 marks an unchanged table: the entry has no block, hence no records.
  EXPECT_EQ(name.m_dwDiffOffset, 0u);
  EXPECT_FALSE(name.m_bHasDifference);
  EXPECT_EQ(name.m_aOldTags.GetSize() + name.m_aNewTags.GetSize(), 0u);
}

TEST(PatchLoad, TableCountZero) {
  CPatchDescription d = SmallPatch();
  d.m_aTables.clear();
  const std::vector<uint8_t> ab = Write(d);
  // With no tables the patch is just its header, and it still loads.
  ASSERT_EQ(ab.size(), kPatchHeaderSize);
  const std::unique_ptr<CMakeSabunData> pPatch = testsupport::LoadPatch(ab);
  ASSERT_TRUE(pPatch);
  EXPECT_EQ(pPatch->EntryCount(), 0u);
  EXPECT_EQ(pPatch->FindEntry(0), nullptr);
}

TEST(PatchLoad, CopyCountWithTopBitMeansNoCopies) {
  // One table: copy count 0 stored, one insert. Then rewrite the copy count
  // as 0x80000000: the insert count still follows it directly.
  CPatchDescription d = SmallPatch();
  d.m_aTables = {Table("maxp", 6, {}, {{0, {0, 0, 0x50, 0, 1, 2}}})};
  for (uint32_t dwCount : {0u, 0x80000000u, 0xFFFFFFFFu}) {
    std::vector<uint8_t> ab = Write(d);
    // The entry's difference offset leads to its block, which starts with the copy count.
    const uint32_t dwDiff = ReadBE32(&ab[EntryAt(0) + 6]);
    WriteBE32(&ab[dwDiff], dwCount);
    const std::unique_ptr<CMakeSabunData> pPatch = testsupport::LoadPatch(ab);
    ASSERT_TRUE(pPatch) << dwCount;
    const CSabunTagObject& e = *pPatch->Entry(0);
    EXPECT_EQ(e.m_aOldTags.GetSize(), 0u) << dwCount;
    ASSERT_EQ(e.m_aNewTags.GetSize(), 1u) << dwCount;
    EXPECT_EQ(e.m_aNewTags[0]->m_dwLength, 6u);
    // Checking a byte inside the data shows that the insert record was read from its right place
    // and not shifted by the odd copy count.
    EXPECT_EQ(e.m_aNewTags[0]->m_pData[2], 0x50);
  }
}

TEST(PatchLoad, InsertCountWithTopBitMeansNoInserts) {
  CPatchDescription d = SmallPatch();
  d.m_aTables = {Table("post", 8, {{0, 8, 0}}, {})};
  std::vector<uint8_t> ab = Write(d);
  const uint32_t dwDiff = ReadBE32(&ab[EntryAt(0) + 6]);
  // The insert count comes after the 4-byte copy count and one 12-byte copy record. With its top
  // bit set it means none, while the copy before it is kept.
  WriteBE32(&ab[dwDiff + 4 + 12], 0x80000001u);
  const std::unique_ptr<CMakeSabunData> pPatch = testsupport::LoadPatch(ab);
  ASSERT_TRUE(pPatch);
  EXPECT_EQ(pPatch->Entry(0)->m_aOldTags.GetSize(), 1u);
  EXPECT_EQ(pPatch->Entry(0)->m_aNewTags.GetSize(), 0u);
}

TEST(PatchLoad, DuplicateDirectoryIndexFindsTheFirst) {
  std::vector<uint8_t> ab = Write(SmallPatch());
  ab[EntryAt(2) + 4] = 0;  // "name" now claims index 0 as well, after "CFF "
  const std::unique_ptr<CMakeSabunData> pPatch = testsupport::LoadPatch(ab);
  ASSERT_TRUE(pPatch);
  const CMakeSabunData& patch = *pPatch;
  ASSERT_NE(patch.FindEntry(0), nullptr);
  EXPECT_STREQ(patch.FindEntry(0)->m_szTag, "CFF ");
  EXPECT_STREQ(patch.FindEntry(1)->m_szTag, "head");
  EXPECT_EQ(patch.FindEntry(2), nullptr);
  EXPECT_EQ(patch.FindEntry(-1), nullptr);
  // The index must not be cut down to a byte before the search: 256 would become 0 and wrongly
  // find "CFF ".
  EXPECT_EQ(patch.FindEntry(256), nullptr);
}

// A refused patch makes no reader; a tool that shows it (fontpatch info) is
// given the entries read up to the refusal, the refused one last with what it
// had read.
TEST(PatchLoad, RefusedPatchHandsOutOnlyTheEntriesReadSoFar) {
  const std::vector<uint8_t> abGood = Write(SmallPatch());
  const uint32_t dwHead = ReadBE32(&abGood[EntryAt(1) + 6]);
  std::vector<uint8_t> abOffset = abGood;  // "name" names a block past the end
  WriteBE32(&abOffset[EntryAt(2) + 6], static_cast<uint32_t>(abOffset.size()));
  std::vector<uint8_t> abBlock = abGood;  // "head"'s insert runs past the end
  // Past the copy count (0, so no copy records), the insert count and the insert's destination, 4
  // bytes each, lies the insert's length.
  WriteBE32(&abBlock[dwHead + 4 + 4 + 4], 0x00FFFFFFu);
  const struct {
    const char* pszWhat;
    // A reference, so the edited patches above must live as long as the table of cases.
    const std::vector<uint8_t>& ab;
    ERefusal eRefusal;
    size_t nEntries;
    // Tells how far the last entry got. A bad offset is refused before the entry is marked as
    // having a difference; a bad record is found only while its block is being read, after the
    // mark is set.
    bool bLastHasDifference;
  } cases[] = {
      {"difference offset of the third entry", abOffset, ERefusal::kPatchDifferenceOffset, 3, false},
      {"block of the second entry", abBlock, ERefusal::kPatchRecordsPastEnd, 2, true},
  };
  for (const auto& c : cases) {
    ERefusal eRefusal = ERefusal::kNone;
    CSortArray<CSabunTagObject> aSoFar;
    EXPECT_FALSE(CMakeSabunData::Create(c.ab.data(), c.ab.size(), &eRefusal, &aSoFar)) << c.pszWhat;
    EXPECT_EQ(c.eRefusal, eRefusal) << c.pszWhat;
    ASSERT_EQ(c.nEntries, aSoFar.GetSize()) << c.pszWhat;
    EXPECT_STREQ("CFF ", aSoFar[0]->m_szTag) << c.pszWhat;
    // Entries before the refused one are complete: "CFF " has both its copies.
    EXPECT_EQ(2u, aSoFar[0]->m_aOldTags.GetSize()) << c.pszWhat;
    EXPECT_EQ(c.bLastHasDifference, aSoFar[c.nEntries - 1]->m_bHasDifference) << c.pszWhat;
  }
  // A patch that passes hands out nothing beside its reader.
  ERefusal eRefusal = ERefusal::kNone;
  CSortArray<CSabunTagObject> aSoFar;
  EXPECT_TRUE(CMakeSabunData::Create(abGood.data(), abGood.size(), &eRefusal, &aSoFar));
  // After success the entries belong to the reader alone, so the caller's array stays empty.
  EXPECT_EQ(0u, aSoFar.GetSize());
  // No bytes at all: missing, nothing read.
  EXPECT_FALSE(CMakeSabunData::Create(nullptr, 0, &eRefusal, &aSoFar));
  EXPECT_EQ(ERefusal::kPatchMissing, eRefusal);
  EXPECT_EQ(0u, aSoFar.GetSize());
}

TEST(PatchLoad, MalformedPatchesAreRefused) {
  const std::vector<uint8_t> abGood = Write(SmallPatch());
  // Blocks in entry order: "CFF " first, then "head".
  const uint32_t dwCff = ReadBE32(&abGood[EntryAt(0) + 6]);
  const uint32_t dwHead = ReadBE32(&abGood[EntryAt(1) + 6]);
  // The place of the "CFF " insert count, behind the copy count and two 12-byte copy records.
  const size_t nCffInserts = dwCff + 4 + 12 * 2;
  // The place of the first insert record of "head", behind its two counts: destination at +0,
  // length at +4, data from +8.
  const size_t nHeadInsert = dwHead + 4 + 4;

  // Each case starts from a fresh copy of the good patch, so its refusal comes from its own edit
  // and not from an earlier one.
  auto Edit = [&](auto fn) {
    std::vector<uint8_t> ab = abGood;
    fn(ab);
    return ab;
  };
  // The first group of cases breaks the bounds of the patch itself. The block of "head" is last in
  // the patch, so raising its insert length from 54 to 55 reaches just one byte past the end.
  // Cutting at +10 leaves 6 of the 12 bytes of a copy record, and cutting at +6 leaves half of the
  // insert count.
  const struct {
    const char* pszWhat;
    std::vector<uint8_t> ab;
  } cases[] = {
      {"cut inside the header", std::vector<uint8_t>(abGood.begin(), abGood.begin() + 40)},
      {"entries run past the end", Edit([](std::vector<uint8_t>& ab) { ab.resize(EntryAt(2) + 10); })},
      {"table count past the end", Edit([](std::vector<uint8_t>& ab) { ab[44] = 255; })},
      {"difference offset equals the size", Edit([&](std::vector<uint8_t>& ab) { WriteBE32(&ab[EntryAt(2) + 6], static_cast<uint32_t>(ab.size())); })},
      {"difference offset past the size", Edit([](std::vector<uint8_t>& ab) { WriteBE32(&ab[EntryAt(0) + 6], 0xFFFFFFF0u); })},
      {"copy count past the end", Edit([&](std::vector<uint8_t>& ab) { WriteBE32(&ab[dwCff], 0x7FFFFFFFu); })},
      {"copy records cut off", Edit([&](std::vector<uint8_t>& ab) { WriteBE32(&ab[dwHead], 1); ab.resize(dwHead + 10); })},
      {"insert count past the end", Edit([&](std::vector<uint8_t>& ab) { WriteBE32(&ab[nCffInserts], 0x10000000u); })},
      {"insert length past the end", Edit([&](std::vector<uint8_t>& ab) { WriteBE32(&ab[nHeadInsert + 4], 55); })},
      {"insert length wraps", Edit([&](std::vector<uint8_t>& ab) { WriteBE32(&ab[nHeadInsert + 4], 0xFFFFFFFFu); })},
      {"last block cut short", Edit([](std::vector<uint8_t>& ab) { ab.pop_back(); })},
      {"insert count missing", Edit([&](std::vector<uint8_t>& ab) { ab.resize(dwHead + 4 + 2); })},
      {"copy destination past RoundUp4(revised length)", Edit([&](std::vector<uint8_t>& ab) { WriteBE32(&ab[dwCff + 4 + 12 + 8], 15); })},
      {"copy destination wraps", Edit([&](std::vector<uint8_t>& ab) { WriteBE32(&ab[dwCff + 4 + 8], 0xFFFFFFFCu); })},
      {"insert destination past RoundUp4(revised length)", Edit([&](std::vector<uint8_t>& ab) { WriteBE32(&ab[nHeadInsert], 3); })},
      {"revised length shrunk under the records", Edit([](std::vector<uint8_t>& ab) { WriteBE32(&ab[EntryAt(0) + 10], 16); })},
      {"magic not VKPF", Edit([](std::vector<uint8_t>& ab) { ab[0] = 'X'; })},
  };
  // The destination cases stay inside the patch but leave the revised table. For "CFF ", 15 + 6 =
  // 21 is over 20, and 0xFFFFFFFC + 8 wraps to 4 in 32 bits. For "head", 3 + 54 = 57 is over 56. A
  // revised length of 16 no longer holds the copy that ends at 18.
  for (const auto& c : cases) EXPECT_FALSE(testsupport::LoadPatch(c.ab)) << c.pszWhat;
  // The unedited patch loads, which shows that the refusals above are due to the edits.
  EXPECT_TRUE(testsupport::LoadPatch(abGood));
  // Writes into the padding of the revised table stay inside its buffer.
  std::vector<uint8_t> abPad = abGood;
  WriteBE32(&abPad[nHeadInsert], 2);  // 54 bytes at 2 end at RoundUp4(54) = 56
  EXPECT_TRUE(testsupport::LoadPatch(abPad));
}
