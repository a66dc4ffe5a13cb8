// printf into a std::string, for the report and export writers' lines.
#ifndef SCDETECT_PRINTF_H
#define SCDETECT_PRINTF_H

#include <string>

namespace scdetect {

// At most 511 characters: enough for any line the writers make.
std::string Printf(const char *format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace scdetect

#endif  // SCDETECT_PRINTF_H
