// Test seam for the C allocator. The test binary is linked with
// -Wl,--wrap=malloc,--wrap=calloc,--wrap=free, so every call that the
// library's objects (and the tests) make goes through these counters, and a
// test can make the next allocations fail.
#ifndef SCD_TESTS_ALLOC_HOOK_H
#define SCD_TESTS_ALLOC_HOOK_H

#include <cstdint>

namespace alloc_hook {

struct Counts {
    int64_t allocations;  // successful malloc and calloc calls
    int64_t frees;        // free calls with a non-null pointer
    int64_t failures;     // allocations made to fail by FailNext
    int64_t bytes;        // asked for by the successful allocations
};

Counts Snapshot();

// The next `count` allocations, after `skip` successful ones, return null.
void FailNext(int count, int skip = 0);
void Disarm();

}  // namespace alloc_hook

#endif  // SCD_TESTS_ALLOC_HOOK_H
