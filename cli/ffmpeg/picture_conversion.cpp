#include "input/picture_conversion.h"

#include <cstring>
#include <memory>
#include <new>

extern "C" {
#include <libavutil/common.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace scdetect {

namespace {

// swscale reads and writes whole vectors, past the end of rows that a packed
// plane ends exactly at: it works on buffers with aligned, padded rows.
constexpr int kAlign = 64;

// What converting a gray picture needs from one picture to the next on this
// thread: the scaler, kept while the formats and size stay, and the padded
// buffer, kept while it is large enough. Pictures of a run are of one size.
struct Scratch {
    SwsContext *sws = nullptr;
    uint8_t *converted = nullptr;  // the scaler's output
    std::size_t converted_size = 0;
    ~Scratch() {
        sws_freeContext(sws);
        av_free(converted);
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

// Lays out `image` for planes of `format` on padded rows and returns them:
// the image's buffer is reused from picture to picture.
bool LayOutPlanes(AVPixelFormat format, int32_t width, int32_t height, Image *image, uint8_t *planes[4],
                  int32_t rows[4], std::string *error) {
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(format);
    int lines[4] = {};
    if (!desc || av_image_fill_linesizes(lines, format, width) < 0) {
        *error = "cannot lay out a picture of that pixel format";
        return false;
    }
    const int count = av_pix_fmt_count_planes(format);
    std::size_t total = 0;
    for (int p = 0; p < 4; ++p) {
        const bool chroma = (p == 1 || p == 2) && !(desc->flags & AV_PIX_FMT_FLAG_RGB);
        rows[p] = p < count ? (chroma ? AV_CEIL_RSHIFT(height, desc->log2_chroma_h) : height) : 0;
        image->strides[p] = p < count ? FFALIGN(lines[p], kAlign) : 0;
        image->offsets[p] = total;
        total += static_cast<std::size_t>(image->strides[p]) * rows[p];
    }
    try {
        // swscale reads whole vectors: room past the last row.
        image->pixels.resize(total + kAlign);
    } catch (const std::bad_alloc &) {
        *error = "out of memory";
        return false;
    }
    for (int p = 0; p < 4; ++p) planes[p] = p < count ? image->pixels.data() + image->offsets[p] : nullptr;
    image->width = width;
    image->height = height;
    image->channels = desc->nb_components >= 3 ? 3 : 1;
    image->planar_format = format;
    return true;
}

// True for the formats whose planes are copied as they are: colour
// without a palette, in memory.
bool KeptAsDecoded(const AVPixFmtDescriptor *desc) {
    return desc && desc->nb_components >= 3 &&
           !(desc->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL));
}

}  // namespace

bool ConvertPicture(const uint8_t *const planes[], const int strides[], int pixel_format,
                    int32_t width, int32_t height, Image *image, std::string *error) {
    const auto format = static_cast<AVPixelFormat>(pixel_format);
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(format);
    if (KeptAsDecoded(desc)) {
        // Colour is converted once, by the writer, straight into what its
        // encoder takes: here the planes are only copied out of the frame.
        uint8_t *to[4];
        int32_t rows[4];
        if (!LayOutPlanes(format, width, height, image, to, rows, error)) return false;
        int lines[4] = {};
        av_image_fill_linesizes(lines, format, width);
        for (int p = 0; p < 4 && to[p]; ++p)
            av_image_copy_plane(to[p], image->strides[p], planes[p], strides[p], lines[p], rows[p]);
        return true;
    }
    Scratch &scratch = t_scratch;
    scratch.sws = sws_getCachedContext(scratch.sws, width, height, format, width, height, AV_PIX_FMT_GRAY8,
                                       SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!scratch.sws) {
        *error = std::string("cannot convert pixel format ") +
                 (desc ? desc->name : "unknown") + " for a thumbnail";
        return false;
    }
    const std::size_t row = static_cast<std::size_t>(width);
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
    image->channels = 1;
    image->planar_format = -1;
    image->pixels.resize(row * height);
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(image->pixels.data() + row * y, converted + static_cast<std::size_t>(stride) * y, row);
    GiveBackIfLarge(&scratch.converted, &scratch.converted_size);
    return true;
}

bool ConvertY4mPicture(const uint8_t *frame, const Y4mHeader &header, Image *image,
                       std::string *error) {
    AVPixelFormat format = AV_PIX_FMT_YUV420P;
    switch (header.colour) {
        case Y4mColour::k411: format = AV_PIX_FMT_YUV411P; break;
        case Y4mColour::k422: format = AV_PIX_FMT_YUV422P; break;
        case Y4mColour::k444: format = AV_PIX_FMT_YUV444P; break;
        case Y4mColour::k444Alpha: format = AV_PIX_FMT_YUVA444P; break;
        default: break;
    }
    // The planes follow each other packed; they are copied onto padded rows.
    const int32_t w = header.size.width, h = header.size.height;
    const int plane_count = header.planes == 3 ? 4 : 3;
    const int32_t widths[4] = {w, header.chroma_width, header.chroma_width, w};
    const int32_t heights[4] = {h, header.chroma_height, header.chroma_height, h};
    uint8_t *to[4];
    int32_t rows[4];
    if (!LayOutPlanes(format, w, h, image, to, rows, error)) return false;
    const uint8_t *from = frame;
    for (int p = 0; p < plane_count; ++p) {
        av_image_copy_plane(to[p], image->strides[p], from, widths[p], widths[p], heights[p]);
        from += static_cast<std::size_t>(widths[p]) * heights[p];
    }
    return true;
}

}  // namespace scdetect
