// Conversion of decoded planes to thumbnail pictures, with swscale.
#ifndef SCDETECT_PICTURE_H
#define SCDETECT_PICTURE_H

#include <string>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "frame_source.h"

namespace scdetect {

// Converts a frame of `format` to RGB, or to gray when the format has no
// colour.
bool ConvertPicture(const uint8_t *const planes[], const int strides[], AVPixelFormat format,
                    int32_t width, int32_t height, Image *image, std::string *error);

}  // namespace scdetect

#endif  // SCDETECT_PICTURE_H
