// Allocation for the fontpatch executable: blocks of several MiB (whole
// fonts, revised tables) ask the kernel for transparent huge pages, which
// halves the cost of first touching them. Everything else is plain malloc.
// Left out of sanitizer builds, whose own allocator must see every block.
#if !defined(__SANITIZE_ADDRESS__)

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

constexpr size_t kLargeBlock = size_t(4) << 20;
constexpr uintptr_t kHugePage = uintptr_t(2) << 20;

void* Allocate(size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (p != nullptr && n >= kLargeBlock) {
    // Advise only the whole huge pages inside the block; the hint may be
    // refused, which changes nothing but the speed.
    uintptr_t nBegin = (reinterpret_cast<uintptr_t>(p) + kHugePage - 1) & ~(kHugePage - 1);
    uintptr_t nEnd = (reinterpret_cast<uintptr_t>(p) + n) & ~(kHugePage - 1);
    if (nEnd > nBegin) madvise(reinterpret_cast<void*>(nBegin), nEnd - nBegin, MADV_HUGEPAGE);
  }
  return p;
}

}  // namespace

void* operator new(size_t n) {
  void* p = Allocate(n);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void* operator new[](size_t n) { return operator new(n); }

void* operator new(size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }

void* operator new[](size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }

void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

#endif
