/*
 * Turns a decoded frame into the packed pixels of an Image with swscale. The size stays the same,
 * so only the pixel format changes, to RGB24 or GRAY8. On failure the image is left as it was.
 */
#include "picture.h"

extern "C" {
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace scdetect {

bool ConvertPicture(const uint8_t *const planes[], const int strides[], AVPixelFormat format,
                    int32_t width, int32_t height, Image *image, std::string *error) {
    // Null for a format libavutil does not know; both the colour test and the error text allow for
    // that.
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(format);
    const bool colour = desc && desc->nb_components >= 3;
    const AVPixelFormat target = colour ? AV_PIX_FMT_RGB24 : AV_PIX_FMT_GRAY8;
    SwsContext *sws = sws_getContext(width, height, format, width, height, target, SWS_BICUBIC,
                                     nullptr, nullptr, nullptr);
    if (!sws) {
        *error = std::string("cannot convert pixel format ") +
                 (desc ? desc->name : "unknown") + " for a thumbnail";
        return false;
    }
    image->width = width;
    image->height = height;
    image->channels = colour ? 3 : 1;
    // Rows are packed without padding: 100 pixels of RGB take 300 bytes, which is also the stride
    // given to swscale below.
    image->pixels.assign(static_cast<std::size_t>(width) * height * image->channels, 0);
    uint8_t *dst[4] = {image->pixels.data(), nullptr, nullptr, nullptr};
    int dst_stride[4] = {width * image->channels, 0, 0, 0};
    sws_scale(sws, planes, strides, 0, height, dst, dst_stride);
    sws_freeContext(sws);
    return true;
}

}  // namespace scdetect
