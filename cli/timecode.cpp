#include "timecode.h"

#include <climits>
#include <cstddef>

extern "C" {
#include <libavutil/log.h>
#include <libavutil/timecode.h>
#include <libavutil/version.h>
}

namespace scdetect {

namespace {

// A logging context whose messages libavutil shifts past its most verbose
// level, so that none is shown: av_timecode_init warns about rates that are
// not broadcast rates, which label frames as well as any.
struct QuietLog {
    const AVClass *av_class;
    int level_offset;
};
AVClass QuietClass() {
    AVClass av_class{};
    av_class.class_name = "timecode";
    av_class.item_name = av_default_item_name;
    av_class.version = LIBAVUTIL_VERSION_INT;
    av_class.log_level_offset_offset = offsetof(QuietLog, level_offset);
    return av_class;
}
const AVClass kQuietClass = QuietClass();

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
    AVTimecode tc;
    const int flags = IsDropFrameRate(rate) ? AV_TIMECODE_FLAG_DROPFRAME : 0;
    const AVRational av_rate{static_cast<int>(rate.num), static_cast<int>(rate.den)};
    QuietLog quiet{&kQuietClass, AV_LOG_MAX_OFFSET};
    if (av_timecode_init(&tc, av_rate, flags, 0, &quiet) < 0) return std::nullopt;
    char buffer[AV_TIMECODE_STR_SIZE];
    std::string text = av_timecode_make_string(&tc, buffer, static_cast<int>(index));
    // libavutil writes a single frame digit at rates up to 10 fps.
    const std::size_t separator = text.find_last_of(":;");
    if (separator != std::string::npos && text.size() - separator == 2) text.insert(separator + 1, "0");
    return text;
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
