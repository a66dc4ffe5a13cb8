/*
 * Counts the calls that pass through malloc, calloc and free, and makes chosen allocations return
 * null. An allocation wrapper asks ShouldFail first, so a refused call reaches neither the real
 * allocator nor the success counters. FailNext arms that choice and Disarm clears it; Snapshot
 * reads totals that are never set back, so a change shows only as the difference between two
 * snapshots.
 */
#include "alloc_hook.h"

#include <atomic>
#include <cstddef>

extern "C" {
void *__real_malloc(std::size_t size);
void *__real_calloc(std::size_t count, std::size_t size);
void __real_free(void *ptr);
}

namespace {
// Atomic, so that detectors on several threads (in the benchmarks) count
// correctly; failure injection is for single-threaded tests.
std::atomic<int64_t> g_allocations{0};
std::atomic<int64_t> g_frees{0};
std::atomic<int64_t> g_bytes{0};
int64_t g_failures = 0;
int g_skip = 0;
int g_fail = 0;

// FailNext(1, 2) lets two calls through, fails the third and passes the fourth.
bool ShouldFail() {
    if (g_fail == 0) return false;
    if (g_skip > 0) {
        --g_skip;
        return false;
    }
    --g_fail;
    ++g_failures;
    return true;
}
}  // namespace

extern "C" {

void *__wrap_malloc(std::size_t size) {
    if (ShouldFail()) return nullptr;
    void *p = __real_malloc(size);
    if (p) {
        g_allocations.fetch_add(1, std::memory_order_relaxed);
        g_bytes.fetch_add(static_cast<int64_t>(size), std::memory_order_relaxed);
    }
    return p;
}

void *__wrap_calloc(std::size_t count, std::size_t size) {
    if (ShouldFail()) return nullptr;
    void *p = __real_calloc(count, size);
    if (p) {
        g_allocations.fetch_add(1, std::memory_order_relaxed);
        // calloc returns null when this product would overflow, so it cannot overflow here.
        g_bytes.fetch_add(static_cast<int64_t>(count * size), std::memory_order_relaxed);
    }
    return p;
}

void __wrap_free(void *ptr) {
    if (ptr) g_frees.fetch_add(1, std::memory_order_relaxed);
    __real_free(ptr);
}

}  // extern "C"

namespace alloc_hook {

Counts Snapshot() { return {g_allocations.load(), g_frees.load(), g_failures, g_bytes.load()}; }

void FailNext(int count, int skip) {
    g_fail = count;
    g_skip = skip;
}

void Disarm() { g_fail = g_skip = 0; }

}  // namespace alloc_hook
