// The system code from the real version query. Run by run-wine-tests.sh with
// Wine set to one Windows version and the code expected for it in
// PLINTH_EXPECT_SYSTEM_CODE.
#include <gtest/gtest.h>

#include <cstdlib>

#include "search/SystemCheck.h"

TEST(SystemCode, FromTheVersionQuery) {
  const char* pszExpected = getenv("PLINTH_EXPECT_SYSTEM_CODE");
  ASSERT_NE(pszExpected, nullptr) << "run through run-wine-tests.sh";
  EXPECT_EQ(GetSystemCode(), atoi(pszExpected));
}
