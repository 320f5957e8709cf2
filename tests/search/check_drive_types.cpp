// Checks, before a walk test runs, that the prefix's drives are exactly the
// expected ones with the expected types, as the walk will see them
// (GetLogicalDriveStrings, GetDriveType). Run in the same Wine server as the
// test that follows, so that the test gets the same answers.
//
// Usage: check_drive_types LETTER=TYPE...   (TYPE: fixed, removable, remote,
//        cdrom; e.g. C=fixed D=removable E=remote F=cdrom)
// Exit 0 when every drive matches; otherwise prints the drives it sees and
// exits 1. GetDriveType asks the mount manager, which may still be starting
// in a new server (a drive it does not know yet counts as fixed): the check
// looks again for up to 60 seconds before it fails.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char* TypeName(UINT uType) {
  switch (uType) {
    case DRIVE_FIXED: return "fixed";
    case DRIVE_REMOVABLE: return "removable";
    case DRIVE_REMOTE: return "remote";
    case DRIVE_CDROM: return "cdrom";
    case DRIVE_RAMDISK: return "ramdisk";
    case DRIVE_NO_ROOT_DIR: return "no-root";
    default: return "unknown";
  }
}

// "C=fixed D=removable ..." as the drives are now.
std::string Actual() {
  char sz[512] = {};
  const DWORD n = GetLogicalDriveStringsA(sizeof sz, sz);
  if (n == 0 || n >= sizeof sz) return "<no drive list>";
  std::string str;
  for (const char* p = sz; *p; p += strlen(p) + 1) {
    if (!str.empty()) str += ' ';
    str += p[0];
    str += '=';
    str += TypeName(GetDriveTypeA(p));
  }
  return str;
}

}  // namespace

int main(int argc, char** argv) {
  std::string strWant;
  for (int i = 1; i < argc; ++i) {
    if (!strWant.empty()) strWant += ' ';
    strWant += argv[i];
  }
  if (strWant.empty()) {
    fprintf(stderr, "usage: check_drive_types LETTER=TYPE...\n");
    return 2;
  }
  std::string strGot = Actual();
  for (int nTry = 0; strGot != strWant && nTry < 600; ++nTry) {
    Sleep(100);
    strGot = Actual();
  }
  if (strGot != strWant) {
    fprintf(stderr, "check_drive_types: the prefix's drives are not the test's own\n  expected: %s\n  seen:     %s\n",
            strWant.c_str(), strGot.c_str());
    return 1;
  }
  printf("drives: %s\n", strGot.c_str());
  return 0;
}
