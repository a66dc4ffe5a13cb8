// Layout of a reference-counted block, shared by the implementation and its
// tests. Not installed.
#ifndef SCD_REFCOUNT_INTERNAL_H
#define SCD_REFCOUNT_INTERNAL_H

#include <cstddef>
#include <cstdint>

#include "refcount.h"

struct RefHeader {
    uint64_t RefCount;
    RefDestroyFn Destroy;
    void *Data;
};

// The header sits right before the payload; the allocation starts a little
// earlier so that the payload gets the allocator's full alignment.
constexpr std::size_t kRefPayloadOffset =
    (sizeof(RefHeader) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) *
    alignof(std::max_align_t);

// The count while the finaliser runs: half the 64-bit range away from zero
// in both directions.
constexpr uint64_t kRefFinalising = uint64_t{1} << 63;

inline RefHeader *RefHeaderOf(void *payload) {
    return static_cast<RefHeader *>(payload) - 1;
}

#endif  // SCD_REFCOUNT_INTERNAL_H
