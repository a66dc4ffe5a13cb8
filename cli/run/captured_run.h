// The tool run from inside another program (the Python package): the same
// option parsing and analysis as on the command line, with the report and
// the messages handed back as text.
#ifndef SCDETECT_CAPTURED_RUN_H
#define SCDETECT_CAPTURED_RUN_H

#include <string>
#include <vector>

#include "run/app.h"

namespace scdetect {

struct CapturedRun {
    int status = 0;        // the exit status scdetect would have
    std::string output;    // what it would write to standard output
    std::string messages;  // what it would write to standard error
};

// `args` are what follows the program name on the command line.
CapturedRun RunScdetectCaptured(const std::vector<std::string> &args, const ProgressFn &progress = {},
                                const StopFn &stop = {});

}  // namespace scdetect

#endif  // SCDETECT_CAPTURED_RUN_H
