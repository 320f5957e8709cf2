// The message of each revision result code at the end of a run.
#pragma once

#include <windows.h>

#include "res/resource.h"
#include "revise/OpenTypeManager.h"

// String id for nResult; the codes 1, 10, 12 and 13 name the font's path (%s).
inline UINT MessageIdForResult(int nResult) {
  switch (nResult) {
    case ReviseCode(ERevise::kOk):
      return IDS_NORMAL_END;
    case ReviseCode(ERevise::kFailed):
      return IDS_READ_FAILED;
    case ReviseCode(ERevise::kCopyFailed):
      return IDS_REBUILD_FAILED;
    case ReviseCode(ERevise::kReadbackFailed):
      return IDS_READBACK_FAILED;
    case ReviseCode(ERevise::kVerifyMismatch):
      return IDS_VERIFY_FAILED;
    default:  // the cancelled code 6 and every code without a message of its own
      return IDS_REVISE_STOPPED;
  }
}
