// Timecodes and exact times of frame indices at a constant frame rate, for
// the exports that editors and players read.
#ifndef SCDETECT_TIMECODE_H
#define SCDETECT_TIMECODE_H

#include <cstdint>
#include <optional>
#include <string>

#include "input/option_values.h"

namespace scdetect {

// The largest frame index a timecode is made for (over 9000 hours at 60 fps).
constexpr int64_t kMaxTimecodeFrame = 2000000000;

// True for the NTSC rates that count in drop-frame timecode: 30000/1001 and
// 60000/1001. Other rates, 2997/100 included, count whole frames.
bool IsDropFrameRate(Rational rate);

// SMPTE timecode of frame `index` (0 is 00:00:00:00) at `rate`:
// "HH:MM:SS:FF", or "HH:MM:SS;FF" in drop-frame at the NTSC rates. Frames
// count at the nominal rate, the rate rounded to a whole number (23.976 ->
// 24). Hours go on past 24. Empty for a negative index, an index above
// kMaxTimecodeFrame, or a rate below 1 frame per second.
std::optional<std::string> SmpteTimecode(int64_t index, Rational rate);

// The start of frame `index`, index * den / num seconds, as a decimal: exact
// when it ends within 9 decimals, else rounded to 9 (halves up); trailing
// zeros beyond 3 decimals dropped ("0.040", "0.033366667", "3600.000").
// Empty for a negative index or a rate that is not positive.
std::optional<std::string> FrameSeconds(int64_t index, Rational rate);

}  // namespace scdetect

#endif  // SCDETECT_TIMECODE_H
