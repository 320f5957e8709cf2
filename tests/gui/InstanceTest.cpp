// The single-instance rule of the application object.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "app/InstanceMutex.h"

namespace {

TEST(InstanceMutex, NameIsTheBaseNameWithUpperCaseExtension) {
  EXPECT_EQ(InstanceMutexName("plinth_202210"), "plinth_202210.EXE");
  EXPECT_EQ(InstanceMutexName("renamed copy"), "renamed copy.EXE");
}

TEST(InstanceMutex, FirstCopyCreatesLaterCopiesEnd) {
  std::string strName = "plinth_instance_test_" + std::to_string(GetCurrentProcessId()) + ".EXE";
  EXPECT_FALSE(IsInstanceRunning(strName));
  bool bOtherCopy = true;
  HANDLE hFirst = CreateInstanceMutex(strName, &bOtherCopy);
  ASSERT_NE(hFirst, nullptr);
  EXPECT_FALSE(bOtherCopy);

  EXPECT_TRUE(IsInstanceRunning(strName));
  // A copy that missed the mutex a moment before it was created.
  HANDLE hSecond = CreateInstanceMutex(strName, &bOtherCopy);
  EXPECT_EQ(hSecond, nullptr);
  EXPECT_TRUE(bOtherCopy);

  // Another executable name is another mutex.
  EXPECT_FALSE(IsInstanceRunning("other_" + strName));

  CloseHandle(hFirst);
  EXPECT_FALSE(IsInstanceRunning(strName)) << "the name is free once the first copy has gone";
}

}  // namespace
