// Reads arbitrary bytes as a YUV4MPEG2 stream through the frame source the
// tool reads it with, four ways: from memory (as a mapped file is read) and
// from a pipe (as standard input is), each with and without the chroma
// planes. Checked:
// - a rejected header or frame always comes with a message;
// - an accepted header describes a frame size the tool accepts, a rate in
//   lowest terms, and plane sizes that add up;
// - every frame read consumed its bytes, so the loop ends;
// - all four ways give the same frames, times and error;
// - a frame's picture has the frame's size, or comes with a message.
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "input/byte_source.h"
#include "input/frame_source.h"
#include "fuzz_input.h"
#include "input/option_values.h"
#include "input/stream_source.h"
#include "input/y4m.h"

using namespace scdetect;

namespace {

// Frames this large can only be truncated by an input libFuzzer makes;
// smaller headers reach the same code.
constexpr std::size_t kMaxFrameBytes = std::size_t{1} << 24;
// Pictures are converted only for frames this small, to keep runs fast.
constexpr std::size_t kMaxPictureBytes = std::size_t{1} << 16;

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

// Writes the bytes into a pipe from a thread and reads them from its other
// end, as the tool reads standard input.
class Pipe {
public:
    Pipe(const uint8_t *data, std::size_t size) {
        int fds[2];
        FUZZ_CHECK(pipe(fds) == 0);
        read_end_ = fdopen(fds[0], "rb");
        FUZZ_CHECK(read_end_);
        const int write_end = fds[1];
        writer_ = std::thread([data, size, write_end] {
            // Stops early when the reader gave up and closed its end.
            for (std::size_t done = 0; done < size;) {
                const ssize_t n = write(write_end, data + done, size - done);
                if (n <= 0) break;
                done += static_cast<std::size_t>(n);
            }
            close(write_end);
        });
    }
    ~Pipe() { writer_.join(); }
    // The read end, for a byte source that owns it.
    std::FILE *read_end() const { return read_end_; }

private:
    std::FILE *read_end_ = nullptr;
    std::thread writer_;
};

// What a frame source gave, to compare the ways of reading.
struct Reading {
    std::vector<uint8_t> luma;  // every frame's, one after another
    std::vector<int64_t> times;
    int64_t frames = 0;
    std::string error;
};

void ReadAll(FrameSource &source, const Y4mHeader &h, bool keep_colour, Reading *out) {
    std::string error;
    FrameView view;
    for (int64_t k = 0;; ++k) {
        const int slot = static_cast<int>(k % kRingSize);
        const auto status = source.Next(slot, &view, &error);
        if (status != FrameSource::Status::kFrame) {
            FUZZ_CHECK(status == FrameSource::Status::kEnd || !error.empty());
            out->error = error;
            return;
        }
        ++out->frames;
        FUZZ_CHECK(view.width == h.size.width && view.height == h.size.height);
        for (int32_t y = 0; y < view.height; ++y)
            out->luma.insert(out->luma.end(), view.luma + static_cast<std::size_t>(y) * view.stride,
                             view.luma + static_cast<std::size_t>(y) * view.stride + view.width);
        out->times.push_back(view.pts_us);
        if (h.luma_bytes + h.chroma_bytes <= kMaxPictureBytes) {
            Image image;
            std::string why;
            if (!source.Picture(slot, &image, &why)) {
                FUZZ_CHECK(!why.empty());
                continue;
            }
            FUZZ_CHECK(image.width == h.size.width && image.height == h.size.height);
            FUZZ_CHECK(image.channels == (keep_colour && h.planes ? 3 : 1));
            if (image.planar_format < 0) {
                FUZZ_CHECK(image.pixels.size() == h.luma_bytes * image.channels);
            } else {
                // The frame's planes as read, on rows of their own: the
                // first is the luma the detector was given.
                FUZZ_CHECK(image.strides[0] >= image.width);
                for (int p = 1; p < 4; ++p) FUZZ_CHECK(image.offsets[p] >= image.offsets[p - 1]);
                FUZZ_CHECK(image.offsets[0] + static_cast<std::size_t>(image.strides[0]) * image.height <=
                           image.pixels.size());
                for (int32_t y = 0; y < image.height; ++y)
                    FUZZ_CHECK(std::memcmp(image.pixels.data() + image.offsets[0] +
                                               static_cast<std::size_t>(y) * image.strides[0],
                                           view.luma + static_cast<std::size_t>(y) * view.stride,
                                           static_cast<std::size_t>(image.width)) == 0);
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    // A reader that stops early closes the pipe on the writer.
    static const bool ignore_sigpipe = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
    FUZZ_CHECK(ignore_sigpipe);

    MemoryByteSource header_bytes(data, size);
    Y4mReader reader(header_bytes);
    std::string error;
    if (!reader.ReadHeader(&error)) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    const Y4mHeader &h = reader.header();
    CheckHeader(h);
    if (h.luma_bytes + h.chroma_bytes > kMaxFrameBytes) return 0;

    // libFuzzer's timeout alarm would interrupt reads from the pipe, which
    // stdio reports as read errors; it waits while the pipe is read.
    sigset_t alarm, old_mask;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    std::optional<Reading> first;
    for (bool from_pipe : {false, true}) {
        if (from_pipe) FUZZ_CHECK(pthread_sigmask(SIG_BLOCK, &alarm, &old_mask) == 0);
        for (bool keep_colour : {false, true}) {
            std::unique_ptr<Pipe> pipe;
            std::unique_ptr<ByteSource> bytes;
            if (from_pipe) {
                pipe = std::make_unique<Pipe>(data, size);
                bytes = std::make_unique<FileByteSource>(pipe->read_end(), FileByteSource::Ownership::kOwned);
            } else {
                bytes = std::make_unique<MemoryByteSource>(data, size);
            }
            InputSettings settings;
            settings.keep_colour = keep_colour;
            error.clear();
            std::unique_ptr<FrameSource> source = OpenStreamSource(std::move(bytes), settings, &error);
            FUZZ_CHECK(source);
            Reading reading;
            ReadAll(*source, h, keep_colour, &reading);
            // "FRAME\n" and the planes, for every frame read.
            FUZZ_CHECK(static_cast<uint64_t>(reading.frames) * (h.luma_bytes + h.chroma_bytes + 6) <= size);
            source.reset();  // closes the pipe's read end before its writer is joined
            pipe.reset();
            if (!first) {
                first = std::move(reading);
                continue;
            }
            FUZZ_CHECK(reading.frames == first->frames);
            FUZZ_CHECK(reading.luma == first->luma);
            FUZZ_CHECK(reading.times == first->times);
            FUZZ_CHECK(reading.error == first->error);
        }
        if (from_pipe) FUZZ_CHECK(pthread_sigmask(SIG_SETMASK, &old_mask, nullptr) == 0);
    }
    return 0;
}
