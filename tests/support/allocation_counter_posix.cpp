// The allocation counter on Linux. Without sanitizers it replaces the C library's allocation
// functions, each counting and then handing the call to the library's own implementation; the
// C library and libstdc++ reach them too, so nothing that allocates goes past. A module's share is
// found by walking the call stack of each allocation while one is named.
#include <errno.h>
#include <execinfo.h>
#include <link.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "tests/support/allocation_counter.h"

namespace {

std::atomic<std::uint64_t> gAllocations{0};
std::atomic<std::uint64_t> gModuleAllocations{0};

}  // namespace

#if defined(__SANITIZE_ADDRESS__)

// AddressSanitizer's allocator serves every allocation; its hook sees each one.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*,
                                                                            std::size_t),
                                                         void (*freeHook)(const volatile void*));

namespace {

void countAllocation(const volatile void*, std::size_t) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
}

// The sanitizer takes both hooks or neither.
void ignoreFree(const volatile void*) {}

[[maybe_unused]] const bool gHookInstalled =
    __sanitizer_install_malloc_and_free_hooks(countAllocation, ignoreFree) != 0;

}  // namespace

namespace allocation_counter {

bool attributeToModuleOf(const void*) { return false; }

}  // namespace allocation_counter

#else

extern "C" {
void* __libc_malloc(std::size_t bytes);
void* __libc_calloc(std::size_t count, std::size_t bytes);
void* __libc_realloc(void* p, std::size_t bytes);
void __libc_free(void* p);
void* __libc_memalign(std::size_t alignment, std::size_t bytes);
void* __libc_valloc(std::size_t bytes);
void* __libc_pvalloc(std::size_t bytes);
}

namespace {

// The address range of the named module's loaded segments; low 0 while none is named.
std::atomic<std::uintptr_t> gModuleLow{0};
std::atomic<std::uintptr_t> gModuleHigh{0};

// Set while this thread walks its stack, whose unwinder may allocate on its first use.
thread_local bool tWalking = false;

bool onModuleStack() {
  constexpr int kMaxFrames = 64;
  void* frames[kMaxFrames];
  const int depth = backtrace(frames, kMaxFrames);
  const std::uintptr_t low = gModuleLow.load(std::memory_order_relaxed);
  const std::uintptr_t high = gModuleHigh.load(std::memory_order_relaxed);
  for (int i = 0; i < depth; ++i) {
    const auto pc = reinterpret_cast<std::uintptr_t>(frames[i]);
    if (pc >= low && pc < high) return true;
  }
  return false;
}

void countAllocation() {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (gModuleLow.load(std::memory_order_relaxed) == 0 || tWalking) return;
  tWalking = true;
  if (onModuleStack()) gModuleAllocations.fetch_add(1, std::memory_order_relaxed);
  tWalking = false;
}

struct ModuleSearch {
  std::uintptr_t address;
  std::uintptr_t low;
  std::uintptr_t high;
};

// dl_iterate_phdr's callback: the segments of the object that holds the address.
int findModule(dl_phdr_info* info, std::size_t, void* data) {
  auto* search = static_cast<ModuleSearch*>(data);
  std::uintptr_t low = UINTPTR_MAX;
  std::uintptr_t high = 0;
  bool holds = false;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD) continue;
    const std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
    const std::uintptr_t end = start + segment.p_memsz;
    if (start < low) low = start;
    if (end > high) high = end;
    if (search->address >= start && search->address < end) holds = true;
  }
  if (!holds) return 0;
  search->low = low;
  search->high = high;
  return 1;
}

bool isPowerOfTwo(std::size_t n) { return n != 0 && (n & (n - 1)) == 0; }

}  // namespace

namespace allocation_counter {

bool attributeToModuleOf(const void* address) {
  gModuleLow.store(0, std::memory_order_relaxed);
  if (address == nullptr) return true;
  ModuleSearch search{reinterpret_cast<std::uintptr_t>(address), 0, 0};
  if (dl_iterate_phdr(findModule, &search) == 0) return false;
  // The first walk loads the unwinder, which allocates: do it before the walks count.
  void* frame[1];
  backtrace(frame, 1);
  gModuleHigh.store(search.high, std::memory_order_relaxed);
  gModuleLow.store(search.low, std::memory_order_relaxed);
  return true;
}

}  // namespace allocation_counter

extern "C" {

void* malloc(std::size_t bytes) noexcept {
  countAllocation();
  return __libc_malloc(bytes);
}

void* calloc(std::size_t count, std::size_t bytes) noexcept {
  countAllocation();
  return __libc_calloc(count, bytes);
}

// A resize is an allocation too (it may move the block); realloc(p, 0) only frees.
void* realloc(void* p, std::size_t bytes) noexcept {
  if (p == nullptr || bytes != 0) countAllocation();
  return __libc_realloc(p, bytes);
}

void* reallocarray(void* p, std::size_t count, std::size_t bytes) noexcept {
  std::size_t total = 0;
  if (__builtin_mul_overflow(count, bytes, &total)) {
    errno = ENOMEM;
    return nullptr;
  }
  return realloc(p, total);
}

void free(void* p) noexcept { __libc_free(p); }

void* memalign(std::size_t alignment, std::size_t bytes) noexcept {
  countAllocation();
  return __libc_memalign(alignment, bytes);
}

void* aligned_alloc(std::size_t alignment, std::size_t bytes) noexcept {
  if (!isPowerOfTwo(alignment)) {
    errno = EINVAL;
    return nullptr;
  }
  return memalign(alignment, bytes);
}

int posix_memalign(void** out, std::size_t alignment, std::size_t bytes) noexcept {
  if (!isPowerOfTwo(alignment) || alignment % sizeof(void*) != 0) return EINVAL;
  void* p = memalign(alignment, bytes);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}

void* valloc(std::size_t bytes) noexcept {
  countAllocation();
  return __libc_valloc(bytes);
}

void* pvalloc(std::size_t bytes) noexcept {
  countAllocation();
  return __libc_pvalloc(bytes);
}

}  // extern "C"

#endif

namespace allocation_counter {

std::uint64_t count() { return gAllocations.load(std::memory_order_relaxed); }

std::uint64_t moduleCount() { return gModuleAllocations.load(std::memory_order_relaxed); }

}  // namespace allocation_counter
