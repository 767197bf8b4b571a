// The allocation counter that the no-allocation checks rely on: every route to the heap must
// count, and allocations made inside the runtime must be told from the caller's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "tests/support/allocation_counter.h"
#include "tests/support/sim_fixture.h"

namespace {

// Where the allocations go, so the compiler cannot drop a malloc and free pair.
void* volatile gSink = nullptr;

// One way to get heap memory. The function frees what it takes, and the name labels its failure.
struct Route {
  const char* name;
  std::function<void()> allocateAndFree;
};

TEST(AllocationCounter, CountsEveryRouteToTheHeap) {
  const Route routes[] = {
      {"malloc",
       [] {
         gSink = std::malloc(24);
         std::free(gSink);
       }},
      {"calloc",
       [] {
         gSink = std::calloc(3, 8);
         std::free(gSink);
       }},
      {"realloc",
       [] {
         // From null this allocates as malloc would; the next call grows a live block.
         gSink = std::realloc(nullptr, 16);
         gSink = std::realloc(gSink, 4096);
         std::free(gSink);
       }},
      {"strdup",
       [] {
         gSink = strdup("a string the C library copies");
         std::free(gSink);
       }},
      {"posix_memalign",
       [] {
         void* p = nullptr;
         // A failed assertion returns from this lambda alone, so the loop still checks the count
         // for this route.
         ASSERT_EQ(posix_memalign(&p, 64, 100), 0);
         gSink = p;
         std::free(p);
       }},
      {"aligned_alloc",
       [] {
         // The size is a multiple of the alignment, 128 being twice 64, as aligned_alloc asks.
         gSink = aligned_alloc(64, 128);
         std::free(gSink);
       }},
      {"operator new",
       [] {
         auto p = std::make_unique<char[]>(40);
         gSink = p.get();
       }},
      {"std::string",
       [] {
         // A hundred characters do not fit the buffer inside the string object, so the text must
         // go to the heap.
         std::string text(100, 'x');
         gSink = text.data();
       }},
  };
  for (const Route& route : routes) {
    const std::uint64_t before = allocation_counter::count();
    route.allocateAndFree();
    // Greater, not one more: a route may allocate more than once, as the realloc one does.
    EXPECT_GT(allocation_counter::count(), before) << route.name;
  }
}

class AllocationCounterModules : public sim_test::SimTest {};

TEST_F(AllocationCounterModules, TellsTheRuntimesAllocationsFromTheCallers) {
  if (!allocation_counter::attributeToModuleOf(&sim())) {
    GTEST_SKIP() << "this build's counter cannot tell modules apart";
  }
  const std::uint64_t allBefore = allocation_counter::count();
  const std::uint64_t runtimeBefore = allocation_counter::moduleCount();
  ASSERT_TRUE(sim().loadScenario(R"({"start": {"dashboard": true}, "steps": []})"));
  const std::uint64_t inRuntime = allocation_counter::moduleCount() - runtimeBefore;
  EXPECT_GT(inRuntime, 0u) << "parsing the scenario allocates inside the runtime";
  // Equal only when everything allocated since the two first readings came from the runtime, so
  // code added between them must not allocate in the test itself.
  EXPECT_EQ(allocation_counter::count() - allBefore, inRuntime);

  const std::uint64_t runtimeAfterLoad = allocation_counter::moduleCount();
  gSink = std::malloc(32);
  std::free(gSink);
  EXPECT_EQ(allocation_counter::moduleCount(), runtimeAfterLoad) << "the test's own malloc";

  // Null ends the attribution but keeps the count reached so far. The second load would raise that
  // count if the runtime were still being watched, as the first load did.
  allocation_counter::attributeToModuleOf(nullptr);
  ASSERT_TRUE(sim().loadScenario(R"({"start": {}, "steps": []})"));
  EXPECT_EQ(allocation_counter::moduleCount(), runtimeAfterLoad) << "attribution stopped";
}

}  // namespace
