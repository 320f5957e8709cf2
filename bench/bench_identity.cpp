// Qualification of hostile files: the font identity read of a file whose
// directory names one large name table 2,000 times, against one pass over the
// same bytes (the word sum), side by side, medians of several rounds. Prints
// the ratio; the work must grow with the file's size, so it stays small.
//
//     bench_identity [MiB]   (default 64, as the case was reported)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "otf/OpenType.h"
#include "revise/OpenTypeManager.h"

namespace {

std::vector<uint8_t> HostileFont(size_t nTableBytes) {
  constexpr size_t kRecords = 2000;
  std::vector<uint8_t> ab(12 + 16 * kRecords, 0);
  WriteBE32(&ab[0], kSfntVersionCff);
  WriteBE16(&ab[4], kRecords);
  const uint32_t dwTable = static_cast<uint32_t>(ab.size());
  for (size_t i = 0; i < kRecords; ++i) {
    std::memcpy(&ab[12 + 16 * i], "name", 4);
    WriteBE32(&ab[12 + 16 * i + 8], dwTable);
    WriteBE32(&ab[12 + 16 * i + 12], static_cast<uint32_t>(nTableBytes));
  }
  ab.resize(dwTable + nTableBytes, 0);
  WriteBE16(&ab[dwTable + 2], 0xFFFF);  // 65,535 records, every string empty
  return ab;
}

template <typename F>
double Median(int nRounds, F fn) {
  std::vector<double> a;
  for (int i = 0; i < nRounds; ++i) {
    const auto t = std::chrono::steady_clock::now();
    fn();
    a.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count());
  }
  std::sort(a.begin(), a.end());
  return a[a.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const size_t nMiB = argc > 1 ? static_cast<size_t>(std::atoi(argv[1])) : 64;
  const std::vector<uint8_t> abFont = HostileFont(nMiB << 20);
  volatile uint32_t dwSink = 0;
  double dIdentity = 0, dSum = 0;
  std::vector<double> aIdentity, aSum;
  for (int round = 0; round < 5; ++round) {
    aIdentity.push_back(Median(1, [&] {
      uint32_t dwRevision = 0;
      char szName[260];
      dwSink = dwSink + (COpenTypeManager::ReadFontIdentityFromBytes(abFont.data(), abFont.size(), &dwRevision, szName) ? 1 : 0);
    }));
    aSum.push_back(Median(1, [&] { dwSink = dwSink + COpenTypeManager::WordSum(abFont.data(), abFont.size()); }));
  }
  std::sort(aIdentity.begin(), aIdentity.end());
  std::sort(aSum.begin(), aSum.end());
  dIdentity = aIdentity[2];
  dSum = aSum[2];
  std::printf("identity read, %zu MiB name table named 2,000 times: %.4f s\n", nMiB, dIdentity);
  std::printf("one word-sum pass over the same %zu bytes:            %.4f s\n", abFont.size(), dSum);
  std::printf("ratio: %.2fx\n", dIdentity / dSum);
  return 0;
}
