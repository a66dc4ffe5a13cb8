/*
 * Parses the text header of a YUV4MPEG2 stream and then steps through its frames. ReadHeader must
 * succeed first, because the plane sizes it stores in header_ decide how many bytes each frame
 * takes. ReadFrameInPlace then reads the FRAME line, takes the wanted planes from the byte source,
 * skips the others and lets EndFrame check the total. Both kinds of line go through ReadLine,
 * which bounds their length. After an error the source is left wherever reading stopped, with no
 * attempt to find the next frame.
 */
#include "input/y4m.h"

namespace scdetect {

namespace {

constexpr std::string_view kMagic = "YUV4MPEG2";

// One accepted value of the header's C field. `planes` counts the planes after luma, so mono has 0
// and 444alpha has 3.
struct ColourTag {
    std::string_view tag;
    Y4mColour colour;
    int planes;
    int shift_x, shift_y;  // chroma subsampling as powers of two
};
constexpr ColourTag kColourTags[] = {
    {"mono", Y4mColour::kMono, 0, 0, 0},        {"420", Y4mColour::k420, 2, 1, 1},
    {"420jpeg", Y4mColour::k420, 2, 1, 1},      {"420mpeg2", Y4mColour::k420, 2, 1, 1},
    {"420paldv", Y4mColour::k420, 2, 1, 1},     {"411", Y4mColour::k411, 2, 2, 0},
    {"422", Y4mColour::k422, 2, 1, 0},          {"444", Y4mColour::k444, 2, 0, 0},
    {"444alpha", Y4mColour::k444Alpha, 3, 0, 0},
};

// Up to nine digits each, so that CheckFrameSize's product fits in 64 bits.
constexpr std::size_t kMaxSizeDigits = 9;

// Makes header text fit for a message: bytes outside printable ASCII become '?', and anything past
// 40 characters is cut and marked with "...".
std::string Printable(std::string_view text) {
    std::string out;
    for (char c : text.substr(0, 40)) out += (c >= 0x20 && c < 0x7f) ? c : '?';
    if (text.size() > 40) out += "...";
    return out;
}

// Reads one line without its newline. False when the stream ends first or
// the line is too long; `empty_end` tells whether nothing at all was read.
bool ReadLine(ByteSource &source, std::string *line, bool *empty_end) {
    line->clear();
    *empty_end = false;
    for (;;) {
        const int c = source.Get();
        if (c < 0) {
            *empty_end = line->empty();
            return false;
        }
        if (c == '\n') return true;
        // Tested before the byte is added, so a line of exactly kMaxY4mLine characters still
        // passes if its newline comes next. Callers look at the line's size after a failure to
        // tell a line that is too long from one that was cut off.
        if (line->size() >= kMaxY4mLine) return false;
        line->push_back(static_cast<char>(c));
    }
}

}  // namespace

std::optional<Y4mHeader> ParseY4mHeader(std::string_view line, std::string *error) {
    // The magic word must be the whole line or be followed by a space, so "YUV4MPEG20" is refused.
    if (line.substr(0, kMagic.size()) != kMagic ||
        (line.size() > kMagic.size() && line[kMagic.size()] != ' ')) {
        *error = "not a YUV4MPEG2 stream";
        return std::nullopt;
    }
    Y4mHeader h;
    std::optional<int64_t> width, height;
    bool have_rate = false;
    // A header without a C field means 4:2:0, which is entry 1 of the table.
    const ColourTag *colour = &kColourTags[1];
    std::string_view rest = line.substr(kMagic.size());
    while (!rest.empty()) {
        if (rest[0] == ' ') {
            rest.remove_prefix(1);
            continue;
        }
        const std::size_t end = rest.find(' ');
        const std::string_view token = rest.substr(0, end);
        // The rest keeps its leading space, which the top of the loop strips. A token therefore
        // has at least its letter, and token[0] exists.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
        const std::string_view value = token.substr(1);
        switch (token[0]) {
            case 'W':
                // The digit count is the real bound here, not the value: nine digits also fit the
                // int32_t casts further down.
                width = ParseDecimal(value, INT64_MAX, kMaxSizeDigits);
                if (!width) {
                    *error = "bad width '" + Printable(token) + "' in YUV4MPEG2 header";
                    return std::nullopt;
                }
                break;
            case 'H':
                height = ParseDecimal(value, INT64_MAX, kMaxSizeDigits);
                if (!height) {
                    *error = "bad height '" + Printable(token) + "' in YUV4MPEG2 header";
                    return std::nullopt;
                }
                break;
            case 'F': {
                std::string why;
                const std::size_t colon = value.find(':');
                // The colon is required here because ParseFrameRate alone would also take "25" or
                // "29.97". Its own message in `why` is dropped for one that names the header
                // field.
                const auto rate = colon == std::string_view::npos ? std::nullopt
                                                                  : ParseFrameRate(value, &why);
                if (!rate) {
                    *error = "bad frame rate '" + Printable(token) + "' in YUV4MPEG2 header";
                    return std::nullopt;
                }
                h.rate = *rate;
                have_rate = true;
                break;
            }
            case 'I':
                // Checked but not stored: interlaced streams are read like progressive ones. The
                // size test comes first so that value[0] exists.
                if (value.size() != 1 || std::string_view("ptbm?").find(value[0]) == std::string_view::npos) {
                    *error = "bad interlacing '" + Printable(token) + "' in YUV4MPEG2 header";
                    return std::nullopt;
                }
                break;
            case 'A':
                if (value.find(':') == std::string_view::npos) {
                    *error = "bad aspect ratio '" + Printable(token) + "' in YUV4MPEG2 header";
                    return std::nullopt;
                }
                break;
            case 'C':
                // Cleared first, so that an unknown tag is an error and does not fall back to the
                // default.
                colour = nullptr;
                for (const ColourTag &tag : kColourTags)
                    if (tag.tag == value) colour = &tag;
                if (!colour) {
                    *error = "unsupported sample format '" + Printable(value) +
                             "' (8-bit mono, 411, 420, 422, 444 and 444alpha only)";
                    return std::nullopt;
                }
                break;
            // Comment fields are skipped whatever they hold.
            case 'X':
                break;
            default:
                *error = "unknown field '" + Printable(token) + "' in YUV4MPEG2 header";
                return std::nullopt;
        }
    }
    if (!width || !height) {
        *error = "YUV4MPEG2 header has no frame size (W and H)";
        return std::nullopt;
    }
    if (!have_rate) {
        *error = "YUV4MPEG2 header has no frame rate (F)";
        return std::nullopt;
    }
    *error = CheckFrameSize(*width, *height);
    if (!error->empty()) return std::nullopt;
    h.size = {static_cast<int32_t>(*width), static_cast<int32_t>(*height)};
    h.colour = colour->colour;
    h.planes = colour->planes;
    // Rounds up, so an odd last column or row still has its chroma sample: a width of 5 gives (5 +
    // 1) >> 1 = 3 for 420 and (5 + 3) >> 2 = 2 for 411. For mono these fields equal the frame size
    // although there is no chroma plane.
    h.chroma_width = static_cast<int32_t>((*width + (1 << colour->shift_x) - 1) >> colour->shift_x);
    h.chroma_height = static_cast<int32_t>((*height + (1 << colour->shift_y) - 1) >> colour->shift_y);
    // A 5x3 frame in 420 has 15 luma bytes and 2 * 3 * 2 = 12 chroma bytes. In 444alpha the chroma
    // total is three times the luma.
    h.luma_bytes = static_cast<std::size_t>(*width * *height);
    // The alpha plane has the luma plane's size; only 444alpha has one.
    h.chroma_bytes = static_cast<std::size_t>(h.planes == 0 ? 0 : 2) *
                         static_cast<std::size_t>(h.chroma_width) * h.chroma_height +
                     (h.planes == 3 ? h.luma_bytes : 0);
    return h;
}

bool Y4mReader::ReadHeader(std::string *error) {
    std::string line;
    bool empty_end;
    // The message depends on how far the line got: nothing at all, up to the length limit, or cut
    // off earlier, and whether it began with the magic word.
    if (!ReadLine(source_, &line, &empty_end)) {
        *error = empty_end ? "empty input"
                 : line.size() >= kMaxY4mLine
                     ? (line.substr(0, kMagic.size()) == kMagic ? "YUV4MPEG2 header line too long"
                                                                : "not a YUV4MPEG2 stream")
                     : (line.substr(0, kMagic.size()) == kMagic ? "YUV4MPEG2 header is cut off"
                                                                : "not a YUV4MPEG2 stream");
        return false;
    }
    const auto header = ParseY4mHeader(line, error);
    if (!header) return false;
    header_ = *header;
    return true;
}

Y4mReader::Status Y4mReader::ReadFrameLine(std::string *error) {
    std::string line;
    bool empty_end;
    if (!ReadLine(source_, &line, &empty_end)) {
        // Only an end before the first byte of a FRAME line, with no read failure, is a clean end.
        // ReadLine returns false for both, so Failed() has to tell them apart.
        if (empty_end && !source_.Failed()) return Status::kEnd;
        const std::string at = " at frame " + std::to_string(frames_);
        *error = source_.Failed() ? "read error" + at
                 : line.size() >= kMaxY4mLine ? "frame header too long" + at
                                              : "truncated frame header" + at;
        return Status::kError;
    }
    // Parameters after "FRAME " are accepted and ignored.
    if (line.compare(0, 5, "FRAME") != 0 || (line.size() > 5 && line[5] != ' ')) {
        *error = "bad frame header '" + Printable(line) + "' at frame " + std::to_string(frames_);
        return Status::kError;
    }
    return Status::kFrame;
}

// The total covers skipped planes too, so a frame cut off in its chroma is an error even for a
// caller that wants luma only. frames_ grows only on success, so messages give the zero-based
// index of the frame that failed.
Y4mReader::Status Y4mReader::EndFrame(std::size_t got, std::string *error) {
    const std::size_t total = header_.luma_bytes + header_.chroma_bytes;
    if (got < total) {
        *error = (source_.Failed() ? "read error" : "truncated frame") + std::string(" at frame ") +
                 std::to_string(frames_) + " (" + std::to_string(got) + " of " + std::to_string(total) +
                 " bytes)";
        return Status::kError;
    }
    ++frames_;
    return Status::kFrame;
}

Y4mReader::Status Y4mReader::ReadFrameInPlace(uint8_t *storage, bool chroma, const uint8_t **frame,
                                              std::string *error) {
    const Status line = ReadFrameLine(error);
    if (line != Status::kFrame) return line;
    const std::size_t want = FrameBytes(chroma);
    std::size_t got = source_.ReadInPlace(want, storage, frame);
    // Skips only after a full luma read, so that a short read stays short in the total. For 5x3 in
    // 420 that is 15 read plus 12 skipped, against 27. With `chroma` set, `want` is the whole
    // frame already.
    if (got == want && !chroma) got += source_.Skip(header_.chroma_bytes);
    return EndFrame(got, error);
}

}  // namespace scdetect
