// Every SIMD variant of the per-frame kernel against the reference, on the
// same random input, demanding the same sum and the same kept copy.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "kernels.h"
#include "scd.h"
#include "test_support.h"

namespace {

constexpr uint32_t kSeed = 0x5cd5eed1;

struct Variant {
    const char *name;
    unsigned flags;
    SadCopyFn fn;
};

void PrintTo(const Variant &v, std::ostream *os) { *os << v.name; }

const Variant kVariants[] = {
    {"SSE2", kCpuSSE2, SadCopy_SSE2},
    {"AVX2", kCpuAVX2, SadCopy_AVX2},
};

// `size` bytes starting `align` bytes past a 64-byte boundary and ending
// exactly where their allocation ends, so that any access past the end
// leaves the allocation (the sanitizer build reports it).
class Buffer {
public:
    Buffer(std::size_t size, std::size_t align) : size_(size) {
        void *p = nullptr;
        if (posix_memalign(&p, 64, align + size + (align + size == 0)) != 0) std::abort();
        base_ = static_cast<uint8_t *>(p);
        data_ = base_ + align;
    }
    ~Buffer() { std::free(base_); }
    Buffer(const Buffer &) = delete;
    Buffer &operator=(const Buffer &) = delete;
    uint8_t *data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    uint8_t *base_;
    uint8_t *data_;
    std::size_t size_;
};

// Random bytes, a quarter of them 0 and a quarter 255 so that the extremes
// meet in every vector.
class Pool {
public:
    explicit Pool(uint32_t seed) : rng_(seed), bytes_(1 << 20) {
        for (uint8_t &b : bytes_) {
            const uint32_t r = rng_();
            b = (r & 3) == 0 ? 0 : (r & 3) == 1 ? 255 : static_cast<uint8_t>(r >> 8);
        }
    }
    // Fills `n` bytes from a random place in the pool (repeating it for
    // buffers larger than the pool).
    void Fill(uint8_t *dst, std::size_t n) {
        std::size_t at = rng_() % bytes_.size();
        while (n > 0) {
            const std::size_t k = std::min(n, bytes_.size() - at);
            std::memcpy(dst, bytes_.data() + at, k);
            dst += k;
            n -= k;
            at = 0;
        }
    }
    uint32_t Next() { return rng_(); }

private:
    std::mt19937 rng_;
    std::vector<uint8_t> bytes_;
};

struct Case {
    int32_t width, stride, height;
    std::size_t cur_align, prev_align;
};

std::string Describe(const Case &c) {
    char text[128];
    std::snprintf(text, sizeof text, "width %d stride %d height %d, cur +%zu prev +%zu (seed %#x)",
                  c.width, c.stride, c.height, c.cur_align, c.prev_align, kSeed);
    return text;
}

// Runs the variant and the reference on the same frame and previous copy.
// Returns false (after recording the failure) when they disagree.
bool Check(SadCopyFn fn, const Case &c, Pool &pool) {
    const std::size_t size = static_cast<std::size_t>(c.stride) * static_cast<std::size_t>(c.height);
    Buffer cur(size, c.cur_align), prev(size, c.prev_align), ref_prev(size, 0);
    pool.Fill(cur.data(), size);
    pool.Fill(prev.data(), size);
    if (size) std::memcpy(ref_prev.data(), prev.data(), size);

    const uint64_t want = SadCopy_C(cur.data(), ref_prev.data(), c.stride, c.width, c.height);
    const uint64_t got = fn(cur.data(), prev.data(), c.stride, c.width, c.height);
    bool ok = true;
    if (got != want) {
        ADD_FAILURE() << "sum " << got << ", reference " << want << ": " << Describe(c);
        ok = false;
    }
    if (size && std::memcmp(prev.data(), cur.data(), size) != 0) {
        ADD_FAILURE() << "kept copy differs from the frame: " << Describe(c);
        ok = false;
    }
    return ok;
}

class KernelCheck : public testing::TestWithParam<Variant> {
protected:
    void SetUp() override {
        const Variant &v = GetParam();
        if ((CpuFlags() & v.flags) != v.flags) GTEST_SKIP() << "this CPU has no " << v.name;
        std::printf("kernel check seed %#x\n", kSeed);
    }
};

TEST_P(KernelCheck, NarrowFramesEveryWidthStrideAndHeight) {
    Pool pool(kSeed);
    std::size_t n = 0;
    for (int32_t width = 0; width <= 100; ++width)
        for (int32_t stride = width; stride <= width + 64; ++stride)
            for (int32_t height = 0; height <= 9; ++height, ++n) {
                // Walk both start offsets through 0..63 independently.
                const Case c{width, stride, height, n % 64, (n * 37 + 11) % 64};
                if (!Check(GetParam().fn, c, pool)) return;
            }
}

TEST_P(KernelCheck, EveryPairOfStartAlignments) {
    Pool pool(kSeed + 1);
    // Long-row path, padded rows with a vector tail, and rows shorter than
    // one vector.
    const Case shapes[] = {{67, 67, 3, 0, 0}, {100, 131, 2, 0, 0}, {13, 17, 5, 0, 0}};
    for (Case c : shapes)
        for (c.cur_align = 0; c.cur_align < 64; ++c.cur_align)
            for (c.prev_align = 0; c.prev_align < 64; ++c.prev_align)
                if (!Check(GetParam().fn, c, pool)) return;
}

TEST_P(KernelCheck, LargeFrames) {
    Pool pool(kSeed + 2);
    const Case cases[] = {
        {1920, 1920, 1080, 0, 0}, {1920, 1984, 1080, 5, 3},   {3840, 3840, 2160, 1, 0},
        {4097, 4160, 33, 63, 17}, {1, 4096, 1000, 7, 9},      {999, 1000, 1001, 33, 31},
    };
    for (const Case &c : cases)
        if (!Check(GetParam().fn, c, pool)) return;
}

INSTANTIATE_TEST_SUITE_P(, KernelCheck, testing::ValuesIn(kVariants),
                         [](const testing::TestParamInfo<Variant> &info) {
                             return std::string(info.param.name);
                         });

// A frame of 255 against a frame of 0 with more than 2^32 / 255 compared
// samples: the sum must not wrap in 32 bits, in any variant.
TEST(KernelSums, ExtremeFramesDoNotWrap) {
    const int32_t width = 4100, stride = 4160, height = 4200;
    const std::size_t size = std::size_t{stride} * height;
    const uint64_t want = uint64_t{255} * width * height;
    ASSERT_GT(want, uint64_t{UINT32_MAX});
    Buffer cur(size, 0), prev(size, 1);
    std::vector<Variant> all(std::begin(kVariants), std::end(kVariants));
    all.push_back({"C", 0, SadCopy_C});
    for (const Variant &v : all) {
        if ((CpuFlags() & v.flags) != v.flags) continue;
        for (bool bright_first : {true, false}) {
            std::memset(cur.data(), bright_first ? 255 : 0, size);
            std::memset(prev.data(), bright_first ? 0 : 255, size);
            EXPECT_EQ(v.fn(cur.data(), prev.data(), stride, width, height), want) << v.name;
            EXPECT_EQ(std::memcmp(cur.data(), prev.data(), size), 0) << v.name;
        }
    }
}

// Zero-byte frames may come without buffers: no variant may pass the null
// pointers on to memcpy, whatever the length (the sanitizer build checks).
TEST(KernelSums, ZeroByteFramesWithNullBuffers) {
    std::vector<Variant> all(std::begin(kVariants), std::end(kVariants));
    all.push_back({"C", 0, SadCopy_C});
    for (const Variant &v : all) {
        if ((CpuFlags() & v.flags) != v.flags) continue;
        EXPECT_EQ(v.fn(nullptr, nullptr, 0, 0, 3), 0u) << v.name;
        EXPECT_EQ(v.fn(nullptr, nullptr, 16, 16, 0), 0u) << v.name;
        EXPECT_EQ(v.fn(nullptr, nullptr, 0, 0, 0), 0u) << v.name;
    }
}

// Restores the default kernels when a test that forced one ends.
struct MaskGuard {
    explicit MaskGuard(unsigned mask) { SetCpuFlagsMask(mask); }
    ~MaskGuard() { SetCpuFlagsMask(kCpuAll); }
};

TEST(KernelDispatch, LadderPicksTheHighestAllowedVariant) {
    EXPECT_EQ(KernelTable_Select(0).SadCopy, SadCopy_C);
    EXPECT_EQ(KernelTable_Select(kCpuSSE2).SadCopy, SadCopy_SSE2);
    EXPECT_EQ(KernelTable_Select(kCpuSSE2 | kCpuAVX2).SadCopy, SadCopy_AVX2);
}

TEST(KernelDispatch, DetectsWhatTheCompilerRuntimeDetects) {
    // Both demand the OS-saved YMM state for AVX2.
    EXPECT_TRUE(CpuFlags() & kCpuSSE2);
    EXPECT_EQ((CpuFlags() & kCpuAVX2) != 0, __builtin_cpu_supports("avx2") != 0);
    EXPECT_EQ(CpuFlags() & ~kCpuAll, 0u);
}

TEST(KernelDispatch, MaskForcesAVariantAndRestores) {
    {
        MaskGuard guard(0);
        EXPECT_EQ(Kernels().SadCopy, SadCopy_C);
        SetCpuFlagsMask(kCpuSSE2);
        EXPECT_EQ(Kernels().SadCopy, SadCopy_SSE2);
        SetCpuFlagsMask(kCpuAVX2);
        EXPECT_EQ(Kernels().SadCopy, KernelTable_Select(CpuFlags() & kCpuAVX2).SadCopy);
    }
    EXPECT_EQ(Kernels().SadCopy, KernelTable_Select(CpuFlags()).SadCopy);
}

// A stream of noisy frames with cuts at 30 and 55 (the latter through one
// blended frame); reports are returned as "call:frame:duration:probability".
std::vector<std::string> DetectStream(uint32_t seed, int32_t width, int32_t stride,
                                      int32_t height) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> frame(static_cast<std::size_t>(stride) * height);
    ScdPtr scd = MakeScd();
    std::vector<std::string> reports;
    for (int k = 0; k < 80; ++k) {
        const int base = k < 30 ? 60 : k < 55 ? 120 : k == 55 ? 150 : 180;
        for (uint8_t &b : frame) b = static_cast<uint8_t>(base + rng() % 16);
        ScdResult out{};
        if (ScdDetect(scd.get(), frame.data(), stride, 40000LL * k, width, height, &out))
            reports.push_back(std::to_string(k) + ":" + std::to_string(out.FrameNumber) + ":" +
                              std::to_string(out.Duration) + ":" +
                              std::to_string(out.Probability));
    }
    return reports;
}

TEST(KernelDispatch, DetectorGivesTheSameResultsWithEveryVariant) {
    const std::vector<std::string> want = DetectStream(kSeed, 77, 80, 21);
    ASSERT_EQ(want.size(), 2u);
    for (unsigned mask : {0u, unsigned{kCpuSSE2}, kCpuAll}) {
        MaskGuard guard(mask);
        EXPECT_EQ(DetectStream(kSeed, 77, 80, 21), want) << "mask " << mask;
    }
}

TEST(KernelDispatch, IndependentDetectorsOnThreadsAgree) {
    const std::vector<std::string> want = DetectStream(kSeed, 64, 64, 36);
    ASSERT_FALSE(want.empty());
    std::vector<std::vector<std::string>> got(4);
    std::vector<std::thread> threads;
    for (auto &g : got) threads.emplace_back([&g] { g = DetectStream(kSeed, 64, 64, 36); });
    for (auto &t : threads) t.join();
    for (const auto &g : got) EXPECT_EQ(g, want);
}

}  // namespace
