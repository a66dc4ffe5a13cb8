#include "report/timecode.h"

#include <climits>
#include <cstddef>
#include <cstdio>

namespace scdetect {

namespace {

// `value` / 10^decimals as a decimal with at least 3 and at most `decimals`
// decimals; `value` not negative.
std::string FixedPoint(unsigned __int128 value, int decimals) {
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
        value /= 10;
    } while (value != 0);
    if (digits.size() <= static_cast<std::size_t>(decimals))
        digits.insert(0, static_cast<std::size_t>(decimals) + 1 - digits.size(), '0');
    std::string text = digits.substr(0, digits.size() - decimals) + "." +
                       digits.substr(digits.size() - decimals);
    while (text.size() - text.find('.') > 4 && text.back() == '0') text.pop_back();
    return text;
}

}  // namespace

bool IsDropFrameRate(Rational rate) {
    return rate.den == 1001 && (rate.num == 30000 || rate.num == 60000);
}

std::optional<std::string> SmpteTimecode(int64_t index, Rational rate) {
    if (index < 0 || index > kMaxTimecodeFrame || rate.num <= 0 || rate.den <= 0 ||
        rate.num > INT_MAX || rate.den > INT_MAX || rate.num < rate.den)
        return std::nullopt;
    // The nominal rate: the rate rounded to whole frames.
    const int64_t fps = (rate.num + rate.den / 2) / rate.den;
    const bool drop = IsDropFrameRate(rate);
    int64_t frame = index;
    if (drop) {
        // Frame labels 0 and 1 (0 to 3 at 60 fps) are skipped every minute
        // but every tenth.
        const int64_t dropped = fps / 30 * 2;
        const int64_t per_10_minutes = fps / 30 * 17982;
        const int64_t tens = frame / per_10_minutes, rest = frame % per_10_minutes;
        frame += 9 * dropped * tens + dropped * ((rest - dropped) / (per_10_minutes / 10));
    }
    const int64_t ff = frame % fps, ss = frame / fps % 60, mm = frame / (fps * 60) % 60, hh = frame / (fps * 3600);
    // At least two frame digits, more at rates above 100.
    const int ff_digits = fps > 10000 ? 5 : fps > 1000 ? 4 : fps > 100 ? 3 : 2;
    char text[64];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld%c%0*lld", static_cast<long long>(hh),
                  static_cast<long long>(mm), static_cast<long long>(ss), drop ? ';' : ':', ff_digits,
                  static_cast<long long>(ff));
    return std::string(text);
}

std::optional<std::string> FrameSeconds(int64_t index, Rational rate) {
    if (index < 0 || rate.num <= 0 || rate.den <= 0) return std::nullopt;
    constexpr int kDecimals = 9;
    constexpr unsigned __int128 kScale = 1000000000;
    // Whole seconds apart from the remainder, so that nothing overflows 128 bits.
    const unsigned __int128 n = static_cast<unsigned __int128>(index) * static_cast<uint64_t>(rate.den);
    const unsigned __int128 num = static_cast<uint64_t>(rate.num);
    const unsigned __int128 whole = n / num, rest = n % num;
    const unsigned __int128 fraction = (2 * rest * kScale + num) / (2 * num);  // rest < num < 2^63
    return FixedPoint(whole * kScale + fraction, kDecimals);
}

}  // namespace scdetect
