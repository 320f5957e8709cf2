// The test font builder lives in tests/support/FontBuilder.h; this name is
// kept for the fuzz seed generator.
#pragma once

#include "tests/support/FontBuilder.h"
