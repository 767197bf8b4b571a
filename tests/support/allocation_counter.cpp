// The replacement operator new and delete behind allocation_counter::count. They sit in a file of
// their own so that the compiler never inlines them into callers and pairs new with free.
#include "tests/support/allocation_counter.h"

#include <cstdlib>
#include <new>

namespace {
std::uint64_t gAllocations = 0;
}  // namespace

namespace allocation_counter {

std::uint64_t count() { return gAllocations; }

}  // namespace allocation_counter

void* operator new(std::size_t bytes) {
  ++gAllocations;
  if (void* p = std::malloc(bytes != 0 ? bytes : 1)) {
    return p;
  }
  throw std::bad_alloc();
}

void operator delete(void* p) noexcept { std::free(p); }

void operator delete(void* p, std::size_t) noexcept { std::free(p); }
