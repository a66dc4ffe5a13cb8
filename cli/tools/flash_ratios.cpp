// Prints the flash check's measure for chosen intermediate frames of a
// clip, and its range over every other run of three frames: the numbers
// behind the rule in flash.cpp.
//   flash_ratios FILE [FRAME...]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "flash.h"
#include "frame_source.h"

using namespace scdetect;

// Opens one file as a frame source and slides a window of three consecutive frames over it,
// measuring each window. Middle frames named on the command line each get a line with their
// numbers and the verdict; the other windows only widen the ratio range printed at the end. Next
// gets the same slot index as the view it fills, so the two older frames are still in the ring.
int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: flash_ratios FILE [FRAME...]\n");
        return 2;
    }
    InputSettings settings;
    settings.path = argv[1];
    std::string error;
    auto source = OpenFrameSource(settings, &error);
    if (!source) {
        std::fprintf(stderr, "flash_ratios: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    std::vector<long> chosen;
    // Text that is not a number becomes 0, which matches nothing: the first middle frame is 1.
    for (int i = 2; i < argc; ++i) chosen.push_back(std::atol(argv[i]));
    FrameView ring[kRingSize];
    double low = 1e300, high = 0;
    for (long k = 0;; ++k) {
        FrameView &frame = ring[k % kRingSize];
        if (source->Next(static_cast<int>(k % kRingSize), &frame, &error) != FrameSource::Status::kFrame)
            break;
        if (k < 2) continue;
        const FlashMeasure m = MeasureFlash(ring[(k - 2) % kRingSize], ring[(k - 1) % kRingSize], frame);
        const double steps = std::min(m.before_middle, m.middle_after);
        // Steps of 10 and 12 with 2 across give 2 / 10 = 0.2.
        const double ratio = m.before_after / steps;
        if (std::find(chosen.begin(), chosen.end(), k - 1) != chosen.end()) {
            std::printf("%s frame %ld: steps %.1f %.1f, across %.1f, ratio %.3f -> %s\n", argv[1], k - 1,
                        m.before_middle, m.middle_after, m.before_after, ratio,
                        IsFlash(m) ? "flash" : "cut");
        } else if (steps > 0) {
            // Runs with a zero step stay out, as their ratio would divide by zero.
            low = std::min(low, ratio);
            high = std::max(high, ratio);
        }
    }
    std::printf("%s other frames: ratio %.3f to %.3f\n", argv[1], low, high);
    return 0;
}
