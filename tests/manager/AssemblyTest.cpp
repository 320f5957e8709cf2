// Assembly of the revised font on buffers: placing, licence strings,
// checksums and word sums. Malformed fonts and patches are the hostile
// corpus's (tests/hostile).
#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>

#include "revise/OpenTypeManager.h"
#include "revise/SabunData.h"
#include "tests/manager/ManagerFixture.h"
#include "tests/manager/ManagerTestUtil.h"

namespace {

EBuild Build(const std::vector<uint8_t>& abInstalled, const std::vector<uint8_t>& abPatch,
             std::vector<uint8_t>* pabOut) {
  COpenTypeManager manager;
  return manager.BuildRevisedBytes(abInstalled.data(), abInstalled.size(), abPatch.data(), abPatch.size(), pabOut);
}

TEST(Assembly, RevisedFontIsTheReleaseWithTheInstalledLicenceStrings) {
  const mfx::CFixture f = mfx::MakeFixture();
  std::vector<uint8_t> abOut;
  ASSERT_EQ(EBuild::kOk, Build(f.Installed(), mfx::MakePatch(f), &abOut));
  EXPECT_EQ("same", mtu::FirstDifference(f.Expected(), abOut));
  EXPECT_EQ(kFontChecksumMagic, COpenTypeManager::WordSum(abOut.data(), abOut.size()));
}

struct CLicenceCase {
  const char* m_pszName;
  mfx::CLicenceLengths m_lengths;
};

class LicenceStrings : public ::testing::TestWithParam<CLicenceCase> {};

// The expected name table carries the installed strings cut or zero-padded
// to each revised record's length.
TEST_P(LicenceStrings, RecordsGetTheInstalledStringsAtTheirOwnLength) {
  const mfx::CFixture f = mfx::MakeFixture(GetParam().m_lengths);
  std::vector<uint8_t> abOut;
  ASSERT_EQ(EBuild::kOk, Build(f.Installed(), mfx::MakePatch(f), &abOut));
  EXPECT_EQ("same", mtu::FirstDifference(f.Expected(), abOut));
}

INSTANTIATE_TEST_SUITE_P(
    Assembly, LicenceStrings,
    ::testing::Values(
        CLicenceCase{"SameLengths", {64, 128, 64, 128, false}},
        CLicenceCase{"LongWindowsTextCutToRecord", {40, 300, 64, 128, false}},
        CLicenceCase{"ShorterStringLeavesZeros", {64, 128, 80, 160, false}},
        CLicenceCase{"TenByteRecord", {64, 128, 10, 10, false}},
        // Past 255 bytes the installed text is still whole, then zeros.
        CLicenceCase{"RecordLongerThan255", {40, 300, 64, 400, false}},
        CLicenceCase{"InstalledLongerThan255FitsLongRecord", {40, 300, 64, 300, false}},
        CLicenceCase{"JapaneseRecordGetsWindowsString", {64, 128, 64, 128, true}}),
    [](const ::testing::TestParamInfo<CLicenceCase>& info) { return std::string(info.param.m_pszName); });

// A revised font whose length is not a multiple of four: its last bytes enter
// checkSumAdjustment as a zero-padded word but not the word sum.
TEST(Assembly, LengthNotMultipleOfFour) {
  const mfx::CFixture f = mfx::MakeFixture(mfx::CLicenceLengths(), 30);
  std::vector<uint8_t> abPatch = mfx::MakePatch(f);
  const uint32_t dwLength = ReadBE32(&abPatch[mfx::kPatchRevisedLengthAt]);
  WriteBE32(&abPatch[mfx::kPatchRevisedLengthAt], dwLength - 2);
  std::vector<uint8_t> abOut;
  ASSERT_EQ(EBuild::kOk, Build(f.Installed(), abPatch, &abOut));
  std::vector<uint8_t> abExpected = f.Expected();
  abExpected.resize(dwLength - 2);
  EXPECT_EQ("same", mtu::FirstDifference(abExpected, abOut));
  // Summed here byte by byte, not with the function that set the adjustment:
  // the whole font with its last word zero-padded, and the whole words only.
  uint32_t dwPadded = 0, dwWhole = 0;
  for (size_t i = 0; i < abOut.size(); ++i) {
    const uint32_t dwByte = static_cast<uint32_t>(abOut[i]) << (8 * (3 - i % 4));
    dwPadded += dwByte;
    if (i < abOut.size() / 4 * 4) dwWhole += dwByte;
  }
  EXPECT_EQ(kFontChecksumMagic, dwPadded);
  EXPECT_NE(kFontChecksumMagic, dwWhole);
  EXPECT_EQ(dwWhole, COpenTypeManager::WordSum(abOut.data(), abOut.size()));
}

// Tables need not be aligned: real fonts exist with tables at odd offsets.
// The table placed last moved on by one byte (the font one word longer) is
// placed there, the bytes before it zero, and the font's sums hold.
TEST(Assembly, UnalignedTableIsPlacedWhereThePatchSays) {
  const mfx::CFixture f = mfx::MakeFixture();
  std::vector<uint8_t> abPatch = mfx::MakePatch(f);
  const size_t nCount = abPatch[mfx::kPatchTableCountAt];
  size_t nLast = 0;
  for (size_t i = 0; i < nCount; ++i) {
    if (ReadBE32(&abPatch[mfx::PatchEntryAt(i) + 14]) > ReadBE32(&abPatch[mfx::PatchEntryAt(nLast) + 14])) nLast = i;
  }
  const size_t e = mfx::PatchEntryAt(nLast);
  const uint32_t dwOffset = ReadBE32(&abPatch[e + 14]);
  WriteBE32(&abPatch[e + 14], dwOffset + 1);
  WriteBE32(&abPatch[mfx::kPatchRevisedLengthAt], ReadBE32(&abPatch[mfx::kPatchRevisedLengthAt]) + 4);
  std::vector<uint8_t> abOut;
  ASSERT_EQ(EBuild::kOk, Build(f.Installed(), abPatch, &abOut));
  const std::vector<uint8_t> abExpected = f.Expected();
  // The moved table's bytes, one byte further on; a zero byte before them.
  const char* pszTag = reinterpret_cast<const char*>(&abPatch[e]);
  size_t nRecord = 12;
  while (std::memcmp(&abOut[nRecord], pszTag, 4) != 0) nRecord += 16;
  EXPECT_EQ(dwOffset + 1, ReadBE32(&abOut[nRecord + 8]));
  const uint32_t dwLength = ReadBE32(&abOut[nRecord + 12]);
  EXPECT_EQ(0, abOut[dwOffset]);
  EXPECT_TRUE(std::equal(abExpected.begin() + dwOffset, abExpected.begin() + dwOffset + dwLength,
                         abOut.begin() + dwOffset + 1));
  EXPECT_EQ(kFontChecksumMagic, COpenTypeManager::WordSum(abOut.data(), abOut.size()));
}

// Steps of the assembly through the manager's own fields.
class AssemblySteps : public ::testing::Test {
 protected:
  // Reads the installed fixture from bytes and loads the patch.
  void Load(const mfx::CFixture& f) {
    m_manager.Reset();
    m_abInstalled = f.Installed();
    m_abPatch = mfx::MakePatch(f);
    ASSERT_EQ(ERevise::kOk, m_manager.BorrowInstalledFont(m_abInstalled.data(), m_abInstalled.size()));
    ASSERT_TRUE(m_manager.CaptureAllLicenceStrings());
    ERefusal eRefusal = ERefusal::kNone;
    std::unique_ptr<CMakeSabunData> pPatch = CMakeSabunData::Create(m_abPatch.data(), m_abPatch.size(), &eRefusal);
    ASSERT_TRUE(pPatch);
    CManagerTestAccess::SetPatch(m_manager, std::move(pPatch));
  }

  std::vector<uint8_t> m_abInstalled, m_abPatch;
  COpenTypeManager m_manager;
};

TEST_F(AssemblySteps, ReportsLicenceAndChecksumStepsAndStopsOnCancel) {
  const mfx::CFixture f = mfx::MakeFixture();
  const char* pszPath = "C:\\Fonts\\FixtureSans-Regular.otf";
  struct CCase {
    int m_nCancelAt;
    EBuild m_eResult;
    std::vector<int> m_anCurrents;
  };
  for (const CCase& c : {CCase{-1, EBuild::kOk, {65, 75}}, CCase{65, EBuild::kCancelled, {65}},
                         CCase{75, EBuild::kCancelled, {65, 75}}}) {
    SCOPED_TRACE(c.m_nCancelAt);
    Load(f);
    mtu::CRecorder recorder;
    recorder.m_nCancelAt = c.m_nCancelAt;
    EXPECT_EQ(c.m_eResult,
              m_manager.AssembleRevisedFont(CRevisionProgress(pszPath, mtu::RecordProgress, &recorder, 3, 2)));
    EXPECT_EQ(c.m_anCurrents, recorder.Currents());
    ASSERT_FALSE(recorder.m_aReports.empty());
    EXPECT_EQ(87, recorder.m_aReports[0].m_nOverall);
    EXPECT_EQ(mtu::Sprintf(kTextRevising, pszPath), recorder.m_aReports[0].m_strText1);
    EXPECT_EQ(mtu::Sprintf(kTextSerial, "FixtureSans-Regular"), recorder.m_aReports[0].m_strText2);
    if (c.m_eResult == EBuild::kOk) {
      const std::vector<uint8_t> abExpected = f.Expected();
      ASSERT_EQ(abExpected.size(), m_manager.RevisedFont().Length());
      EXPECT_EQ("same", mtu::FirstDifference(abExpected, mtu::RevisedBytes(m_manager)));
    }
  }
}

TEST_F(AssemblySteps, CancelAtChecksumLeavesTheAdjustmentUnstored) {
  Load(mfx::MakeFixture());
  mtu::CRecorder recorder;
  recorder.m_nCancelAt = ProgressCurrent(EProgress::kChecksum);
  ASSERT_EQ(EBuild::kCancelled,
            m_manager.AssembleRevisedFont(CRevisionProgress("x.otf", mtu::RecordProgress, &recorder, 1, 0)));
  // The head checksum is already taken with the field at zero.
  const std::vector<uint8_t> abFont = mtu::RevisedBytes(m_manager);
  const uint8_t* pFont = abFont.data();
  for (int i = 0; i < m_manager.Installed().Header().m_wNumTables; ++i) {
    const uint8_t* pRecord = pFont + 12 + 16 * i;
    if (std::memcmp(pRecord, "head", 4) == 0) {
      EXPECT_EQ(0u, ReadBE32(pFont + ReadBE32(pRecord + 8) + 8));
    }
  }
}

// The two edits on a font laid by hand: one table in its directory.
TEST(Assembly, NoHeadInRevisedDirectoryGivesNineAfterItsReport) {
  CRevisedFont font;
  std::vector<uint8_t> abFont(12 + 16 + 56, 0);
  std::memcpy(&abFont[12], "name", 4);
  font.Assign(abFont.data(), abFont.size());
  mtu::CRecorder recorder;
  const CRevisionProgress progress("x.otf", mtu::RecordProgress, &recorder, 1, 0);
  ERefusal eRefusal = ERefusal::kNone;
  EXPECT_EQ(EBuild::kNoHead, UpdateChecksums(&font, 1, progress, &eRefusal));
  EXPECT_EQ(ERefusal::kRevisedNoHead, eRefusal);
  EXPECT_EQ(std::vector<int>{75}, recorder.Currents());
  recorder.m_nCancelAt = ProgressCurrent(EProgress::kChecksum);
  EXPECT_EQ(EBuild::kCancelled, UpdateChecksums(&font, 1, progress, &eRefusal));
}

TEST(Assembly, NoNameInRevisedDirectoryGivesEight) {
  CRevisedFont font;
  std::vector<uint8_t> abFont(12 + 16 + 56, 0);
  std::memcpy(&abFont[12], "head", 4);
  font.Assign(abFont.data(), abFont.size());
  const std::vector<uint8_t> abNone;
  ERefusal eRefusal = ERefusal::kNone;
  EXPECT_EQ(EBuild::kNoName, WriteLicenceStrings(&font, 1, abNone, abNone, CRevisionProgress(), &eRefusal));
  EXPECT_EQ(ERefusal::kRevisedNoName, eRefusal);
  EXPECT_EQ(EBuild::kNoName, WriteLicenceStrings(&font, 0, abNone, abNone, CRevisionProgress(), &eRefusal));
}

TEST(WordSum, CountsWholeWordsOnly) {
  const uint8_t ab[] = {0x00, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x12, 0x34, 0x56};
  struct {
    size_t n;
    uint32_t dwSum;
  } aCases[] = {{0, 0}, {3, 0}, {4, 1}, {7, 1}, {8, 0}, {11, 0}};
  for (const auto& c : aCases) EXPECT_EQ(c.dwSum, COpenTypeManager::WordSum(ab, c.n)) << c.n;
}

TEST(Overall, OneFontReportsItsCurrents) {
  for (int nCurrent : {10, 20, 30, 40, 55, 65, 75}) EXPECT_EQ(nCurrent, CRevisionProgress::OverallInteger(nCurrent, 1, 0));
  for (int nCurrent : {90, 100}) EXPECT_EQ(nCurrent, CRevisionProgress::OverallFloat(nCurrent, 1, 0));
}

TEST(Overall, ThirdOfThree) {
  const int anCurrents[] = {10, 20, 30, 40, 55, 65, 75};
  const int anOveralls[] = {69, 72, 76, 79, 84, 87, 91};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(anOveralls[i], CRevisionProgress::OverallInteger(anCurrents[i], 3, 2));
  EXPECT_EQ(96, CRevisionProgress::OverallFloat(90, 3, 2));
  EXPECT_EQ(100, CRevisionProgress::OverallFloat(100, 3, 2));
}

TEST(Overall, LastFontEndsAtExactlyHundred) {
  for (int nTotal = 1; nTotal <= 500; ++nTotal) {
    EXPECT_EQ(100, CRevisionProgress::OverallFloat(100, nTotal, nTotal - 1)) << nTotal;
  }
}

}  // namespace
