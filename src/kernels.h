// Per-frame pixel kernels. Not installed, not exported.
#ifndef SCD_KERNELS_H
#define SCD_KERNELS_H

#include <cstddef>
#include <cstdint>

// One pass over a frame: returns the sum of |cur - prev| over the first
// `width` samples of each of `height` rows, and overwrites `prev` with the
// whole `stride` bytes of each row of `cur`.
uint64_t SadCopy_C(const uint8_t *cur, uint8_t *prev, std::ptrdiff_t stride, int32_t width,
                   int32_t height);

#endif  // SCD_KERNELS_H
