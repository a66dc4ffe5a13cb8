#include "refcount.h"

#include <cstdint>
#include <cstdlib>

#include "refcount_internal.h"

extern "C" {

void *AllocSize(uint64_t size, RefDestroyFn destroy) {
    if (size > SIZE_MAX - kRefPayloadOffset) return nullptr;
    auto *base = static_cast<unsigned char *>(std::calloc(1, kRefPayloadOffset + size));
    if (!base) return nullptr;
    void *payload = base + kRefPayloadOffset;
    RefHeader *header = RefHeaderOf(payload);
    header->RefCount = 1;
    header->Destroy = destroy;
    header->Data = payload;
    return payload;
}

void Incref(void *payload) { ++RefHeaderOf(payload)->RefCount; }

void Decref(void *payload) {
    RefHeader *header = RefHeaderOf(payload);
    if (--header->RefCount != 0) return;
    if (header->Destroy) {
        // The finaliser may take and drop references to the block itself;
        // parked this far from zero, its count cannot come back to zero
        // and run the finaliser or free the block a second time.
        header->RefCount = kRefFinalising;
        header->Destroy(payload);
    }
    std::free(static_cast<unsigned char *>(payload) - kRefPayloadOffset);
}

}  // extern "C"
