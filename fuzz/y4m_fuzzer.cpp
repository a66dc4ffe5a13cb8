// Reads arbitrary bytes as a YUV4MPEG2 stream, frame by frame, into buffers
// of exactly the sizes the parsed header announces, alternately reading and
// skipping the chroma planes. Checked:
// - a rejected header or frame always comes with a message;
// - an accepted header describes a frame size the tool accepts, a rate in
//   lowest terms, and plane sizes that add up;
// - every frame read consumed its bytes, so the loop ends.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <numeric>
#include <string>

#include "byte_source.h"
#include "fuzz_input.h"
#include "values.h"
#include "y4m.h"

using namespace scdetect;

namespace {

// Frames this large can only be truncated by an input libFuzzer makes;
// smaller headers reach the same code.
constexpr std::size_t kMaxFrameBytes = std::size_t{1} << 24;

void CheckHeader(const Y4mHeader &h) {
    FUZZ_CHECK(CheckFrameSize(h.size.width, h.size.height).empty());
    FUZZ_CHECK(h.luma_bytes == static_cast<std::size_t>(h.size.width) * h.size.height);
    FUZZ_CHECK(h.rate.num > 0 && h.rate.num <= kMaxRateTerm);
    FUZZ_CHECK(h.rate.den > 0 && h.rate.den <= kMaxRateTerm);
    FUZZ_CHECK(std::gcd(h.rate.num, h.rate.den) == 1);
    FUZZ_CHECK(h.planes == 0 || h.planes == 2 || h.planes == 3);
    if (h.planes == 0) {
        FUZZ_CHECK(h.chroma_bytes == 0);
        return;
    }
    FUZZ_CHECK(h.chroma_width >= 1 && h.chroma_width <= h.size.width);
    FUZZ_CHECK(h.chroma_height >= 1 && h.chroma_height <= h.size.height);
    const std::size_t chroma_plane = static_cast<std::size_t>(h.chroma_width) * h.chroma_height;
    FUZZ_CHECK(h.chroma_bytes == 2 * chroma_plane + (h.planes == 3 ? h.luma_bytes : 0));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    MemoryByteSource source(data, size);
    Y4mReader reader(source);
    std::string error;
    if (!reader.ReadHeader(&error)) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    const Y4mHeader &h = reader.header();
    CheckHeader(h);
    if (h.luma_bytes + h.chroma_bytes > kMaxFrameBytes) return 0;

    std::unique_ptr<uint8_t[]> luma(new uint8_t[h.luma_bytes]);
    std::unique_ptr<uint8_t[]> chroma(new uint8_t[h.chroma_bytes]);
    for (int64_t k = 0;; ++k) {
        error.clear();
        const auto status = reader.ReadFrame(luma.get(), k % 2 ? chroma.get() : nullptr, &error);
        if (status != Y4mReader::Status::kFrame) {
            FUZZ_CHECK(status == Y4mReader::Status::kEnd || !error.empty());
            break;
        }
        FUZZ_CHECK(reader.frames() == k + 1);
        // "FRAME\n" and the planes, for every frame so far.
        FUZZ_CHECK(static_cast<uint64_t>(reader.frames()) * (h.luma_bytes + h.chroma_bytes + 6) <= size);
    }
    return 0;
}
