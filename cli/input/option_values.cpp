/*
 * Turns option and stream header text into checked numbers, and does the frame rate and timestamp
 * arithmetic on them in integers, without floating point. ParseDecimal is the base of the text
 * parsers for numbers: it bounds the digit count first, so the parsers above it can scale and
 * combine its results with few overflow checks of their own. Rates pass from ParseDecimalNumber
 * through ParseFrameRate, which reduces them, to ParseFpsOption, which may replace them with an
 * NTSC rate. Products that could outgrow 64 bits are formed in __int128.
 */
#include "input/option_values.h"

#include <limits>
#include <numeric>
#include <sstream>

namespace scdetect {

namespace {

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

}  // namespace

std::optional<int64_t> ParseDecimal(std::string_view text, int64_t limit, std::size_t max_digits) {
    // Eighteen digits stay below 10^18, which fits in int64_t, so the loop cannot overflow and
    // `limit` can wait until after it. A larger `max_digits` makes every call fail.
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
    // A lone "." has no digits on either side and is refused, while "12." and ".5" take zero for
    // the empty side.
    if (fraction.size() > 9 || (whole.empty() && fraction.empty())) return std::nullopt;
    int64_t scale = 1;
    for (std::size_t i = 0; i < fraction.size(); ++i) scale *= 10;
    const auto w = whole.empty() ? std::optional<int64_t>(0) : ParseDecimal(whole, whole_limit);
    const auto f = fraction.empty() ? std::optional<int64_t>(0) : ParseDecimal(fraction, scale);
    // Tested by division before the multiplication below, which could otherwise overflow. "12.5"
    // has scale 10, w 12 and f 5, giving 125/10.
    if (!w || !f || *w > (std::numeric_limits<int64_t>::max() - *f) / scale) return std::nullopt;
    return Rational{*w * scale + *f, scale};
}

std::string CheckFrameSize(int64_t width, int64_t height) {
    if (width < 1 || height < 1) return "frame size must be at least 1x1";
    // The sides are tested first, so the product is only formed from values up to 32768 and cannot
    // overflow.
    if (width > kMaxDimension || height > kMaxDimension || width * height > kMaxSamples)
        return "frame size " + std::to_string(width) + "x" + std::to_string(height) +
               " is too large (at most " + std::to_string(kMaxDimension) + " per side and " +
               std::to_string(kMaxSamples) + " samples)";
    return {};
}

std::optional<FrameSize> ParseFrameSize(std::string_view text, std::string *error) {
    const std::size_t x = text.find('x');
    // The limit here is looser than kMaxDimension, so that a side such as 40000 gets the "too
    // large" message from CheckFrameSize instead of the one about format.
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
    const int64_t g = std::gcd(*num, *den);
    const Rational rate{*num / g, *den / g};
    // The bound applies after reduction: "1000000000.0" arrives as 10000000000/10 and passes as
    // 1000000000/1.
    if (rate.num > kMaxRateTerm || rate.den > kMaxRateTerm) {
        *error = "frame rate " + Quoted(text) + " is out of range";
        return std::nullopt;
    }
    return rate;
}

std::optional<Rational> ParseFpsOption(std::string_view text, std::string *error) {
    const auto rate = ParseFrameRate(text, error);
    const std::size_t dot = text.find('.');
    if (!rate || dot == std::string_view::npos || rate->den == 1) return rate;
    // num/den against n x 1000/1001 for the nearest whole n, within half a
    // unit of the last decimal given: |num/den - 1000n/1001| < 1/(2 x 10^d).
    const int64_t decimals = static_cast<int64_t>(text.size() - dot - 1);
    __int128 unit = 1;
    for (int64_t i = 0; i < decimals; ++i) unit *= 10;
    // Rounds rate x 1001/1000 to the nearest whole n. For 29.97 (2997/100) that is 3049997/100000,
    // so n = 30; off is then 3, and 2 x 3 x 100 < 1001 x 100 accepts 30000/1001. For 29.9, off is
    // 701 and 14020 is not below 10010, so 299/10 stays.
    const __int128 n = (static_cast<__int128>(rate->num) * 1001 + rate->den * 500) / (rate->den * 1000);
    if (n <= 0 || n * 1000 > kMaxRateTerm) return rate;
    __int128 off = static_cast<__int128>(rate->num) * 1001 - n * 1000 * rate->den;  // x 1/(1001 den)
    if (off < 0) off = -off;
    if (2 * off * unit < static_cast<__int128>(1001) * rate->den) {
        // An n divisible by 7, 11 or 13 shares that factor with 1001, so the result must be
        // reduced again.
        const int64_t num = static_cast<int64_t>(n) * 1000, g = std::gcd(num, int64_t{1001});
        return Rational{num / g, 1001 / g};
    }
    return rate;
}

Rational StreamFrameRate(Rational average, Rational base) {
    const auto valid = [](Rational r) { return r.num > 0 && r.den > 0; };
    if (!valid(average)) return valid(base) ? base : Rational{0, 1};
    if (!valid(base)) return average;
    // Standard: a whole number of frames a second, or a whole number x 1000/1001.
    const bool standard = base.den == 1 || (base.den == 1001 && base.num % 1000 == 0);
    // Cross-multiplying compares the rates exactly. With 2850000/95179 and 30000/1001, off is
    // 2520000 and b is 2855370000, under 1%, so the base rate wins.
    const __int128 a = static_cast<__int128>(average.num) * base.den, b = static_cast<__int128>(base.num) * average.den;
    const __int128 off = a > b ? a - b : b - a;
    return standard && off != 0 && 100 * off < b ? base : average;
}

std::optional<int64_t> FrameTimeUs(int64_t index, Rational rate) {
    if (index < 0 || rate.num <= 0 || rate.den <= 0) return std::nullopt;
    const __int128 n = static_cast<__int128>(index) * 1000000 * rate.den;
    // Adding half the divisor before dividing rounds halves up: frame 1 at 30000/1001 gives
    // 2002030000/60000, so 33367.
    const __int128 t = (2 * n + rate.num) / (2 * static_cast<__int128>(rate.num));
    if (t > std::numeric_limits<int64_t>::max()) return std::nullopt;
    return static_cast<int64_t>(t);
}

std::string CheckEncoderArgs(const std::string &args) {
    std::istringstream words(args);
    for (std::string key, value; words >> key;) {
        if (key.size() < 2 || key[0] != '-') return "expected -name value pairs, not '" + key + "'";
        // The value is taken whatever it starts with, so a negative number such as "-1" can follow
        // a name. Words split at whitespace only; quotes do not group them.
        if (!(words >> value)) return "no value for '" + key + "'";
    }
    return "";
}

}  // namespace scdetect
