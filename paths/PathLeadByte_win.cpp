// The system's own lead-byte rule for paths: that of its ANSI code page.
#include <windows.h>

#include "paths/PathRules.h"

bool IsPathLeadByte(unsigned char c) { return ::IsDBCSLeadByte(c) != FALSE; }
