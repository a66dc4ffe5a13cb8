#ifndef SCDETECT_PNG_WRITER_H
#define SCDETECT_PNG_WRITER_H

#include <string>

#include "frame_source.h"

namespace scdetect {

// Writes a gray or RGB picture as an 8-bit PNG file.
bool WritePng(const std::string &path, const Image &image, std::string *error);

}  // namespace scdetect

#endif  // SCDETECT_PNG_WRITER_H
