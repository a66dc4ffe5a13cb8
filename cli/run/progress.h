// The progress line drawn on a terminal while inputs are read.
#ifndef SCDETECT_PROGRESS_H
#define SCDETECT_PROGRESS_H

#include <cstdint>
#include <string>
#include <vector>

namespace scdetect {

struct InputProgress {
    std::string name;     // as shown: "standard input" for -
    int64_t frames = 0;   // read so far
    int64_t length = -2;  // frames in all: -2 not opened yet, -1 not known
    bool finished = false;
};

// "scdetect: 2/3 b.mp4: 120 frames, 250 fps, 40%; all 47%, 0:03 left":
// the first input still being read, its share read when its length is
// known, and for a batch the share of all inputs (finished ones whole).
// The time left needs every length. Control bytes of names are shown as
// '?', and long names keep their end.
std::string ProgressLine(const std::vector<InputProgress> &inputs, double seconds);

}  // namespace scdetect

#endif  // SCDETECT_PROGRESS_H
