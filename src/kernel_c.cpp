#include <cstring>

#include "kernels.h"

uint64_t SadCopy_C(const uint8_t *cur, uint8_t *prev, std::ptrdiff_t stride, int32_t width,
                   int32_t height) {
    // A frame of no bytes may come without buffers, and memcpy must not see
    // their null pointers even with a length of 0.
    if (stride <= 0 || height <= 0) return 0;
    uint64_t sum = 0;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const int d = int{cur[x]} - int{prev[x]};
            sum += static_cast<uint64_t>(d < 0 ? -d : d);
        }
        std::memcpy(prev, cur, static_cast<std::size_t>(stride));
        cur += stride;
        prev += stride;
    }
    return sum;
}
