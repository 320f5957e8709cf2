// The message of each revision result code at the end of a run.
#pragma once

#include <windows.h>

#include "res/resource.h"
#include "revise/OpenTypeManager.h"

// String id for nResult; the codes 1, 10, 12 and 13 name the font's path (%s).
inline UINT MessageIdForResult(int nResult) {
  switch (nResult) {
    case REVISE_OK:
      return IDS_NORMAL_END;
    case REVISE_FAILED:
      return IDS_READ_FAILED;
    case REVISE_COPY_FAILED:
      return IDS_REBUILD_FAILED;
    case REVISE_READBACK_FAILED:
      return IDS_READBACK_FAILED;
    case REVISE_VERIFY_MISMATCH:
      return IDS_VERIFY_FAILED;
    default:  // the cancelled code 6 and every code without a message of its own
      return IDS_REVISE_STOPPED;
  }
}
