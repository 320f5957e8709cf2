// New temporary files under fresh names: the one naming rule of the program's
// temporary files (the update definition's .ini, the revised font) and the
// retry on a name that is taken. The names are only time + a small random
// number, 255 a second, which anyone can make beforehand: a file is always
// created new (never opened when it is already there), and when those names
// are taken (or refused) the names go on with ones nobody can foresee.
#pragma once

#include <cstddef>

// Names of the time + rand() % 255 form tried while they are taken: enough
// that a few files of others never push us off the form, few enough that a
// folder full of them costs little before the next form.
constexpr int kTempNameAttempts = 64;
// Then names with 128 bits from the system's cryptographic generator: one
// of them being taken already is the sign of a fault, not of a guess, so a
// few tries are plenty.
constexpr int kUnguessableTempNameAttempts = 8;

// The clock the names take their seconds (since 1970) from: the system's
// (std::time) unless another was set. A test sets a fixed one, so that the
// names it expects do not depend on when it runs; null gives the system's
// back. Not for the program itself, which never sets one.
using TTempNameClock = long long (*)();
void SetTempNameClock(TTempNameClock pfnClock);
// The seconds of a name made now, by that clock.
long long TempNameSeconds();

// A fresh name: the user's temporary folder with its trailing separator
// (Windows: GetTempPath; here TMPDIR or /tmp), the current time in seconds
// since 1970 (TempNameSeconds) and rand() % 255, with nothing between them,
// then pszExtension ("" for none). rand() is not seeded here: SeedTempNames
// (revise/FileIO.h) seeds it once per process. False when the folder is
// unknown or the name does not fit into cbPath bytes with its zero.
bool MakeTempName(char* pszPath, size_t cbPath, const char* pszExtension);

// A name nobody can foresee: the same folder, the same seconds, then 32
// lowercase hexadecimal digits of the system's cryptographic random
// generator, then pszExtension. False when the folder is unknown, the
// generator fails or the name does not fit.
bool MakeUnguessableTempName(char* pszPath, size_t cbPath, const char* pszExtension);

// 32 lowercase hexadecimal digits of 128 bits from the system's
// cryptographic random generator, and a zero, in pszHex (at least 33
// bytes). False when the generator fails.
bool MakeUnguessableHex(char* pszHex);

// What the create step of CreateUnderTempName answers.
enum class ETempAttempt {
  kCreated = 0,        // the file was created new under this name
  kNameTaken = 1,     // a file of this name is already there: untouched, try another
  kCreateFailed = 2,  // anything else: give up
};

// Creates a new temporary file: makes a fresh name into pszPath and calls
// create(pszPath), which creates the file new (CREATE_NEW, O_EXCL) and
// answers an ETempAttempt. First names
// of the time + rand() % 255 form (MakeTempName), a fresh one after each
// taken one, at most kTempNameAttempts; once they are used up or one fails
// otherwise (someone may hold a file of that name in a state that refuses
// even a new one), unguessable names (MakeUnguessableTempName), a fresh one
// after each taken one, at most kUnguessableTempNameAttempts; a failure
// there ends the tries. True when create made the file; pszPath then holds
// its name.
template <typename CREATE>
bool CreateUnderTempName(char* pszPath, size_t cbPath, const char* pszExtension, CREATE create) {
  for (int nAttempt = 0; nAttempt < kTempNameAttempts; ++nAttempt) {
    if (!MakeTempName(pszPath, cbPath, pszExtension)) return false;
    const ETempAttempt eCreate = create(static_cast<const char*>(pszPath));
    if (eCreate == ETempAttempt::kCreated) return true;
    if (eCreate != ETempAttempt::kNameTaken) break;
  }
  for (int nAttempt = 0; nAttempt < kUnguessableTempNameAttempts; ++nAttempt) {
    if (!MakeUnguessableTempName(pszPath, cbPath, pszExtension)) return false;
    const ETempAttempt eCreate = create(static_cast<const char*>(pszPath));
    if (eCreate != ETempAttempt::kNameTaken) return eCreate == ETempAttempt::kCreated;
  }
  return false;
}
