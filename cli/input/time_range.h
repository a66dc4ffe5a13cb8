// The part of an input to analyse, from --start, --end and --duration.
#ifndef SCDETECT_TIME_RANGE_H
#define SCDETECT_TIME_RANGE_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace scdetect {

// A place in an input: a frame index, or a time counted from the input's
// first frame.
struct TimePoint {
    bool is_frame = false;
    int64_t frame = 0;    // with is_frame
    int64_t time_us = 0;  // without
};

// The longest time accepted, in whole seconds (about 31000 years).
constexpr int64_t kMaxTimeSeconds = 1000000000000;

// "12.5" (seconds), "HH:MM:SS.mmm" or "MM:SS.mmm" (fraction optional), or
// "123f" (frames). Up to 9 decimals, rounded to the nearest microsecond
// (halves up), so that the exact seconds of an export read back as the
// frame's time. No sign: a negative place is an error.
std::optional<TimePoint> ParseTimePoint(std::string_view text, std::string *error);

struct TimeRange {
    std::optional<TimePoint> start, end, duration;  // empty: not given
};

// The values of --start, --end and --duration, each empty when not given.
// --end and --duration exclude each other; a duration must be positive and
// an end after the start when the two are in the same unit.
std::optional<TimeRange> ParseTimeRange(std::string_view start, std::string_view end,
                                        std::string_view duration, std::string *error);

// How many of an input's `frames` frames (-1: not known) the range holds,
// or -1 when that depends on the frames' times.
int64_t FramesInRange(const TimeRange &range, int64_t frames);

// Follows one input's frames in presentation order and places each against
// the range: inside from the first frame at or after the start, after from
// the first frame at or after the end (the end is exclusive), where a
// duration counts from the first frame inside. Once after, always after, so
// reading can stop there.
class RangeTracker {
public:
    enum class Place { kBefore, kInside, kAfter };

    explicit RangeTracker(const TimeRange &range) : range_(range) {}
    // For a reader that starts past the input's first frame: that frame's
    // time, which times in the range count from.
    void SetOrigin(int64_t origin_us) {
        seen_first_ = true;
        origin_us_ = origin_us;
    }

    Place Next(int64_t frame, int64_t pts_us);

private:
    static bool Reached(const TimePoint &point, int64_t frame, int64_t time_us);

    TimeRange range_;
    bool seen_first_ = false, inside_ = false, after_ = false;
    int64_t origin_us_ = 0;     // the input's first frame's time
    int64_t start_frame_ = 0;   // the first frame inside
    int64_t start_time_us_ = 0; // its time, from origin_us_
};

}  // namespace scdetect

#endif  // SCDETECT_TIME_RANGE_H
