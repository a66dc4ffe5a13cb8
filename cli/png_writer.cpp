/*
 * Encodes a picture with libpng straight into the named file. WritePng owns the file and the error
 * message, while Encode owns the libpng structures and hands back a short reason. A file that
 * could not be written completely is removed.
 */
#include "png_writer.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace scdetect {

namespace {

// libpng reports errors by longjmp; this keeps the setjmp frame free of
// objects with destructors.
bool Encode(std::FILE *file, const Image &image, const char **why) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) {
        *why = "out of memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    // An error in a libpng call below jumps back to here and makes setjmp return nonzero, so this
    // branch cleans up for them all. Neither pointer changes after this point, so both still hold
    // when that happens.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        *why = "PNG encoding failed";
        return false;
    }
    png_init_io(png, file);
    // Below zlib's usual level 6: faster, for somewhat larger files.
    png_set_compression_level(png, 3);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height),
                 8, image.channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // The pixels hold rows of exactly this length with no padding, so row y starts at y * row.
    const std::size_t row = static_cast<std::size_t>(image.width) * image.channels;
    for (int32_t y = 0; y < image.height; ++y)
        png_write_row(png, image.pixels.data() + static_cast<std::size_t>(y) * row);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool WritePng(const std::string &path, const Image &image, std::string *error) {
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (!file) {
        *error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    const char *why = nullptr;
    bool ok = Encode(file, image, &why);
    // fclose writes out what is still buffered, so a full disk may show only here. It comes first
    // in the condition so that the file is closed even after a failed encoding, whose reason is
    // then kept.
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        why = std::strerror(errno);
    }
    if (!ok) {
        *error = "cannot write " + path + ": " + why;
        std::remove(path.c_str());
    }
    return ok;
}

}  // namespace scdetect
