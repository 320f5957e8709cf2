/*
 * Sends the replaced global new forms through one malloc-based function that holds each single
 * request, not the running total, against the cap and keeps its record in unsynchronized globals.
 */
#include "tests/support/AllocCap.h"

#include <cstdlib>
#include <new>

namespace {

size_t g_nCap = 0;
bool g_bOverCap = false;
size_t g_nLargest = 0;

void* Allocate(size_t n) {
  // Noted before the cap test, so refused requests count too: under a cap of 100, asking for 150
  // records 150.
  if (n > g_nLargest) g_nLargest = n;
  if (g_nCap != 0 && n > g_nCap) {
    g_bOverCap = true;
    return nullptr;
  }
  // malloc(0) may return null, which AllocateOrThrow would turn into bad_alloc.
  return std::malloc(n != 0 ? n : 1);
}

void* AllocateOrThrow(size_t n) {
  void* p = Allocate(n);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

namespace alloccap {

void SetCap(size_t nBytes) {
  g_nCap = nBytes;
  g_bOverCap = false;
  g_nLargest = 0;
}
bool WentOverCap() { return g_bOverCap; }
size_t LargestRequest() { return g_nLargest; }

}  // namespace alloccap

void* operator new(size_t n) { return AllocateOrThrow(n); }
void* operator new[](size_t n) { return AllocateOrThrow(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
// Matches the malloc in Allocate; the sized and nothrow forms need nothing more.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
