/*
 * Exercises the block lifecycle behind AllocSize, Incref and Decref: a block starts with one
 * reference, and the Decref that drops the last one runs its finaliser, if there is one, and then
 * frees it. Finalisers leave their evidence in globals, which tests reset before the step they
 * check. Frees are judged by the difference between two allocator snapshots, so earlier activity
 * does not matter.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "alloc_hook.h"
#include "refcount.h"
#include "refcount_internal.h"

namespace {

// Entries outlive the blocks they point to, so compare them by value and do not dereference them.
std::vector<void *> g_finalised;
void RecordFinaliser(void *payload) { g_finalised.push_back(payload); }

TEST(Refcount, LastDecrefRunsFinaliserOnceWithPayloadAndFrees) {
    g_finalised.clear();
    const auto before = alloc_hook::Snapshot();
    void *p = AllocSize(48, RecordFinaliser);
    ASSERT_NE(p, nullptr);
    Decref(p);
    ASSERT_EQ(g_finalised.size(), 1u);
    EXPECT_EQ(g_finalised[0], p);
    const auto after = alloc_hook::Snapshot();
    EXPECT_EQ(after.allocations - before.allocations, 1);
    EXPECT_EQ(after.frees - before.frees, 1);
}

TEST(Refcount, IncrefKeepsBlockAliveUntilBalanced) {
    g_finalised.clear();
    void *p = AllocSize(8, RecordFinaliser);
    ASSERT_NE(p, nullptr);
    Incref(p);
    EXPECT_EQ(RefHeaderOf(p)->RefCount, 2u);
    Decref(p);
    EXPECT_TRUE(g_finalised.empty());
    EXPECT_EQ(RefHeaderOf(p)->RefCount, 1u);
    Decref(p);
    EXPECT_EQ(g_finalised.size(), 1u);
}

TEST(Refcount, NullFinaliserBlockIsFreedQuietly) {
    const auto before = alloc_hook::Snapshot();
    void *p = AllocSize(16, nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(RefHeaderOf(p)->Destroy, nullptr);
    Decref(p);
    const auto after = alloc_hook::Snapshot();
    EXPECT_EQ(after.frees - before.frees, 1);
}

// Finalisers that take or drop references to their own block. Whatever they
// do to the count, each runs once and the block is freed once, right after
// it returns; ASan and memcheck see any use after that.
int g_finaliser_calls = 0;
// The inner Decref brings the count back to its value on entry, which must not start the finaliser
// a second time.
void TakeAndDropOwnReference(void *payload) {
    ++g_finaliser_calls;
    Incref(payload);
    Decref(payload);
}
void DropOwnReference(void *payload) {
    ++g_finaliser_calls;
    Decref(payload);
}
// Ends one reference up, yet the block is still freed: a finaliser cannot keep its block alive.
void KeepOwnReference(void *payload) {
    ++g_finaliser_calls;
    Incref(payload);
    Incref(payload);
    Decref(payload);
}

TEST(Refcount, FinaliserTouchingItsOwnCountRunsOnceAndBlockIsFreedOnce) {
    for (RefDestroyFn fn : {TakeAndDropOwnReference, DropOwnReference, KeepOwnReference}) {
        g_finaliser_calls = 0;
        const auto before = alloc_hook::Snapshot();
        void *p = AllocSize(24, fn);
        ASSERT_NE(p, nullptr);
        // The count goes 1, 2, 1 here, so the finaliser must not have run yet.
        Incref(p);
        Decref(p);
        EXPECT_EQ(g_finaliser_calls, 0);
        Decref(p);
        EXPECT_EQ(g_finaliser_calls, 1);
        const auto after = alloc_hook::Snapshot();
        EXPECT_EQ(after.allocations - before.allocations, 1);
        EXPECT_EQ(after.frees - before.frees, 1);
    }
}

TEST(Refcount, NewBlockHeaderAndZeroedAlignedPayload) {
    // Size 0 must still give a real block with a header, not null.
    for (uint64_t size : {0u, 1u, 7u, 4096u, 100003u}) {
        SCOPED_TRACE(size);
        auto *p = static_cast<unsigned char *>(AllocSize(size, RecordFinaliser));
        ASSERT_NE(p, nullptr);
        const RefHeader *h = RefHeaderOf(p);
        EXPECT_EQ(h->RefCount, 1u);
        EXPECT_EQ(h->Destroy, &RecordFinaliser);
        EXPECT_EQ(h->Data, p);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignof(std::max_align_t), 0u);
        for (uint64_t i = 0; i < size; ++i) ASSERT_EQ(p[i], 0) << "byte " << i;
        g_finalised.clear();
        Decref(p);
    }
}

TEST(Refcount, AllocationFailureAndOversizeGiveNull) {
    EXPECT_EQ(AllocSize(UINT64_MAX, nullptr), nullptr);
    // Adding the header would wrap around: with 24 bytes, say, the sum comes to 15, a tiny block
    // for a huge request.
    EXPECT_EQ(AllocSize(SIZE_MAX - 8, nullptr), nullptr);
    alloc_hook::FailNext(1);
    EXPECT_EQ(AllocSize(32, nullptr), nullptr);
    alloc_hook::Disarm();
}

}  // namespace
