// The clock of the temporary names, the same in both trees.
#include <ctime>

#include "paths/TempName.h"

namespace {

long long SystemSeconds() { return static_cast<long long>(std::time(nullptr)); }

TTempNameClock g_pfnTempNameClock = &SystemSeconds;

}  // namespace

void SetTempNameClock(TTempNameClock pfnClock) { g_pfnTempNameClock = pfnClock != nullptr ? pfnClock : &SystemSeconds; }

long long TempNameSeconds() { return g_pfnTempNameClock(); }
