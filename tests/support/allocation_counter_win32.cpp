// The allocation counter on Windows: a replacement operator new, the route by which the program's
// C++ allocates. It sits in a file of its own so the compiler never inlines it into callers and
// pairs new with free.
#include <cstdlib>
#include <new>

#include "tests/support/allocation_counter.h"

namespace {
std::uint64_t gAllocations = 0;
}  // namespace

namespace allocation_counter {

std::uint64_t count() { return gAllocations; }

bool attributeToModuleOf(const void*) { return false; }

std::uint64_t moduleCount() { return 0; }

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
