/*
 * Turns decoded planes, or one raw Y4M frame, into an Image with tightly packed rows.
 * ConvertY4mPicture first copies its packed planes into aligned, padded rows, picks the matching
 * pixel format and hands them to ConvertPicture. That one lets swscale write into a padded buffer
 * of its own and then copies the rows, without their padding, into the image. The image is filled
 * in only after the conversion, so an error leaves it unchanged.
 */
#include "picture_conversion.h"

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

using AvBuffer = std::unique_ptr<uint8_t, decltype(&av_free)>;

// The extra kAlign bytes give room past the end of the last row, which has no next row to spill
// into. Memory from av_mallocz has to go back through av_free, hence the deleter. Holds null when
// the allocation fails.
AvBuffer AllocatePadded(std::size_t size) {
    return AvBuffer(static_cast<uint8_t *>(av_mallocz(size + kAlign)), &av_free);
}

}  // namespace

bool ConvertPicture(const uint8_t *const planes[], const int strides[], int pixel_format,
                    int32_t width, int32_t height, Image *image, std::string *error) {
    const auto format = static_cast<AVPixelFormat>(pixel_format);
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(format);
    const bool colour = desc && desc->nb_components >= 3;
    const AVPixelFormat target = colour ? AV_PIX_FMT_RGB24 : AV_PIX_FMT_GRAY8;
    // Source and target have the same size, so only the format changes. Null when swscale does not
    // support the source format.
    SwsContext *sws = sws_getContext(width, height, format, width, height, target, SWS_BICUBIC,
                                     nullptr, nullptr, nullptr);
    if (!sws) {
        *error = std::string("cannot convert pixel format ") +
                 (desc ? desc->name : "unknown") + " for a thumbnail";
        return false;
    }
    const int channels = colour ? 3 : 1;
    const std::size_t row = static_cast<std::size_t>(width) * channels;
    // For RGB 100 pixels wide, a row is 300 bytes and the stride 320, the next multiple of 64.
    const int stride = FFALIGN(static_cast<int>(row), kAlign);
    const AvBuffer converted = AllocatePadded(static_cast<std::size_t>(stride) * height);
    if (!converted) {
        sws_freeContext(sws);
        *error = "out of memory";
        return false;
    }
    uint8_t *dst[4] = {converted.get(), nullptr, nullptr, nullptr};
    int dst_stride[4] = {stride, 0, 0, 0};
    sws_scale(sws, planes, strides, 0, height, dst, dst_stride);
    sws_freeContext(sws);
    image->width = width;
    image->height = height;
    image->channels = channels;
    image->pixels.resize(row * height);
    // Drops the padding: each row moves from a multiple of the stride to a multiple of its real
    // length.
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(image->pixels.data() + row * y, converted.get() + static_cast<std::size_t>(stride) * y, row);
    return true;
}

// Expects the planes in `frame` one after another, with no gap between rows or planes, in the
// sizes the header gives.
bool ConvertY4mPicture(const uint8_t *frame, const Y4mHeader &header, Image *image,
                       std::string *error) {
    const int32_t w = header.size.width, h = header.size.height;
    const int plane_count = header.planes == 3 ? 4 : 3;
    const int32_t widths[4] = {w, header.chroma_width, header.chroma_width, w};
    const int32_t heights[4] = {h, header.chroma_height, header.chroma_height, h};
    int strides[4] = {};
    std::size_t offsets[4] = {}, total = 0;
    // Lays the planes out one behind the other. For 100x60 with 50x30 chroma the strides are 128,
    // 64 and 64, the offsets 0, 7680 and 9600, and the total 11520.
    for (int p = 0; p < plane_count; ++p) {
        strides[p] = FFALIGN(widths[p], kAlign);
        offsets[p] = total;
        total += static_cast<std::size_t>(strides[p]) * heights[p];
    }
    const AvBuffer copy = AllocatePadded(total);
    if (!copy) {
        *error = "out of memory";
        return false;
    }
    const uint8_t *planes[4] = {};
    const uint8_t *from = frame;
    for (int p = 0; p < plane_count; ++p) {
        uint8_t *to = copy.get() + offsets[p];
        // The source moves on by the bare width and the copy by the stride; `from` runs on from
        // one plane into the next.
        for (int32_t y = 0; y < heights[p]; ++y, from += widths[p])
            std::memcpy(to + static_cast<std::size_t>(y) * strides[p], from, widths[p]);
        planes[p] = to;
    }
    // Stays 4:2:0 for each colour without a case below.
    AVPixelFormat format = AV_PIX_FMT_YUV420P;
    switch (header.colour) {
        case Y4mColour::k411: format = AV_PIX_FMT_YUV411P; break;
        case Y4mColour::k422: format = AV_PIX_FMT_YUV422P; break;
        case Y4mColour::k444: format = AV_PIX_FMT_YUV444P; break;
        case Y4mColour::k444Alpha: format = AV_PIX_FMT_YUVA444P; break;
        default: break;
    }
    // `copy` owns the memory the planes point into, and lives until this call has returned.
    return ConvertPicture(planes, strides, format, w, h, image, error);
}

}  // namespace scdetect
