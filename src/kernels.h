// Per-frame pixel kernels and the table that picks one variant for this CPU.
// Not installed, not exported.
#ifndef SCD_KERNELS_H
#define SCD_KERNELS_H

#include <cstddef>
#include <cstdint>

// One pass over a frame: returns the sum of |cur - prev| over the first
// `width` samples of each of `height` rows, and overwrites `prev` with the
// whole `stride` bytes of each row of `cur`. Any alignment, any width
// 0 <= width <= stride; reads and writes nothing outside the stride * height
// bytes of each buffer. Every variant returns the same sum and copy.
using SadCopyFn = uint64_t (*)(const uint8_t *cur, uint8_t *prev, std::ptrdiff_t stride,
                               int32_t width, int32_t height);

uint64_t SadCopy_C(const uint8_t *cur, uint8_t *prev, std::ptrdiff_t stride, int32_t width,
                   int32_t height);
uint64_t SadCopy_SSE2(const uint8_t *cur, uint8_t *prev, std::ptrdiff_t stride, int32_t width,
                      int32_t height);
uint64_t SadCopy_AVX2(const uint8_t *cur, uint8_t *prev, std::ptrdiff_t stride, int32_t width,
                      int32_t height);

// Instruction sets a variant may need.
enum CpuFlag : unsigned {
    kCpuSSE2 = 1u << 0,
    kCpuAVX2 = 1u << 1,  // AVX2 with the YMM state saved by the OS
};
constexpr unsigned kCpuAll = kCpuSSE2 | kCpuAVX2;

struct KernelTable {
    SadCopyFn SadCopy;
};

// What this CPU and OS support; detected once.
unsigned CpuFlags();

// The reference variants, each overridden by the best one that `flags`
// allow.
const KernelTable &KernelTable_Select(unsigned flags);

// The table the detector calls through: KernelTable_Select(CpuFlags() &
// mask). Safe to call from any number of threads.
const KernelTable &Kernels();

// Test and benchmark switch: from now on use only the instruction sets in
// `mask` (0 forces the reference, kCpuAll restores the default). Safe at any
// time, since every variant gives the same results.
void SetCpuFlagsMask(unsigned mask);

#endif  // SCD_KERNELS_H
