// Where frames come from: a YUV4MPEG2 stream, raw gray frames, or any file
// FFmpeg's libraries can decode. Each source holds the frames of the last
// kRingSize calls in slots the caller picks, without copying them.
#ifndef SCDETECT_FRAME_SOURCE_H
#define SCDETECT_FRAME_SOURCE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "input/option_values.h"
#include "input/time_range.h"

namespace scdetect {

// One: the analysis keeps what it needs of earlier frames itself, and every
// frame held longer would be a decoded picture the decoder cannot reuse, or
// a buffer that pushes the next frame's out of the cache.
constexpr int kRingSize = 1;

// One frame's luma plane, valid until its slot is read into again.
struct FrameView {
    const uint8_t *luma = nullptr;
    int32_t stride = 0;
    int32_t width = 0;
    int32_t height = 0;
    int64_t pts_us = 0;
};

// A picture for a thumbnail: 1 (gray) or 3 (RGB) bytes per pixel, rows packed;
// or, when `planar_format` is not -1, the frame's planes as decoded (that
// AVPixelFormat value), at `offsets` in `pixels` with rows `strides` apart,
// for the writer to convert once into what its encoder takes.
struct Image {
    int32_t width = 0;
    int32_t height = 0;
    int channels = 1;
    std::vector<uint8_t> pixels;
    int planar_format = -1;
    int strides[4] = {};
    std::size_t offsets[4] = {};
};

class FrameSource {
public:
    virtual ~FrameSource() = default;

    enum class Status { kFrame, kEnd, kError };
    // Reads the next frame into `slot` (0 to kRingSize - 1), releasing what
    // the slot held. After kError nothing more is read.
    virtual Status Next(int slot, FrameView *view, std::string *error) = 0;

    // Frame size as announced when the input was opened.
    virtual FrameSize size() const = 0;
    // The rate the input announces (its container's or stream header's),
    // when it announces one: what timecodes count in.
    virtual std::optional<Rational> NominalRate() const { return std::nullopt; }
    // What to add to the times Next gives to place them on the file's own
    // timeline (the container's times): the stream's start when times
    // count from it.
    virtual int64_t TimelineOffsetUs() const { return 0; }
    // How the frames are meant to be shown: turned clockwise by this many
    // degrees (0, 90, 180, 270), samples as wide as num/den of their height.
    virtual int DisplayRotation() const { return 0; }
    virtual Rational SampleAspect() const { return {1, 1}; }
    // Number of frames when it can be known beforehand, else -1.
    virtual int64_t FrameCountHint() const { return -1; }
    // Presentation time just after the last frame read (its end).
    virtual int64_t EndTimeUs() const = 0;
    // False, with a message, once the frames handed out may have changed
    // under the reader (a mapped file that shrank): nothing computed from
    // them since the previous check may be reported.
    virtual bool Intact(std::string * /*error*/) const { return true; }
    // Before the first Next: moves to a place at or before `target` (a
    // keyframe), as near to it as the input allows, from which frame indices
    // are known exactly. Returns the whole-input index of the frame Next
    // returns first (0 when it stayed at the start), and sets `*origin_us`
    // to the time of the input's frame 0, which times in a range count from.
    virtual int64_t SeekBefore(const TimePoint & /*target*/, int64_t * /*origin_us*/) { return 0; }
    // The frame in `slot` as a picture, in colour when the input has colour
    // and the source was opened to keep it.
    virtual bool Picture(int slot, Image *image, std::string *error) = 0;
};

struct InputSettings {
    std::string path;                  // "-" for standard input
    // Asked when a signal cuts a wait on a pipe or FIFO short; true gives
    // the read up. Without it such reads are retried.
    std::function<bool()> interrupted;
    std::optional<FrameSize> raw;      // raw gray frames of this size
    Rational rate{25, 1};              // frame rate of raw frames
    bool keep_colour = false;          // Picture() in colour (reads chroma too)
    bool container_times = false;      // times as the container has them, not from its start
    // Decoding shortcuts that change pixels, not cuts: FFmpeg skips the
    // codec's loop filter (H.264's and HEVC's deblocking, VP9's, AV1's...),
    // and takes its other allowed shortcuts (AV_CODEC_FLAG2_FAST).
    bool fast = false;
};

// Opens an input: raw frames when settings.raw is set, the built-in YUV4MPEG2
// reader for inputs that start like one, FFmpeg for everything else (files,
// pipes, URLs, image sequences such as frame_%05d.png). A pipe, FIFO or
// terminal is opened once and its first bytes are replayed to the reader
// chosen. Null with a message on failure.
std::unique_ptr<FrameSource> OpenFrameSource(const InputSettings &settings, std::string *error);

}  // namespace scdetect

#endif  // SCDETECT_FRAME_SOURCE_H
