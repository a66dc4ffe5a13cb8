/*
 * Turns the texts of a start, an end and a duration into a range, then says which frames of an
 * input fall in it. ParseTimeRange runs each given text through ParseTimePoint, which yields a
 * frame index or microseconds, and then checks the three against each other. FramesInRange can
 * count ahead only when every given bound is a frame index. RangeTracker decides frame by frame
 * instead, and its Next needs the frames in presentation order because its state only moves
 * forward.
 */
#include "input/time_range.h"

#include <algorithm>
#include <vector>

#include "input/option_values.h"

namespace scdetect {

namespace {

constexpr int64_t kMaxFrame = 999999999999999999;  // 18 digits

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// Seconds num / den (den a power of ten up to 10^9) in microseconds,
// rounded half up.
int64_t ToMicroseconds(Rational seconds) {
    // 128 bits, because num can lie near the 64-bit limit before it is multiplied by a million.
    const __int128 scaled = static_cast<__int128>(seconds.num) * 1000000;
    // Adding half the divisor before dividing rounds half up: 0.0000015 s is 15 / 10^7, so
    // (30000000 + 10000000) / 20000000 gives 2.
    return static_cast<int64_t>((2 * scaled + seconds.den) / (2 * static_cast<__int128>(seconds.den)));
}

// "HH:MM:SS[.frac]" or "MM:SS[.frac]" in microseconds: the leading field
// has any number of digits, the others two, below 60.
std::optional<int64_t> ParseClock(std::string_view text) {
    std::vector<std::string_view> fields;
    std::size_t from = 0;
    for (std::size_t colon; (colon = text.find(':', from)) != std::string_view::npos; from = colon + 1)
        fields.push_back(text.substr(from, colon - from));
    fields.push_back(text.substr(from));
    if (fields.size() > 3) return std::nullopt;
    const std::string_view last = fields.back();
    // min() turns "no dot" into the field's length, so "05" and "05.25" both pass as two whole
    // digits, while "5.25" does not.
    if (std::min(last.find('.'), last.size()) != 2) return std::nullopt;
    const auto seconds = ParseDecimalNumber(last, 59);
    if (!seconds) return std::nullopt;
    const int64_t unit = fields.size() == 3 ? 3600 : 60;  // of the leading field
    int64_t minutes = 0;
    for (std::size_t i = 0; i + 1 < fields.size(); ++i) {
        const bool leading = i == 0;
        if (!leading && fields[i].size() != 2) return std::nullopt;
        // The leading field's limit is the longest time in its own unit, which also keeps the sum
        // below within 64 bits.
        const auto value = ParseDecimal(fields[i], leading ? kMaxTimeSeconds / unit : 59);
        if (!value) return std::nullopt;
        // "01:02:03.5" gives 1, then 1 * 60 + 2 = 62 minutes, and 3723500000 microseconds in the
        // end.
        minutes = minutes * 60 + *value;
    }
    return minutes * 60 * 1000000 + ToMicroseconds(*seconds);
}

}  // namespace

std::optional<TimePoint> ParseTimePoint(std::string_view text, std::string *error) {
    TimePoint point;
    std::optional<int64_t> value;
    if (!text.empty() && text.back() == 'f') {
        point.is_frame = true;
        value = ParseDecimal(text.substr(0, text.size() - 1), kMaxFrame);
        point.frame = value.value_or(0);
    } else if (text.find(':') != std::string_view::npos) {
        value = ParseClock(text);
        point.time_us = value.value_or(0);
    } else if (const auto seconds = ParseDecimalNumber(text, kMaxTimeSeconds)) {
        value = point.time_us = ToMicroseconds(*seconds);
    }
    if (!value) {
        *error = "invalid time " + Quoted(text) +
                 " (expected seconds such as 12.5, HH:MM:SS.mmm such as 00:01:02.500, or frames such as 300f)";
        return std::nullopt;
    }
    return point;
}

std::optional<TimeRange> ParseTimeRange(std::string_view start, std::string_view end,
                                        std::string_view duration, std::string *error) {
    TimeRange range;
    // An empty text counts as success and leaves the point unset; a failure gets the option's name
    // put before its message.
    const auto parse = [error](std::string_view name, std::string_view text,
                               std::optional<TimePoint> *point) {
        if (text.empty()) return true;
        *point = ParseTimePoint(text, error);
        if (!*point) *error = std::string(name) + ": " + *error;
        return point->has_value();
    };
    if (!parse("--start", start, &range.start) || !parse("--end", end, &range.end) ||
        !parse("--duration", duration, &range.duration))
        return std::nullopt;
    if (range.end && range.duration) {
        *error = "--end and --duration exclude each other";
        return std::nullopt;
    }
    if (range.duration && (range.duration->is_frame ? range.duration->frame : range.duration->time_us) == 0) {
        *error = "--duration must be more than 0";
        return std::nullopt;
    }
    // Without a start, the end is compared with time 0. A start and an end in different units
    // cannot be compared until the frames' times are known, so they pass here.
    const TimePoint first = range.start.value_or(TimePoint{});
    if (range.end && range.end->is_frame == first.is_frame &&
        (first.is_frame ? range.end->frame <= first.frame : range.end->time_us <= first.time_us)) {
        *error = "--end must come after --start";
        return std::nullopt;
    }
    return range;
}

int64_t FramesInRange(const TimeRange &range, int64_t frames) {
    if (frames < 0) return -1;
    for (const auto *point : {&range.start, &range.end, &range.duration})
        if (*point && !(*point)->is_frame) return -1;
    const int64_t first = range.start ? std::min(range.start->frame, frames) : 0;
    int64_t last = range.end ? std::min(range.end->frame, frames) : frames;
    // Clamping to the frames left avoids overflow: start 10, duration 50 and 40 frames give 10 +
    // min(50, 30) = 40, so 30 frames.
    if (range.duration) last = first + std::min(range.duration->frame, frames - first);
    return std::max<int64_t>(last - first, 0);
}

bool RangeTracker::Reached(const TimePoint &point, int64_t frame, int64_t time_us) {
    return point.is_frame ? frame >= point.frame : time_us >= point.time_us;
}

RangeTracker::Place RangeTracker::Next(int64_t frame, int64_t pts_us) {
    if (after_) return Place::kAfter;
    if (!seen_first_) {
        seen_first_ = true;
        origin_us_ = pts_us;
    }
    const int64_t time_us = pts_us - origin_us_;
    // The start is tested only until it is first reached; later frames go straight to the end
    // tests.
    if (!inside_) {
        if (range_.start && !Reached(*range_.start, frame, time_us)) return Place::kBefore;
        inside_ = true;
        start_frame_ = frame;
        start_time_us_ = time_us;
    }
    if (range_.end && Reached(*range_.end, frame, time_us)) after_ = true;
    // With a duration of 3 frames from frame 10, frames 10 to 12 are inside and 13 is after, since
    // 13 - 10 >= 3.
    if (range_.duration &&
        Reached(*range_.duration, frame - start_frame_, time_us - start_time_us_))
        after_ = true;
    return after_ ? Place::kAfter : Place::kInside;
}

}  // namespace scdetect
