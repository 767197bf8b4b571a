// Counts the process's allocations, so a test or a benchmark can show that a code path makes none,
// and tells those made inside one loaded module (the VR runtime) from the rest. Compile
// allocation_counter_${GAZE_OS}.cpp into the program itself, not through a static library: its
// allocation functions must replace the standard ones.
//
// On Linux every route to the heap counts: malloc, calloc, realloc, aligned and page-aligned
// allocation, and what goes through them (operator new, strdup, the C library's own). Under
// AddressSanitizer, which owns malloc there, its allocation hook counts the same calls. On Windows
// only operator new counts.
#pragma once

#include <cstdint>

namespace allocation_counter {

// Allocations made since the program started.
std::uint64_t count();

// From now on, allocations whose call stack passes through the loaded module (executable or shared
// library) that holds `address` are also counted by moduleCount(); null stops that. Call it again
// before the module is unloaded. False where the counter cannot tell modules apart (Windows, the
// sanitizers) or no module holds `address`.
bool attributeToModuleOf(const void* address);

// Allocations counted for the module given to attributeToModuleOf since the program started.
std::uint64_t moduleCount();

}  // namespace allocation_counter
