// Still images of frames, encoded with libavcodec: PNG, JPEG or WebP.
#ifndef SCDETECT_IMAGE_WRITER_H
#define SCDETECT_IMAGE_WRITER_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "input/frame_source.h"

namespace scdetect {

enum class ImageFormat { kPng, kJpeg, kWebp };

// "png", "jpeg" (or "jpg"), "webp"; WebP only when the linked libavcodec has
// its libwebp encoder.
std::optional<ImageFormat> ParseImageFormat(std::string_view name, std::string *error);

inline const char *ImageExtension(ImageFormat format) {
    switch (format) {
        case ImageFormat::kJpeg: return "jpg";
        case ImageFormat::kWebp: return "webp";
        default: return "png";
    }
}

struct ImageSettings {
    ImageFormat format = ImageFormat::kPng;
    // Wanted size; 0 for "keep the aspect ratio" (both 0: the display size).
    int32_t width = 0;
    int32_t height = 0;
    int quality = 90;  // JPEG and WebP, 1 to 100
};

// The picture as displayed: its samples stretched by the sample aspect
// ratio sar_num:sar_den and turned clockwise by `rotation` (0, 90, 180 or
// 270 degrees), then fitted to the settings' size.
struct Display {
    int64_t sar_num = 1, sar_den = 1;
    int rotation = 0;
};

// Writes pictures one after the other, keeping its encoder, scaler and
// buffers while the sizes stay the same: a picture costs its scaling and
// encoding, no allocations. Files are written behind the encoding, in
// order; Finish (or the destructor) waits for them.
class ImageWriter {
public:
    virtual ~ImageWriter() = default;
    // Encodes the picture and writes it to `path`. Gray pictures stay gray
    // in PNG. False with a message on failure.
    virtual bool Write(const std::string &path, const Image &image, const Display &display,
                       const ImageSettings &settings, std::string *error) = 0;
    // Waits until every image given to Write is in its file. False with the
    // first that could not be written (Write then fails too).
    virtual bool Finish(std::string *error) = 0;
};

// Null with a message when FFmpeg's libraries cannot be loaded.
std::unique_ptr<ImageWriter> MakeImageWriter(std::string *error);

}  // namespace scdetect

#endif  // SCDETECT_IMAGE_WRITER_H
