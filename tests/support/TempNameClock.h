// The temporary names' clock stopped for a test: the names the code under
// test makes then carry known seconds, however long the test takes.
#pragma once

#include "paths/TempName.h"

namespace testsupport {

// Ten digits, as the system's clock gives until 2286.
constexpr long long kFixedTempNameSeconds = 1700000000;

// The clock of paths/TempName.h fixed at llSeconds while the object lives,
// the system's again afterwards. One at a time.
class CFixedTempNameClock {
 public:
  explicit CFixedTempNameClock(long long llSeconds = kFixedTempNameSeconds) {
    Seconds() = llSeconds;
    SetTempNameClock(&Now);
  }
  ~CFixedTempNameClock() { SetTempNameClock(nullptr); }
  CFixedTempNameClock(const CFixedTempNameClock&) = delete;
  CFixedTempNameClock& operator=(const CFixedTempNameClock&) = delete;

  long long Get() const { return Seconds(); }

 private:
  static long long& Seconds() {
    static long long s_llSeconds = 0;
    return s_llSeconds;
  }
  static long long Now() { return Seconds(); }
};

}  // namespace testsupport
