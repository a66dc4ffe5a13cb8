// Drives a detector through an arbitrary sequence of legal calls: creates,
// resets, frames of any geometry and content (changing without a reset),
// timestamps that run regularly, jitter, go backwards, jump or sit at the
// 64-bit limits, a null result pointer, failing allocations, and switches
// between the kernel variants (all give the same results). Every frame
// buffer is exactly stride * height bytes, so the sanitizers catch any read
// past it. Checked on every call:
// - the result is 0 or 1, and 1 only with a result pointer;
// - nothing is reported in the first 15 calls after a (re)start, which
//   happens after create, reset, a geometry change or a lost frame copy;
// - a report carries duration 0 or 1, a finite confidence and the frame
//   number of this call's clock reading minus 7 (or 6);
// - a call that reports nothing leaves the result untouched;
// - the frame is only read;
// - creation fails only when an allocation was made to fail.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "alloc_hook.h"
#include "fuzz_input.h"
#include "kernels.h"
#include "scd.h"
#include "scd_internal.h"

namespace {

constexpr int kWarmUpCalls = 15;
// Bounds on one input, so that every input runs in milliseconds.
constexpr int kMaxCalls = 4000;
constexpr int64_t kMaxBytes = int64_t{4} << 20;

struct Geometry {
    int32_t stride = 4, width = 4, height = 2;
    bool operator==(const Geometry &o) const {
        return stride == o.stride && width == o.width && height == o.height;
    }
    std::size_t Bytes() const { return static_cast<std::size_t>(stride) * height; }
};

int64_t Wrap(uint64_t v) { return static_cast<int64_t>(v); }

class Driver {
public:
    explicit Driver(FuzzInput &in) : in_(in) {}
    ~Driver() {
        if (scd_) ScdDestroy(scd_);
    }

    void Run() {
        Create();
        while (!in_.Empty() && calls_ < kMaxCalls && bytes_ < kMaxBytes) {
            switch (in_.U8() % 13) {
            case 0: Reset(); break;
            case 1: Create(); break;
            case 2: NewGeometry(); break;
            case 3: fail_next_ = true; break;
            case 4: null_out_ = !null_out_; break;
            case 5: RegularRun(); break;
            case 12: SetCpuFlagsMask(in_.U8() % (kCpuAll + 1)); break;
            default:
                ChangeFrame();
                Detect(NextTimestamp());
            }
        }
    }

private:
    void Create() {
        if (scd_) ScdDestroy(scd_);
        const int64_t failures = alloc_hook::Snapshot().failures;
        Arm();
        scd_ = ScdCreate();
        alloc_hook::Disarm();
        FUZZ_CHECK(scd_ || alloc_hook::Snapshot().failures != failures);
        Restarted();
    }

    void Reset() {
        if (!scd_) return;
        ScdReset(scd_);
        Restarted();
    }

    void Restarted() {
        have_copy_ = false;
        ConvertSampleTime_Init(&clock_);
    }

    void Arm() {
        if (fail_next_) alloc_hook::FailNext(1);
        fail_next_ = false;
    }

    void NewGeometry() {
        Geometry g;
        switch (in_.U8() % 4) {
        case 0: g.stride = static_cast<int32_t>(in_.Range(0, 8)); g.height = static_cast<int32_t>(in_.Range(0, 4)); break;
        case 1: g.stride = static_cast<int32_t>(in_.Range(0, 64)); g.height = static_cast<int32_t>(in_.Range(0, 32)); break;
        case 2: g.stride = static_cast<int32_t>(in_.Range(0, 1024)); g.height = static_cast<int32_t>(in_.Range(0, 64)); break;
        default: g.stride = static_cast<int32_t>(in_.Range(1, 4096)); g.height = 1; break;
        }
        g.width = in_.Bit() ? g.stride : static_cast<int32_t>(in_.Range(0, g.stride));
        geometry_ = g;
        frame_.assign(g.Bytes(), 0);
    }

    // The next frame's contents, derived from the current one.
    void ChangeFrame() {
        const uint8_t mode = in_.U8();
        switch (mode % 4) {
        case 0: std::fill(frame_.begin(), frame_.end(), in_.U8()); break;
        case 1: in_.Bytes(frame_.data(), frame_.size()); break;
        case 2: {
            const uint8_t base = in_.U8(), dx = in_.U8(), dy = in_.U8();
            for (int32_t y = 0; y < geometry_.height; ++y)
                for (int32_t x = 0; x < geometry_.stride; ++x)
                    frame_[static_cast<std::size_t>(y) * geometry_.stride + x] =
                        static_cast<uint8_t>(base + dx * x + dy * y);
            break;
        }
        default: break;  // the same frame again
        }
    }

    int64_t NextTimestamp() {
        static constexpr int64_t kExtremes[] = {
            INT64_MIN,          INT64_MAX,          INT64_MIN + 1,      INT64_MAX - 1,
            INT64_MAX / 10,     INT64_MAX / 10 + 1, INT64_MIN / 10,     INT64_MIN / 10 - 1,
            INT64_MAX / 100000, 0,                  -1,                 -40000,
        };
        const auto u = static_cast<uint64_t>(ts_);
        switch (in_.U8() % 8) {
        case 0:
        case 1:
        case 2: ts_ = Wrap(u + 40000 + static_cast<uint64_t>(int64_t{static_cast<int8_t>(in_.U8())} * 2)); break;
        case 3: ts_ = Wrap(u - static_cast<uint64_t>(in_.Range(0, int64_t{1} << 40))); break;
        case 4: ts_ = Wrap(u + in_.U64()); break;
        case 5: ts_ = kExtremes[in_.U8() % std::size(kExtremes)]; break;
        case 6: ts_ = in_.I64(); break;
        default: ts_ = Wrap(u + static_cast<uint64_t>(in_.Range(0, int64_t{1} << 20))); break;
        }
        return ts_;
    }

    // A long run with one fixed interval and a change of value part-way
    // (optionally through one blended frame), long enough for the clock to
    // lock and refine its grid.
    void RegularRun() {
        const int64_t count = in_.Range(1, 1200);
        int64_t interval;
        switch (in_.U8() % 4) {
        case 0: interval = 40000 + in_.Range(-256, 256); break;
        case 1: interval = 33333; break;
        case 2: interval = in_.Range(-100000, 100000); break;
        default: interval = in_.I64(); break;
        }
        const uint8_t before = in_.U8(), after = in_.U8(), between = in_.U8();
        const bool blend = in_.Bit();
        const int64_t change = in_.Range(0, count);
        for (int64_t k = 0; k < count && calls_ < kMaxCalls && bytes_ < kMaxBytes; ++k) {
            const uint8_t value = k < change ? before : blend && k == change ? between : after;
            std::fill(frame_.begin(), frame_.end(), value);
            ts_ = Wrap(static_cast<uint64_t>(ts_) + static_cast<uint64_t>(interval));
            Detect(ts_);
        }
    }

    void Detect(int64_t timestamp) {
        if (!scd_) return;
        ++calls_;
        bytes_ += static_cast<int64_t>(frame_.size()) + 1;

        const bool restart = !have_copy_ || !(geometry_ == kept_);
        since_restart_ = restart ? 1 : since_restart_ + 1;
        const int64_t clock_frame = ConvertSampleTime_GetFrameNo(&clock_, timestamp);

        // The detector sees a buffer that ends exactly where the frame does,
        // and none (null) for a frame of no bytes.
        const std::size_t size = geometry_.Bytes();
        std::unique_ptr<uint8_t[]> pixels(size ? new uint8_t[size] : nullptr);
        if (size) std::memcpy(pixels.get(), frame_.data(), size);

        ScdResult out;
        std::memset(&out, 0xA5, sizeof out);
        const ScdResult untouched = out;

        const int64_t failures = alloc_hook::Snapshot().failures;
        Arm();
        const int32_t r = ScdDetect(scd_, pixels.get(), geometry_.stride, timestamp, geometry_.width,
                                    geometry_.height, null_out_ ? nullptr : &out);
        alloc_hook::Disarm();
        have_copy_ = alloc_hook::Snapshot().failures == failures;
        kept_ = geometry_;

        FUZZ_CHECK(r == 0 || r == 1);
        FUZZ_CHECK(size == 0 || std::memcmp(pixels.get(), frame_.data(), size) == 0);
        if (r == 0) {
            FUZZ_CHECK(std::memcmp(&out, &untouched, sizeof out) == 0);
            return;
        }
        FUZZ_CHECK(!null_out_);
        FUZZ_CHECK(since_restart_ > kWarmUpCalls);
        FUZZ_CHECK(out.Duration == 0 || out.Duration == 1);
        FUZZ_CHECK(std::isfinite(out.Probability));
        FUZZ_CHECK(out.FrameNumber ==
                   static_cast<int32_t>(static_cast<uint32_t>(clock_frame - 7 + out.Duration)));
    }

    FuzzInput &in_;
    Scd *scd_ = nullptr;
    ConvertSampleTime clock_{};  // follows the detector's clock call for call
    Geometry geometry_, kept_;
    std::vector<uint8_t> frame_ = std::vector<uint8_t>(geometry_.Bytes(), 0);
    bool have_copy_ = false;
    int since_restart_ = 0;
    int calls_ = 0;
    int64_t bytes_ = 0;
    bool null_out_ = false;
    bool fail_next_ = false;
    int64_t ts_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    SetCpuFlagsMask(kCpuAll);
    FuzzInput in(data, size);
    Driver(in).Run();
    return 0;
}
