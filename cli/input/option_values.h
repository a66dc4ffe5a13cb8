// Parsers for values that come from outside (option values, stream headers).
// They take bytes, return a value or a message, and keep no state.
#ifndef SCDETECT_OPTION_VALUES_H
#define SCDETECT_OPTION_VALUES_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace scdetect {

// Frame sizes the tool accepts: bounded so that a header or an option can
// never make it allocate more than a few hundred megabytes for its ring.
constexpr int32_t kMaxDimension = 32768;
constexpr int64_t kMaxSamples = int64_t{1} << 26;  // 67 megapixels, e.g. 8192x8192

struct FrameSize {
    int32_t width = 0;
    int32_t height = 0;
};

// A frame rate num/den in lowest terms, both positive and at most kMaxRateTerm.
struct Rational {
    int64_t num = 0;
    int64_t den = 1;
};
constexpr int64_t kMaxRateTerm = 1000000000;

// A run of 1 to `max_digits` (at most 18) decimal digits, leading zeros
// included, whose value is at most `limit`; nothing else, not even a sign.
std::optional<int64_t> ParseDecimal(std::string_view text, int64_t limit,
                                    std::size_t max_digits = 18);

// "12", "12.5", ".5" or "12.": a decimal with a whole part no larger than
// `whole_limit` and at most 9 decimals, exactly, as num / 10^decimals (not
// reduced).
std::optional<Rational> ParseDecimalNumber(std::string_view text, int64_t whole_limit);

// Empty when width x height is a frame size the tool accepts, else why not.
std::string CheckFrameSize(int64_t width, int64_t height);

// Empty when `args` (--split-args) reads as "-name value" pairs, else why not.
std::string CheckEncoderArgs(const std::string &args);

// "WIDTHxHEIGHT", decimal, e.g. "1920x1080".
std::optional<FrameSize> ParseFrameSize(std::string_view text, std::string *error);

// "25", "29.97", "30000/1001" or "30000:1001". Decimals are taken exactly
// (29.97 is 2997/100): durations and stream headers rely on that.
std::optional<Rational> ParseFrameRate(std::string_view text, std::string *error);

// A frame rate as people write it (--fps): like ParseFrameRate, except that
// a decimal that is N x 1000/1001 to the digits given (29.97, 23.976,
// 59.94, 23.98) means that NTSC rate exactly, 30000/1001 and so on.
std::optional<Rational> ParseFpsOption(std::string_view text, std::string *error);

// The one rate of a video stream from what its container says: its average
// rate, unless that is close (within 1%) to a standard rate given as its base
// rate (joined or trimmed files average to values such as 2850000/95179),
// and the base rate when there is no average. {0, 1} when neither is known.
Rational StreamFrameRate(Rational average, Rational base);

// Presentation time of frame `index` at `rate`, in microseconds:
// index * 1000000 * den / num rounded to nearest (halves up). Empty when it
// does not fit in 64 bits.
std::optional<int64_t> FrameTimeUs(int64_t index, Rational rate);

}  // namespace scdetect

#endif  // SCDETECT_OPTION_VALUES_H
