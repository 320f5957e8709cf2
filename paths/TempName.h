// New temporary files under fresh names: the one naming rule of the program's
// temporary files (the update definition's .ini, the revised font) and the
// retry on a name that is taken. The names are only time + a small random
// number, so a file is always created new (never opened when it is already
// there) and another name is tried when one is taken.
#pragma once

#include <cstddef>

// Names tried before giving up: past this many taken names the temporary
// folder is not usable for us.
constexpr int kTempNameAttempts = 1000;

// A fresh name: the user's temporary folder with its trailing separator
// (Windows: GetTempPath; here TMPDIR or /tmp), the current time in seconds
// since 1970 and rand() % 255, with nothing between them, then pszExtension
// ("" for none). rand() is not seeded here: SeedTempNames (revise/FileIO.h)
// seeds it once per process. False when the folder is unknown or the name
// does not fit into cbPath bytes with its zero.
bool MakeTempName(char* pszPath, size_t cbPath, const char* pszExtension);

// What the create step of CreateUnderTempName answers.
enum {
  TEMP_CREATED = 0,        // the file was created new under this name
  TEMP_NAME_TAKEN = 1,     // a file of this name is already there: untouched, try another
  TEMP_CREATE_FAILED = 2,  // anything else: give up
};

// Creates a new temporary file: makes a fresh name (MakeTempName) into
// pszPath and calls create(pszPath), which creates the file new (CREATE_NEW,
// O_EXCL) and answers TEMP_CREATED, TEMP_NAME_TAKEN or TEMP_CREATE_FAILED; a
// taken name is followed by a fresh one, at most kTempNameAttempts names in
// all. True when create made the file; pszPath then holds its name.
template <typename CREATE>
bool CreateUnderTempName(char* pszPath, size_t cbPath, const char* pszExtension, CREATE create) {
  for (int nAttempt = 0; nAttempt < kTempNameAttempts; ++nAttempt) {
    if (!MakeTempName(pszPath, cbPath, pszExtension)) return false;
    const int nCreate = create(static_cast<const char*>(pszPath));
    if (nCreate != TEMP_NAME_TAKEN) return nCreate == TEMP_CREATED;
  }
  return false;
}
