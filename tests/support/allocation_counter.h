// Counts the process's allocations through operator new, so a test or a benchmark can show that
// a code path makes none. Link allocation_counter.cpp straight into the program (not through a
// static library) so that its operator new replaces the standard one.
#pragma once

#include <cstdint>

namespace allocation_counter {

// Allocations made through operator new since the program started.
std::uint64_t count();

}  // namespace allocation_counter
