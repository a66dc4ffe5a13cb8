#include "kernels.h"

#include <cpuid.h>

#include <atomic>

namespace {

// XCR0 bits for the SSE (XMM) and AVX (upper YMM) register state.
constexpr unsigned kXcr0XmmYmm = 0x6;

unsigned ReadXcr0() {
    unsigned lo, hi;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return lo;
}

unsigned DetectCpuFlags() {
    unsigned flags = 0;
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return flags;
    if (d & bit_SSE2) flags |= kCpuSSE2;
    // AVX registers are usable only if the OS saves them on a context
    // switch: OSXSAVE set and XCR0 covering the XMM and YMM state.
    const bool avx_usable = (c & bit_OSXSAVE) && (c & bit_AVX) &&
                            (ReadXcr0() & kXcr0XmmYmm) == kXcr0XmmYmm;
    if (avx_usable && __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_AVX2))
        flags |= kCpuAVX2;
    return flags;
}

constexpr KernelTable Ladder(unsigned flags) {
    KernelTable t{SadCopy_C};
    if (flags & kCpuSSE2) t.SadCopy = SadCopy_SSE2;
    if (flags & kCpuAVX2) t.SadCopy = SadCopy_AVX2;
    return t;
}

constexpr KernelTable kTables[] = {Ladder(0), Ladder(1), Ladder(2), Ladder(3)};
static_assert(sizeof kTables / sizeof kTables[0] == kCpuAll + 1, "one table per flag set");

// Detected on first use; the library has no static initialisers. Threads
// that race there store the same values.
constexpr unsigned kUnknown = ~0u;
std::atomic<unsigned> g_cpu_flags{kUnknown};
std::atomic<unsigned> g_mask{kCpuAll};
std::atomic<const KernelTable *> g_active{nullptr};

const KernelTable *Pick() { return &KernelTable_Select(CpuFlags() & g_mask.load()); }

}  // namespace

unsigned CpuFlags() {
    unsigned flags = g_cpu_flags.load(std::memory_order_relaxed);
    if (flags == kUnknown) {
        flags = DetectCpuFlags();
        g_cpu_flags.store(flags, std::memory_order_relaxed);
    }
    return flags;
}

const KernelTable &KernelTable_Select(unsigned flags) { return kTables[flags & kCpuAll]; }

const KernelTable &Kernels() {
    const KernelTable *t = g_active.load(std::memory_order_acquire);
    if (!t) {
        t = Pick();
        g_active.store(t, std::memory_order_release);
    }
    return *t;
}

void SetCpuFlagsMask(unsigned mask) {
    g_mask.store(mask);
    g_active.store(Pick(), std::memory_order_release);
}
