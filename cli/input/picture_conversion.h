// Conversion of decoded planes to thumbnail pictures, with swscale.
#ifndef SCDETECT_PICTURE_CONVERSION_H
#define SCDETECT_PICTURE_CONVERSION_H

#include <cstdint>
#include <string>

#include "input/frame_source.h"
#include "input/y4m.h"

namespace scdetect {

// Makes a picture of a frame in `pixel_format` (an AVPixelFormat value, as
// in AVFrame::format): colour keeps its planes as they are (copied, see
// Image::planar_format), for the writer to convert once; a format without
// colour is converted to gray.
bool ConvertPicture(const uint8_t *const planes[], const int strides[], int pixel_format,
                    int32_t width, int32_t height, Image *image, std::string *error);

// The same for a YUV4MPEG2 frame with chroma planes as the reader hands it out:
// the luma plane, then the chroma planes (and alpha), all packed.
bool ConvertY4mPicture(const uint8_t *frame, const Y4mHeader &header, Image *image,
                       std::string *error);

}  // namespace scdetect

#endif  // SCDETECT_PICTURE_CONVERSION_H
