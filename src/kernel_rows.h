// Row handling shared by the SIMD kernels. Everything here has internal
// linkage on purpose: each kernel file compiles its own copy with its own
// target flags, and no copy may be merged into another file's code.
#ifndef SCD_KERNEL_ROWS_H
#define SCD_KERNEL_ROWS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// Calls row(cur, prev, n, copy) with the SAD length n and the copy length
// of each row, or once for the whole frame when the rows are unpadded.
template <typename RowFn>
inline void ForEachRow(const uint8_t *cur, uint8_t *prev, std::ptrdiff_t stride, int32_t width,
                       int32_t height, RowFn row) {
    // A frame of no bytes may come without buffers, and memcpy must not see
    // their null pointers even with a length of 0.
    if (stride <= 0 || height <= 0) return;
    const auto n = static_cast<std::size_t>(width);
    const auto copy = static_cast<std::size_t>(stride);
    if (n == copy) {
        row(cur, prev, n * static_cast<std::size_t>(height), copy * static_cast<std::size_t>(height));
        return;
    }
    for (int32_t y = 0; y < height; ++y, cur += stride, prev += stride) row(cur, prev, n, copy);
}

// Finishes a row whose first x bytes the vectors did: the SAD of bytes x to
// n - 1, then the copy of bytes x to copy - 1.
inline uint64_t FinishRow(const uint8_t *cur, uint8_t *prev, std::size_t x, std::size_t n,
                          std::size_t copy) {
    uint64_t sum = 0;
    for (std::size_t i = x; i < n; ++i) {
        const int d = int{cur[i]} - int{prev[i]};
        sum += static_cast<uint64_t>(d < 0 ? -d : d);
    }
    std::memcpy(prev + x, cur + x, copy - x);
    return sum;
}

}  // namespace

#endif  // SCD_KERNEL_ROWS_H
