// Reader for YUV4MPEG2 streams with 8-bit samples. It hands out the luma
// plane of each frame and skips (or, on request, reads) the chroma planes.
#ifndef SCDETECT_Y4M_H
#define SCDETECT_Y4M_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "input/byte_source.h"
#include "input/option_values.h"

namespace scdetect {

enum class Y4mColour { kMono, k420, k411, k422, k444, k444Alpha };

struct Y4mHeader {
    FrameSize size;
    Rational rate;
    Y4mColour colour = Y4mColour::k420;
    // Chroma planes (0 for mono, 2, or 3 with alpha) and their size.
    int planes = 2;
    int32_t chroma_width = 0;
    int32_t chroma_height = 0;
    std::size_t luma_bytes = 0;
    std::size_t chroma_bytes = 0;  // all planes after the luma plane
};

// The stream header line, from "YUV4MPEG2" up to but not including the
// newline.
std::optional<Y4mHeader> ParseY4mHeader(std::string_view line, std::string *error);

// Lines longer than this (stream or frame header) are rejected.
constexpr std::size_t kMaxY4mLine = 4096;

class Y4mReader {
public:
    explicit Y4mReader(ByteSource &source) : source_(source) {}

    // Reads and parses the stream header.
    bool ReadHeader(std::string *error);
    const Y4mHeader &header() const { return header_; }

    enum class Status { kFrame, kEnd, kError };
    // Reads the next frame without copying it when the source holds the
    // stream in memory: `*frame` then points into the source, else into
    // `storage`, which receives the frame. The frame is the luma plane,
    // followed by the chroma planes when `chroma` is set (FrameBytes(chroma)
    // bytes in all); unread chroma planes are skipped. kEnd at a clean end
    // of the stream; kError with a message on a malformed or truncated frame.
    Status ReadFrameInPlace(uint8_t *storage, bool chroma, const uint8_t **frame, std::string *error);
    std::size_t FrameBytes(bool chroma) const {
        return header_.luma_bytes + (chroma ? header_.chroma_bytes : 0);
    }

    // Frames read so far.
    int64_t frames() const { return frames_; }

private:
    // The FRAME line; kFrame when the frame's planes follow.
    Status ReadFrameLine(std::string *error);
    // `got` of the frame's bytes were read or skipped.
    Status EndFrame(std::size_t got, std::string *error);

    ByteSource &source_;
    Y4mHeader header_;
    int64_t frames_ = 0;
};

}  // namespace scdetect

#endif  // SCDETECT_Y4M_H
