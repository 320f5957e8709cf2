// Native builds meet the program's paths only in tests, written in Shift-JIS.
#include "paths/PathRules.h"

bool IsPathLeadByte(unsigned char c) { return IsShiftJisLeadByte(c); }
