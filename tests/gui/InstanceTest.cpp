// The single-instance rule of the application object.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>

#include "app/InstanceMutex.h"

namespace {

TEST(InstanceMutex, NameIsTheBaseNameWithUpperCaseExtension) {
  EXPECT_EQ(InstanceMutexName("plinth_202210"), "plinth_202210.EXE");
  EXPECT_EQ(InstanceMutexName("renamed copy"), "renamed copy.EXE");
}

// What a copy starting in another process sees: this test program started
// again (the same module), with only the second-copy test below, the base
// name in PLINTH_INSTANCE_BASE and what it must find in PLINTH_INSTANCE_EXPECT.
// Returns that process's exit code (0: it found what it was told).
DWORD RunSecondCopy(const std::string& strBaseName, bool bRunning) {
  char szModule[MAX_PATH + 1] = {};
  const DWORD n = GetModuleFileNameA(nullptr, szModule, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return 100;
  std::string strCommand = std::string("\"") + szModule +
                           "\" --gtest_color=no --gtest_filter=InstanceMutexSecondCopy.*";
  SetEnvironmentVariableA("PLINTH_INSTANCE_BASE", strBaseName.c_str());
  SetEnvironmentVariableA("PLINTH_INSTANCE_EXPECT", bRunning ? "running" : "free");
  STARTUPINFOA si = {};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi = {};
  const BOOL bStarted =
      CreateProcessA(nullptr, &strCommand[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
  SetEnvironmentVariableA("PLINTH_INSTANCE_BASE", nullptr);
  SetEnvironmentVariableA("PLINTH_INSTANCE_EXPECT", nullptr);
  if (!bStarted) return 101;
  DWORD dwCode = 102;
  if (WaitForSingleObject(pi.hProcess, 120000) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &dwCode);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return dwCode;
}

// Both copies name the mutex from the same executable name; the first holds
// it, and a second process of that name finds it and ends, whether it looks
// first or learns it when creating.
TEST(InstanceMutex, SecondProcessOfTheSameNameFindsTheFirst) {
  const std::string strBase = "plinth_instance_test_" + std::to_string(GetCurrentProcessId());
  EXPECT_EQ(0u, RunSecondCopy(strBase, false)) << "no copy runs yet";
  bool bOtherCopy = true;
  HANDLE hFirst = CreateInstanceMutex(InstanceMutexName(strBase.c_str()), &bOtherCopy);
  ASSERT_NE(hFirst, nullptr);
  EXPECT_FALSE(bOtherCopy);

  EXPECT_EQ(0u, RunSecondCopy(strBase, true)) << "a second copy must find the first";
  // A copy stored under another name runs alongside.
  EXPECT_EQ(0u, RunSecondCopy("other_" + strBase, false));

  CloseHandle(hFirst);
  EXPECT_EQ(0u, RunSecondCopy(strBase, false)) << "the name is free once the first copy has gone";
}

// Runs only as the process RunSecondCopy starts.
TEST(InstanceMutexSecondCopy, FindsWhatTheFirstLeft) {
  const char* pszBase = std::getenv("PLINTH_INSTANCE_BASE");
  const char* pszExpect = std::getenv("PLINTH_INSTANCE_EXPECT");
  if (pszBase == nullptr || pszExpect == nullptr) GTEST_SKIP() << "runs as the second copy of another test";
  const bool bRunning = std::string(pszExpect) == "running";
  const std::string strName = InstanceMutexName(pszBase);
  EXPECT_EQ(bRunning, IsInstanceRunning(strName));
  // A copy that missed the mutex a moment before it was created learns it here.
  bool bOtherCopy = !bRunning;
  HANDLE hMutex = CreateInstanceMutex(strName, &bOtherCopy);
  EXPECT_EQ(bRunning, bOtherCopy);
  EXPECT_EQ(bRunning, hMutex == nullptr);
  if (hMutex != nullptr) CloseHandle(hMutex);
}

}  // namespace
