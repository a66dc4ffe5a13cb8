/*
 * Turns an input's events and scenes into a readable table, CSV records or a JSON array, with the
 * time, name and field formatting these share. MakeReportWriter picks the writer; the caller then
 * sends InputStart, the cuts and flashes, and InputEnd with the totals and scenes, or InputFailed
 * alone. That text goes to the sink, while RunStart and RunEnd return what frames the whole run.
 * The CSV and JSON writers carry state from call to call, so the order matters. Input names and
 * error texts are joined outside Printf, whose buffer would cut long ones short.
 */
#include "report/report.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "report/markup.h"
#include "report/printf.h"
#include "report/timecode.h"

namespace scdetect {

namespace {

using Json = nlohmann::ordered_json;

// Confidence with enough digits to give back the detector's float exactly.
std::string Confidence(float c) { return Printf("%.9g", static_cast<double>(c)); }

// Keeps no state. The headings are literals whose spacing matches the widths in Line and InputEnd,
// so a width has to change in both places. InputFailed keeps the empty default: an input that
// could not be opened leaves no text in the table.
class TableWriter final : public ReportWriter {
public:
    void InputStart(const TextSink &out, std::size_t index, const std::string &input, int32_t width,
                    int32_t height) override {
        out((index ? "\n" : "") + ShownName(input) + Printf(": %dx%d\n", width, height) +
            "  cut  kind        frame  time            first     last  confidence  duration  grid_frame\n");
    }
    void OnCut(const TextSink &out, const Cut &c) override {
        out(Printf("%5" PRId64 "  ", c.number) + Line(c) + "\n");
    }
    void OnFlash(const TextSink &out, const Cut &c) override {
        out("    -  " + Line(c) + "  flash, not a cut\n");
    }
    // The parameter needs the word struct, because inside the class the method's name hides the
    // type of the same name.
    void InputEnd(const TextSink &out, const struct InputEnd &end) override {
        std::string text = "\nscene    first     last   frames  start         end\n";
        for (const Scene &s : end.scenes)
            text += Printf("%5" PRId64 "  %7" PRId64 "  %7" PRId64 "  %7" PRId64 "  %s  %s\n", s.number,
                           s.first_frame, s.last_frame, s.frames(), Timecode(s.start_us).c_str(),
                           Timecode(s.end_us).c_str());
        // end.cuts includes fades and dissolves, so plain cuts are what remains: 12 boundaries
        // with 2 fades and 1 dissolve print as "9 cuts, 2 fades, 1 dissolve".
        text += Printf("%" PRId64 " frames, %" PRId64 " cuts", end.frames,
                       end.cuts - end.fades - end.dissolves);
        if (end.fades) text += Printf(", %" PRId64 " fade%s", end.fades, end.fades == 1 ? "" : "s");
        if (end.dissolves)
            text += Printf(", %" PRId64 " dissolve%s", end.dissolves, end.dissolves == 1 ? "" : "s");
        text += Printf(", %zu scenes", end.scenes.size());
        if (!end.flashes.empty())
            text += Printf(", %zu flash%s not counted as cut%s", end.flashes.size(),
                           end.flashes.size() == 1 ? "" : "es", end.flashes.size() == 1 ? "" : "s");
        out(text + (end.error.empty() ? "\n" : " (input ended with an error)\n"));
    }

private:
    static std::string Line(const Cut &c) {
        std::string line = Printf("%-8s  %7" PRId64 "  %s  %7" PRId64 "  %7" PRId64 "  %10.3f  ", c.kind,
                                  c.frame, Timecode(c.time_us).c_str(), c.first_frame, c.last_frame,
                                  static_cast<double>(c.confidence));
        // The dashes fill the same 20 columns as the two numbers (8 + 2 + 10), right-aligned under
        // their headings.
        return line + (c.has_report ? Printf("%8d  %10d", c.duration, c.grid_frame)
                                    : std::string("       -           -"));
    }
};

// Each record has the 20 fields of kCsvHeader, with those that do not apply left empty. A new
// column therefore means changing the header, Row, the scene row in InputEnd and ErrorRow
// together.
class CsvWriter final : public ReportWriter {
public:
    std::string RunStart() const override { return std::string(kCsvHeader) + "\n"; }
    void InputStart(const TextSink &, std::size_t, const std::string &input, int32_t,
                    int32_t) override {
        // Stored already quoted, since each record of the input begins with it. InputStart or
        // InputFailed has to set it before a row is built.
        input_ = CsvField(input);
    }
    void OnCut(const TextSink &out, const Cut &c) override { out(Row(c)); }
    void OnFlash(const TextSink &out, const Cut &c) override { out(Row(c)); }
    void InputEnd(const TextSink &out, const struct InputEnd &end) override {
        // The scenes close the input's records, as far as it was read.
        std::string text = end.error.empty() ? "" : ErrorRow(end.frames, end.error);
        for (const Scene &s : end.scenes)
            text += input_ + Printf(",scene,%" PRId64 ",,,,,,,%" PRId64 ",%" PRId64 ",%" PRId64 ",%s,%s,%s,%s,,%s,%s,\n",
                                    s.number, s.first_frame, s.last_frame, s.frames(),
                                    Seconds(s.start_us).c_str(), Timecode(s.start_us).c_str(),
                                    Seconds(s.end_us).c_str(), Timecode(s.end_us).c_str(),
                                    Smpte(s.first_frame, end.rate).c_str(), Smpte(s.last_frame + 1, end.rate).c_str());
        // With no scenes and no error there is nothing to write, and the sink is not called.
        if (!text.empty()) out(text);
    }
    void InputFailed(const TextSink &out, std::size_t, const std::string &input,
                     const std::string &error) override {
        input_ = CsvField(input);
        out(ErrorRow(0, error));
    }

private:
    std::string Row(const Cut &c) const {
        // The lone comma still makes two fields, duration and grid_frame, both empty, so the
        // columns after them stay in place.
        const std::string report = c.has_report ? Printf("%d,%d", c.duration, c.grid_frame) : ",";
        return input_ + Printf(",%s,%" PRId64 ",%" PRId64 ",%s,%s,%s,%s,%" PRId64 ",%" PRId64 ",,,,,,%s,,,\n",
                               c.kind, c.number, c.frame, Seconds(c.time_us).c_str(),
                               Timecode(c.time_us).c_str(), Confidence(c.confidence).c_str(),
                               report.c_str(), c.first_frame, c.last_frame, c.smpte.c_str());
    }
    // Why the input stopped, after whatever was reported from it: `frames`
    // were read before the error.
    std::string ErrorRow(int64_t frames, const std::string &error) const {
        // Nine empty fields put the count under "frames", and seven more put the message under
        // "error", the last column. The message is quoted by CsvField because it may hold commas
        // or line breaks.
        return input_ + Printf(",error,,,,,,,,,,%" PRId64 ",,,,,,,,", frames) + CsvField(error) + "\n";
    }
    std::string input_;
};

// Length of the well-formed UTF-8 sequence at text[i], or 0.
std::size_t Utf8Length(const std::string &text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b = byte(i);
    if (b < 0x80) return 1;
    std::size_t n;
    // Only the second byte needs narrower bounds for some leads: E0 from A0 and F0 from 90 shut
    // out overlong forms, ED up to 9F shuts out surrogates, and F4 up to 8F shuts out code points
    // above U+10FFFF. Stray continuation bytes, C0, C1 and leads from F5 up give 0.
    unsigned char low = 0x80, high = 0xbf;  // bounds of the second byte
    if (b >= 0xc2 && b <= 0xdf) n = 2;
    else if (b >= 0xe0 && b <= 0xef) n = 3, low = b == 0xe0 ? 0xa0 : 0x80, high = b == 0xed ? 0x9f : 0xbf;
    else if (b >= 0xf0 && b <= 0xf4) n = 4, low = b == 0xf0 ? 0x90 : 0x80, high = b == 0xf4 ? 0x8f : 0xbf;
    else return 0;
    // Has to come before the continuation bytes are read: a sequence cut off by the end of the
    // text gives 0 instead of an access past it.
    if (i + n > text.size()) return 0;
    if (byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (std::size_t k = 2; k < n; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xbf) return 0;
    return n;
}

}  // namespace

// Text without special characters comes back unchanged. Otherwise a"b becomes "a""b", which
// ParseCsv in the scene list reader turns back into a"b.
std::string CsvField(const std::string &text) {
    if (text.find_first_of(",\"\n\r") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

std::string ShownName(const std::string &name) {
    std::string shown;
    for (std::size_t i = 0; i < name.size();) {
        const std::size_t n = Utf8Length(name, i);
        const unsigned char b = static_cast<unsigned char>(name[i]);
        // Only one byte is consumed, so a valid character right after a bad byte is still
        // recognised.
        if (n == 0) {
            shown += Printf("\\x%02X", b);
            ++i;
            continue;
        }
        // C0 controls, DEL, and the C1 controls (U+0080 to U+009F, two bytes).
        const unsigned code = n == 1 ? b : n == 2 ? (b & 0x1fu) << 6 | (static_cast<unsigned char>(name[i + 1]) & 0x3fu)
                                                  : 0x800;
        if (code < 0x20 || (code >= 0x7f && code < 0xa0)) {
            switch (code) {
                case '\b': shown += "\\b"; break;
                case '\f': shown += "\\f"; break;
                case '\n': shown += "\\n"; break;
                case '\r': shown += "\\r"; break;
                case '\t': shown += "\\t"; break;
                default: shown += Printf("\\u%04x", code);
            }
        } else {
            shown.append(name, i, n);
        }
        i += n;
    }
    return shown;
}

namespace {

// File names are bytes. One that is not UTF-8 is shown with each byte that
// is not part of a character as the text \xNN, and given exactly, in base64,
// in "input_bytes".
void SetInput(Json &j, const std::string &input) {
    // Walks the name as ShownName does, but leaves control characters alone, since the JSON dump
    // escapes them itself. The result is valid UTF-8 whatever the name holds.
    std::string shown;
    bool valid = true;
    for (std::size_t i = 0; i < input.size();) {
        const std::size_t n = Utf8Length(input, i);
        if (n == 0) {
            shown += Printf("\\x%02X", static_cast<unsigned char>(input[i]));
            valid = false;
            ++i;
        } else {
            shown.append(input, i, n);
            i += n;
        }
    }
    j["input"] = shown;
    if (!valid) j["input_bytes"] = Base64(input);
}

// Serves both the cuts and the flashes. The keys appear in the order they are set, because Json is
// the ordered variant.
Json CutJson(const Cut &c) {
    Json j;
    j["number"] = c.number;
    j["kind"] = c.kind;
    j["frame"] = c.frame;
    j["time"] = static_cast<double>(c.time_us) / 1e6;
    j["timecode"] = Timecode(c.time_us);
    // Values that are not there become null rather than a missing key, so each object has the same
    // set of keys.
    j["smpte"] = c.smpte.empty() ? Json() : Json(c.smpte);
    j["first_frame"] = c.first_frame;
    j["last_frame"] = c.last_frame;
    j["confidence"] = static_cast<double>(c.confidence);  // the float's exact value
    j["duration"] = c.has_report ? Json(c.duration) : Json();
    j["grid_frame"] = c.has_report ? Json(c.grid_frame) : Json();
    return j;
}

// SMPTE timecodes of first_frame and of last_frame + 1 (exclusive, as in
// an EDL); null without a nominal rate.
Json SceneJson(const Scene &s, const std::optional<Rational> &rate) {
    const std::string start_smpte = Smpte(s.first_frame, rate), end_smpte = Smpte(s.last_frame + 1, rate);
    Json j;
    j["number"] = s.number;
    j["first_frame"] = s.first_frame;
    j["last_frame"] = s.last_frame;
    j["frames"] = s.frames();
    j["start"] = static_cast<double>(s.start_us) / 1e6;
    j["start_timecode"] = Timecode(s.start_us);
    j["end"] = static_cast<double>(s.end_us) / 1e6;
    j["end_timecode"] = Timecode(s.end_us);
    j["start_smpte"] = start_smpte.empty() ? Json() : Json(start_smpte);
    j["end_smpte"] = end_smpte.empty() ? Json() : Json(end_smpte);
    return j;
}

// One array of per-input objects; cuts are written one per line as they come.
class JsonWriter final : public ReportWriter {
public:
    std::string RunStart() const override { return "[\n"; }
    std::string RunEnd() const override { return "]\n"; }
    void InputStart(const TextSink &out, std::size_t index, const std::string &input, int32_t width,
                    int32_t height) override {
        // The input's object is built in two halves: this head, left open after "cuts":[, and the
        // tail that InputEnd adds. Until InputEnd has run, the output is not complete JSON.
        Json head;
        SetInput(head, input);
        head["width"] = width;
        head["height"] = height;
        std::string text = head.dump(-1, ' ', false, Json::error_handler_t::replace);
        text.pop_back();  // reopen the object to append the cuts
        // The comma goes before each input but the first, as JSON allows none after the last. This
        // relies on inputs being written in index order.
        out((index ? ",\n" : "") + text + ",\"cuts\":[");
    }
    void OnCut(const TextSink &out, const Cut &c) override {
        // cuts_ decides on the separator and is not reset anywhere, so a writer used for a second
        // input would start its array with a comma.
        out((cuts_++ ? ",\n  " : "\n  ") + CutJson(c).dump());
    }
    // The "cuts" array is still open at this point, so a flash cannot be written here; InputEnd
    // takes the flashes from end.flashes.
    void OnFlash(const TextSink &, const Cut &) override {}
    void InputEnd(const TextSink &out, const struct InputEnd &end) override {
        // Closes the "cuts" array. With no cuts the bracket follows directly, giving "cuts":[].
        std::string text = cuts_ ? "\n],\n" : "],\n";
        text += "\"flashes\":[";
        for (std::size_t i = 0; i < end.flashes.size(); ++i)
            text += (i ? ",\n  " : "\n  ") + CutJson(end.flashes[i]).dump();
        text += end.flashes.empty() ? "],\n" : "\n],\n";
        text += "\"scenes\":[";
        for (std::size_t i = 0; i < end.scenes.size(); ++i)
            text += (i ? ",\n  " : "\n  ") + SceneJson(end.scenes[i], end.rate).dump();
        text += end.scenes.empty() ? "],\n" : "\n],\n";
        Json tail;
        tail["frames"] = end.frames;
        tail["error"] = end.error.empty() ? Json() : Json(end.error);
        std::string rest = tail.dump(-1, ' ', false, Json::error_handler_t::replace);
        // Dropping the tail's opening brace lets its members continue the object begun in
        // InputStart, and the tail's closing brace ends that object.
        out(text + rest.substr(1) + "\n");
    }

    void InputFailed(const TextSink &out, std::size_t index, const std::string &input,
                     const std::string &error) override {
        Json j;
        SetInput(j, input);
        // Has the keys of an input that was read, with null sizes and empty arrays, so a consumer
        // finds the same shape in both cases. The object is complete, and InputEnd must not
        // follow.
        j["width"] = nullptr;
        j["height"] = nullptr;
        j["cuts"] = Json::array();
        j["flashes"] = Json::array();
        j["scenes"] = Json::array();
        j["frames"] = 0;
        j["error"] = error;
        out((index ? ",\n" : "") + j.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n");
    }

private:
    int64_t cuts_ = 0;
};

}  // namespace

// The order here has to match the rows CsvWriter builds. ReadSceneList recognises the report by
// "input" and "record" as its first two columns, and finds the others by name.
const char kCsvHeader[] =
    "input,record,number,frame,time,timecode,confidence,duration,grid_frame,"
    "first_frame,last_frame,frames,start,start_timecode,end,end_timecode,smpte,start_smpte,end_smpte,"
    "error";

const char kStatsHeader[] =
    "input,frame,time,mean,contrast,change,uniform,report,report_confidence,report_duration,"
    "similarity,decision,event,distribution_change";

std::string StatsRow(const std::string &input, const scd::analysis::FrameStats &r) {
    // Three fields in either case: the flag, the confidence and the duration, the last two empty
    // when there is no report.
    const std::string report =
        r.report ? Printf("1,%s,%d", Confidence(r.report_confidence).c_str(), r.report_duration) : "0,,";
    // NaN stands for a frame without a similarity and leaves the field empty.
    const std::string similarity = std::isnan(r.similarity) ? "" : Printf("%.4f", r.similarity);
    return CsvField(input) + Printf(",%" PRId64 ",%s,%.3f,%.3f,%.3f,%d,%s,%s,%s,%s,%.3f\n", r.frame,
                                    Seconds(r.time_us).c_str(), r.mean, r.contrast, r.change,
                                    r.uniform ? 1 : 0, report.c_str(), similarity.c_str(), r.decision,
                                    r.event, r.distribution_change);
}

std::string Smpte(int64_t index, const std::optional<Rational> &rate) {
    return rate ? SmpteTimecode(index, *rate).value_or("") : std::string();
}

std::string Seconds(int64_t us) {
    // The magnitude is taken in unsigned arithmetic, since negating the smallest int64_t would
    // overflow. The sign is printed apart, because -500000 / 1000000 is 0 and would lose it:
    // -500000 gives "-0.500000".
    const uint64_t a = us < 0 ? 0 - static_cast<uint64_t>(us) : static_cast<uint64_t>(us);
    return Printf("%s%" PRIu64 ".%06" PRIu64, us < 0 ? "-" : "", a / 1000000, a % 1000000);
}

std::string Timecode(int64_t us) {
    const uint64_t a = us < 0 ? 0 - static_cast<uint64_t>(us) : static_cast<uint64_t>(us);
    // Rounds before splitting into units, so a carry reaches them all: 59999600 us becomes 60000
    // ms and prints as 00:01:00.000, not as 60 seconds. Hours are not wrapped at 24.
    const uint64_t ms = (a + 500) / 1000;
    return Printf("%s%02" PRIu64 ":%02" PRIu64 ":%02" PRIu64 ".%03" PRIu64, us < 0 ? "-" : "",
                  ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
}

namespace {

// Lets the caller make the same calls when no report is wanted. RunStart, RunEnd and InputFailed
// keep their empty defaults.
class SilentWriter final : public ReportWriter {
public:
    void InputStart(const TextSink &, std::size_t, const std::string &, int32_t, int32_t) override {}
    void OnCut(const TextSink &, const Cut &) override {}
    void OnFlash(const TextSink &, const Cut &) override {}
    void InputEnd(const TextSink &, const struct InputEnd &) override {}
};

}  // namespace

// Returns a fresh writer owned by the caller. kTable has no case of its own and is reached through
// the default.
std::unique_ptr<ReportWriter> MakeReportWriter(Format format) {
    switch (format) {
        case Format::kNone: return std::make_unique<SilentWriter>();
        case Format::kCsv: return std::make_unique<CsvWriter>();
        case Format::kJson: return std::make_unique<JsonWriter>();
        default: return std::make_unique<TableWriter>();
    }
}

}  // namespace scdetect
