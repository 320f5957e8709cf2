// OpenType font model (CFF outlines): big-endian access, checksums, the
// offset table and table objects. Free of Windows calls.
#pragma once

#include <cstdint>

// Base of every font-model and patch object; only the destructor is virtual.
class COpenTypeObject {
 public:
  virtual ~COpenTypeObject() = default;
};

// ... the rest of the model (owned by otf/)
