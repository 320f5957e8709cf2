// A test program linking AllocCap.cpp replaces the global operator new and
// delete: past a set size an allocation fails (nullptr, or std::bad_alloc
// from the throwing forms), as it would on a machine without that memory.
#pragma once

#include <cstddef>

namespace alloccap {

// Allocations larger than nBytes fail from now on; 0 lifts the cap. Clears
// the record of failed requests.
void SetCap(size_t nBytes);
// Whether a request larger than the cap was made since SetCap.
bool WentOverCap();
// The largest request seen since SetCap.
size_t LargestRequest();

// Sets a cap for the life of the object.
class CScopedCap {
 public:
  explicit CScopedCap(size_t nBytes) { SetCap(nBytes); }
  ~CScopedCap() { SetCap(0); }
  CScopedCap(const CScopedCap&) = delete;
  CScopedCap& operator=(const CScopedCap&) = delete;
};

}  // namespace alloccap
