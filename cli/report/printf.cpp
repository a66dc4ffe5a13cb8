/*
 * Formats into a 512-byte stack buffer, where vsnprintf truncates longer text, then copies it out.
 */
#include "report/printf.h"

#include <cstdarg>
#include <cstdio>

namespace scdetect {

std::string Printf(const char *format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    return line;
}

}  // namespace scdetect
