// The scdetect command: options, inputs run in parallel, progress, exit
// status (0 success, 1 an input or the output failed, 2 wrong usage).
#ifndef SCDETECT_APP_H
#define SCDETECT_APP_H

#include <cstdint>
#include <cstdio>
#include <functional>

namespace scdetect {

int RunScdetect(int argc, char **argv);

// Frames read so far and the total of all inputs (-1 while unknown).
using ProgressFn = std::function<void(int64_t done, int64_t total)>;
using StopFn = std::function<bool()>;

// Where a run inside another program writes.
struct RunStreams {
    std::FILE *out = stdout;  // the report, unless --output names a file
    std::FILE *err = stderr;  // one line per problem
    // Instead of the progress line: called from a helper thread a few times
    // a second, and once when every input is done.
    ProgressFn progress;
    // When set: asked every few frames by the thread reading each input;
    // true stops the run there (that input ends with the error
    // "interrupted", later inputs are not started).
    StopFn stop;
};

int RunScdetect(int argc, char **argv, const RunStreams &streams);

}  // namespace scdetect

#endif  // SCDETECT_APP_H
