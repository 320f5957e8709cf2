// One font patch file ("VKPF"): header, table entries, copy and insert records.
//
// Contract used by search/ (ReadHeader). The owner of revise/ fills in the
// rest; this signature stays as it is.
#pragma once

#include <cstdint>

#include "otf/OpenType.h"

class CMakeSabunData : public COpenTypeObject {
 public:
  CMakeSabunData();
  ~CMakeSabunData() override;

  // Windows only: reads the header of FONT_PA resource nResNum without loading
  // the patch. pszName receives the 32-byte font name field (the caller's
  // buffer holds 33 bytes and ends in a zero), *pdwRevision the installed
  // revision. False when the resource is missing, empty, short or not "VKPF".
  bool ReadHeader(int nResNum, char* pszName, uint32_t* pdwRevision);

  // ... the rest of the patch reader (owned by revise/)
};
