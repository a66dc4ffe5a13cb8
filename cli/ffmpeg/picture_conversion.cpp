#include "input/picture_conversion.h"

#include <cstring>
#include <memory>

extern "C" {
#include <libavutil/common.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace scdetect {

namespace {

// swscale reads and writes whole vectors, past the end of rows that a packed
// plane ends exactly at: it works on buffers with aligned, padded rows.
constexpr int kAlign = 64;

// What converting needs from one picture to the next on this thread: the
// scaler, kept while the formats and size stay, and the padded buffers,
// kept while they are large enough. Pictures of a run are of one size.
struct Scratch {
    SwsContext *sws = nullptr;
    uint8_t *converted = nullptr;  // the scaler's output
    std::size_t converted_size = 0;
    uint8_t *copy = nullptr;  // a Y4M frame's planes on padded rows
    std::size_t copy_size = 0;
    ~Scratch() {
        sws_freeContext(sws);
        av_free(converted);
        av_free(copy);
    }
};
thread_local Scratch t_scratch;

// Buffers up to this size are kept for the next picture (a 4K frame's RGB
// is 25 MB); larger ones are given back at once, so that pictures of huge
// frames do not hold two more frames' worth while they are encoded.
constexpr std::size_t kKeptBytes = std::size_t{64} << 20;

void GiveBackIfLarge(uint8_t **buffer, std::size_t *capacity) {
    if (*capacity <= kKeptBytes) return;
    av_freep(buffer);
    *capacity = 0;
}

// At least `size` bytes (plus the padding), or null when out of memory.
uint8_t *Reserve(uint8_t **buffer, std::size_t *capacity, std::size_t size) {
    if (*capacity < size) {
        av_freep(buffer);
        *capacity = 0;
        *buffer = static_cast<uint8_t *>(av_mallocz(size + kAlign));
        if (*buffer) *capacity = size;
    }
    return *buffer;
}

}  // namespace

bool ConvertPicture(const uint8_t *const planes[], const int strides[], int pixel_format,
                    int32_t width, int32_t height, Image *image, std::string *error) {
    const auto format = static_cast<AVPixelFormat>(pixel_format);
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(format);
    const bool colour = desc && desc->nb_components >= 3;
    const AVPixelFormat target = colour ? AV_PIX_FMT_RGB24 : AV_PIX_FMT_GRAY8;
    Scratch &scratch = t_scratch;
    scratch.sws = sws_getCachedContext(scratch.sws, width, height, format, width, height, target, SWS_BICUBIC,
                                       nullptr, nullptr, nullptr);
    if (!scratch.sws) {
        *error = std::string("cannot convert pixel format ") +
                 (desc ? desc->name : "unknown") + " for a thumbnail";
        return false;
    }
    const int channels = colour ? 3 : 1;
    const std::size_t row = static_cast<std::size_t>(width) * channels;
    const int stride = FFALIGN(static_cast<int>(row), kAlign);
    uint8_t *converted =
        Reserve(&scratch.converted, &scratch.converted_size, static_cast<std::size_t>(stride) * height);
    if (!converted) {
        *error = "out of memory";
        return false;
    }
    uint8_t *dst[4] = {converted, nullptr, nullptr, nullptr};
    int dst_stride[4] = {stride, 0, 0, 0};
    sws_scale(scratch.sws, planes, strides, 0, height, dst, dst_stride);
    image->width = width;
    image->height = height;
    image->channels = channels;
    image->pixels.resize(row * height);
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(image->pixels.data() + row * y, converted + static_cast<std::size_t>(stride) * y, row);
    GiveBackIfLarge(&scratch.converted, &scratch.converted_size);
    return true;
}

bool ConvertY4mPicture(const uint8_t *frame, const Y4mHeader &header, Image *image,
                       std::string *error) {
    const int32_t w = header.size.width, h = header.size.height;
    const int plane_count = header.planes == 3 ? 4 : 3;
    const int32_t widths[4] = {w, header.chroma_width, header.chroma_width, w};
    const int32_t heights[4] = {h, header.chroma_height, header.chroma_height, h};
    int strides[4] = {};
    std::size_t offsets[4] = {}, total = 0;
    for (int p = 0; p < plane_count; ++p) {
        strides[p] = FFALIGN(widths[p], kAlign);
        offsets[p] = total;
        total += static_cast<std::size_t>(strides[p]) * heights[p];
    }
    uint8_t *copy = Reserve(&t_scratch.copy, &t_scratch.copy_size, total);
    if (!copy) {
        *error = "out of memory";
        return false;
    }
    const uint8_t *planes[4] = {};
    const uint8_t *from = frame;
    for (int p = 0; p < plane_count; ++p) {
        uint8_t *to = copy + offsets[p];
        for (int32_t y = 0; y < heights[p]; ++y, from += widths[p])
            std::memcpy(to + static_cast<std::size_t>(y) * strides[p], from, widths[p]);
        planes[p] = to;
    }
    AVPixelFormat format = AV_PIX_FMT_YUV420P;
    switch (header.colour) {
        case Y4mColour::k411: format = AV_PIX_FMT_YUV411P; break;
        case Y4mColour::k422: format = AV_PIX_FMT_YUV422P; break;
        case Y4mColour::k444: format = AV_PIX_FMT_YUV444P; break;
        case Y4mColour::k444Alpha: format = AV_PIX_FMT_YUVA444P; break;
        default: break;
    }
    const bool converted = ConvertPicture(planes, strides, format, w, h, image, error);
    GiveBackIfLarge(&t_scratch.copy, &t_scratch.copy_size);
    return converted;
}

}  // namespace scdetect
