/*
 * Strict parsers for numbers, frame sizes and frame rates, and the conversion of a frame index to
 * its time. ParseDecimal accepts plain digits only and the other parsers build on it, so signs,
 * spaces and exponents are refused throughout. Fractions are kept as exact ratios of integers,
 * with no floating point.
 */
#include "option_values.h"

#include <limits>
#include <numeric>

namespace scdetect {

namespace {

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

}  // namespace

std::optional<int64_t> ParseDecimal(std::string_view text, int64_t limit, std::size_t max_digits) {
    // At most 18 digits keep the loop below from overflowing, as 10^18 - 1 fits in 64 bits. A
    // max_digits above 18 makes every text fail. Leading zeros count as digits.
    if (text.empty() || text.size() > max_digits || max_digits > 18) return std::nullopt;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > limit) return std::nullopt;
    return value;
}

std::optional<Rational> ParseDecimalNumber(std::string_view text, int64_t whole_limit) {
    const std::size_t dot = text.find('.');
    if (dot == std::string_view::npos) {
        const auto whole = ParseDecimal(text, whole_limit);
        if (!whole) return std::nullopt;
        return Rational{*whole, 1};
    }
    const std::string_view whole = text.substr(0, dot), fraction = text.substr(dot + 1);
    // ".5" and "5." are accepted, a lone "." is not.
    if (fraction.size() > 9 || (whole.empty() && fraction.empty())) return std::nullopt;
    int64_t scale = 1;
    for (std::size_t i = 0; i < fraction.size(); ++i) scale *= 10;
    const auto w = whole.empty() ? std::optional<int64_t>(0) : ParseDecimal(whole, whole_limit);
    const auto f = fraction.empty() ? std::optional<int64_t>(0) : ParseDecimal(fraction, scale);
    // The test is turned round so that it cannot overflow itself. With nine decimals the whole
    // part can reach about 9.2 * 10^9, even if whole_limit allows more.
    if (!w || !f || *w > (std::numeric_limits<int64_t>::max() - *f) / scale) return std::nullopt;
    // "29.97" has scale 100 and becomes 29 * 100 + 97 = 2997 over 100; the ratio is not reduced
    // here.
    return Rational{*w * scale + *f, scale};
}

std::string CheckFrameSize(int64_t width, int64_t height) {
    if (width < 1 || height < 1) return "frame size must be at least 1x1";
    // The sides are tested before the product, which is not computed when one of them is too
    // large.
    if (width > kMaxDimension || height > kMaxDimension || width * height > kMaxSamples)
        return "frame size " + std::to_string(width) + "x" + std::to_string(height) +
               " is too large (at most " + std::to_string(kMaxDimension) + " per side and " +
               std::to_string(kMaxSamples) + " samples)";
    return {};
}

std::optional<FrameSize> ParseFrameSize(std::string_view text, std::string *error) {
    const std::size_t x = text.find('x');
    // Splits at the first 'x'; a second one, as in "640x360x2", fails as a non-digit in the
    // height.
    const auto w = x == std::string_view::npos ? std::nullopt
                                               : ParseDecimal(text.substr(0, x), kMaxSamples);
    const auto h = x == std::string_view::npos ? std::nullopt
                                               : ParseDecimal(text.substr(x + 1), kMaxSamples);
    if (!w || !h) {
        *error = "invalid frame size " + Quoted(text) + " (expected WIDTHxHEIGHT, e.g. 640x360)";
        return std::nullopt;
    }
    *error = CheckFrameSize(*w, *h);
    if (!error->empty()) return std::nullopt;
    return FrameSize{static_cast<int32_t>(*w), static_cast<int32_t>(*h)};
}

std::optional<Rational> ParseFrameRate(std::string_view text, std::string *error) {
    std::optional<int64_t> num, den;
    const std::size_t slash = text.find_first_of("/:");
    if (slash != std::string_view::npos) {
        num = ParseDecimal(text.substr(0, slash), kMaxRateTerm);
        den = ParseDecimal(text.substr(slash + 1), kMaxRateTerm);
    } else if (const auto decimal = ParseDecimalNumber(text, kMaxRateTerm)) {
        num = decimal->num;
        den = decimal->den;
    }
    if (!num || !den || *num == 0 || *den == 0) {
        *error = "invalid frame rate " + Quoted(text) +
                 " (expected a positive number such as 25, 29.97 or 30000/1001)";
        return std::nullopt;
    }
    // Reduced before the range check, so that trailing zeros do no harm: "25.000" is 25000 / 1000
    // and becomes 25 / 1. Both terms are above 0 here, so the divisor is too.
    const int64_t g = std::gcd(*num, *den);
    const Rational rate{*num / g, *den / g};
    if (rate.num > kMaxRateTerm || rate.den > kMaxRateTerm) {
        *error = "frame rate " + Quoted(text) + " is out of range";
        return std::nullopt;
    }
    return rate;
}

std::optional<int64_t> FrameTimeUs(int64_t index, Rational rate) {
    if (index < 0 || rate.num <= 0 || rate.den <= 0) return std::nullopt;
    const __int128 n = static_cast<__int128>(index) * 1000000 * rate.den;
    // Rounds half up: frame 1 at 30000/1001 lies at 33366.67 microseconds and gives 33367.
    const __int128 t = (2 * n + rate.num) / (2 * static_cast<__int128>(rate.num));
    if (t > std::numeric_limits<int64_t>::max()) return std::nullopt;
    return static_cast<int64_t>(t);
}

}  // namespace scdetect
