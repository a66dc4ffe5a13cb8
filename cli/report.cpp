/*
 * Formats the detector's cuts, flashes and scenes as a table, CSV or JSON, and the per-frame
 * statistics as CSV rows. MakeReportWriter picks the writer; the texts around a whole run are
 * returned, and those for an input go to the sink passed with each call. For one input, InputStart
 * comes first, then the cuts and flashes as they are found, then InputEnd with the scenes and
 * totals. CsvWriter and JsonWriter rely on that order: one keeps the input's name for its rows,
 * the other leaves a JSON object open between the calls.
 */
#include "report.h"

#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include <nlohmann/json.hpp>

namespace scdetect {

namespace {

using Json = nlohmann::ordered_json;

// Declared apart from its definition to carry the attribute, which lets the compiler check the
// arguments against the format.
std::string Printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
// The result is cut off at 511 characters, so input names, which can be of any length, are joined
// on outside of it.
std::string Printf(const char *format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// Confidence with enough digits to give back the detector's float exactly.
std::string Confidence(float c) { return Printf("%.9g", static_cast<double>(c)); }

class TableWriter final : public ReportWriter {
public:
    // A blank line separates the inputs, so the first one, index 0, gets none.
    void InputStart(const TextSink &out, std::size_t index, const std::string &input, int32_t width,
                    int32_t height) override {
        out((index ? "\n" : "") + input + Printf(": %dx%d\n", width, height) +
            "  cut  kind        frame  time            first     last  confidence  duration  grid_frame\n");
    }
    void OnCut(const TextSink &out, const Cut &c) override {
        out(Printf("%5" PRId64 "  ", c.number) + Line(c) + "\n");
    }
    // The dash fills the number column: seven characters, as wide as a cut number with its two
    // spaces.
    void OnFlash(const TextSink &out, const Cut &c) override {
        out("    -  " + Line(c) + "  flash, not a cut\n");
    }
    // `struct` is needed here because the method's own name hides the type.
    void InputEnd(const TextSink &out, const struct InputEnd &end) override {
        std::string text = "\nscene    first     last   frames  start         end\n";
        for (const Scene &s : end.scenes)
            text += Printf("%5" PRId64 "  %7" PRId64 "  %7" PRId64 "  %7" PRId64 "  %s  %s\n", s.number,
                           s.first_frame, s.last_frame, s.frames(), Timecode(s.start_us).c_str(),
                           Timecode(s.end_us).c_str());
        // end.cuts includes fades and dissolves, which are listed on their own: 12 cuts with 2
        // fades and 1 dissolve give "9 cuts, 2 fades, 1 dissolve".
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
        // Without a detector report, dashes stand in for both numbers in the same 20 characters,
        // so the columns stay aligned.
        return line + (c.has_report ? Printf("%8d  %10d", c.duration, c.grid_frame)
                                    : std::string("       -           -"));
    }
};

// Quotes a field only when it holds a comma, a quote or a line break, and doubles the quotes
// inside: a"b,c becomes "a""b,c".
std::string CsvField(const std::string &text) {
    if (text.find_first_of(",\"\n\r") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

class CsvWriter final : public ReportWriter {
public:
    std::string RunStart() const override { return std::string(kCsvHeader) + "\n"; }
    void InputStart(const TextSink &, std::size_t, const std::string &input, int32_t,
                    int32_t) override {
        // Quoted once here and put in front of each row of this input.
        input_ = CsvField(input);
    }
    void OnCut(const TextSink &out, const Cut &c) override { out(Row(c)); }
    void OnFlash(const TextSink &out, const Cut &c) override { out(Row(c)); }
    void InputEnd(const TextSink &out, const struct InputEnd &end) override {
        std::string text;
        // Scene rows share the 16 columns of the cuts. The run of commas after the number leaves
        // the six from frame to grid_frame empty.
        for (const Scene &s : end.scenes)
            text += input_ + Printf(",scene,%" PRId64 ",,,,,,,%" PRId64 ",%" PRId64 ",%" PRId64 ",%s,%s,%s,%s\n",
                                    s.number, s.first_frame, s.last_frame, s.frames(),
                                    Seconds(s.start_us).c_str(), Timecode(s.start_us).c_str(),
                                    Seconds(s.end_us).c_str(), Timecode(s.end_us).c_str());
        if (!text.empty()) out(text);
    }

private:
    std::string Row(const Cut &c) const {
        // The lone comma keeps two empty fields, duration and grid_frame, so that later values
        // stay in their columns. The commas that end the row do the same for the five scene
        // columns.
        const std::string report = c.has_report ? Printf("%d,%d", c.duration, c.grid_frame) : ",";
        return input_ + Printf(",%s,%" PRId64 ",%" PRId64 ",%s,%s,%s,%s,%" PRId64 ",%" PRId64 ",,,,,\n",
                               c.kind, c.number, c.frame, Seconds(c.time_us).c_str(),
                               Timecode(c.time_us).c_str(), Confidence(c.confidence).c_str(),
                               report.c_str(), c.first_frame, c.last_frame);
    }
    std::string input_;
};

// The keys come out in the order they are set here, as ordered_json keeps it. Duration and
// grid_frame are null when the cut has no detector report, so a reader can tell that from zero.
Json CutJson(const Cut &c) {
    Json j;
    j["number"] = c.number;
    j["kind"] = c.kind;
    j["frame"] = c.frame;
    j["time"] = static_cast<double>(c.time_us) / 1e6;
    j["timecode"] = Timecode(c.time_us);
    j["first_frame"] = c.first_frame;
    j["last_frame"] = c.last_frame;
    j["confidence"] = static_cast<double>(c.confidence);  // the float's exact value
    j["duration"] = c.has_report ? Json(c.duration) : Json();
    j["grid_frame"] = c.has_report ? Json(c.grid_frame) : Json();
    return j;
}

Json SceneJson(const Scene &s) {
    Json j;
    j["number"] = s.number;
    j["first_frame"] = s.first_frame;
    j["last_frame"] = s.last_frame;
    j["frames"] = s.frames();
    j["start"] = static_cast<double>(s.start_us) / 1e6;
    j["start_timecode"] = Timecode(s.start_us);
    j["end"] = static_cast<double>(s.end_us) / 1e6;
    j["end_timecode"] = Timecode(s.end_us);
    return j;
}

// One array of per-input objects; cuts are written one per line as they come.
class JsonWriter final : public ReportWriter {
public:
    std::string RunStart() const override { return "[\n"; }
    std::string RunEnd() const override { return "]\n"; }
    void InputStart(const TextSink &out, std::size_t index, const std::string &input, int32_t width,
                    int32_t height) override {
        Json head;
        head["input"] = input;
        head["width"] = width;
        head["height"] = height;
        // File names need not be valid UTF-8; the replace handler puts a substitute character for
        // bad bytes where dump would otherwise throw.
        std::string text = head.dump(-1, ' ', false, Json::error_handler_t::replace);
        text.pop_back();  // reopen the object to append the cuts
        // With the closing brace gone, the text goes on as
        // {"input":"a.mp4","width":640,"height":360,"cuts":[ and both the array and the object
        // stay open until InputEnd.
        out((index ? ",\n" : "") + text + ",\"cuts\":[");
    }
    void OnCut(const TextSink &out, const Cut &c) override {
        out((cuts_++ ? ",\n  " : "\n  ") + CutJson(c).dump());
    }
    // Nothing can be written here, as the array of cuts is still open; InputEnd writes the flashes
    // from its own list.
    void OnFlash(const TextSink &, const Cut &) override {}
    void InputEnd(const TextSink &out, const struct InputEnd &end) override {
        std::string text = cuts_ ? "\n],\n" : "],\n";
        text += "\"flashes\":[";
        for (std::size_t i = 0; i < end.flashes.size(); ++i)
            text += (i ? ",\n  " : "\n  ") + CutJson(end.flashes[i]).dump();
        text += end.flashes.empty() ? "],\n" : "\n],\n";
        text += "\"scenes\":[";
        for (std::size_t i = 0; i < end.scenes.size(); ++i)
            text += (i ? ",\n  " : "\n  ") + SceneJson(end.scenes[i]).dump();
        text += end.scenes.empty() ? "],\n" : "\n],\n";
        Json tail;
        tail["frames"] = end.frames;
        tail["error"] = end.error.empty() ? Json() : Json(end.error);
        // The tail is dumped as an object of its own, such as {"frames":100,"error":null}. Without
        // its first brace it continues the open object, and its last brace closes it.
        std::string rest = tail.dump(-1, ' ', false, Json::error_handler_t::replace);
        out(text + rest.substr(1) + "\n");
    }

    // Writes a complete object with the same keys as a normal input, so it takes the place of
    // InputStart and InputEnd and must not follow InputStart for the same input.
    void InputFailed(const TextSink &out, std::size_t index, const std::string &input,
                     const std::string &error) override {
        Json j;
        j["input"] = input;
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

// The column order has to match CsvWriter's cut rows and scene rows, which fill the columns by
// position. RunStart adds the line end.
const char kCsvHeader[] =
    "input,record,number,frame,time,timecode,confidence,duration,grid_frame,"
    "first_frame,last_frame,frames,start,start_timecode,end,end_timecode";

// StatsRow fills these 13 columns by position, so the two have to change together.
const char kStatsHeader[] =
    "input,frame,time,mean,contrast,change,uniform,report,report_confidence,report_duration,"
    "similarity,decision,event";

std::string StatsRow(const std::string &input, const scd::analysis::FrameStats &r) {
    // One string for three columns: "0,," leaves the confidence and duration empty when the frame
    // has no report.
    const std::string report =
        r.report ? Printf("1,%s,%d", Confidence(r.report_confidence).c_str(), r.report_duration) : "0,,";
    // NaN means there is no similarity for the frame, and gives an empty field.
    const std::string similarity = std::isnan(r.similarity) ? "" : Printf("%.4f", r.similarity);
    return CsvField(input) + Printf(",%" PRId64 ",%s,%.3f,%.3f,%.3f,%d,%s,%s,%s,%s\n", r.frame,
                                    Seconds(r.time_us).c_str(), r.mean, r.contrast, r.change,
                                    r.uniform ? 1 : 0, report.c_str(), similarity.c_str(), r.decision,
                                    r.event);
}

std::string Seconds(int64_t us) {
    // Negating as unsigned is defined even for the smallest int64_t, whose positive value does not
    // fit the signed type. The sign is printed apart, so -1500000 gives "-1.500000".
    const uint64_t a = us < 0 ? 0 - static_cast<uint64_t>(us) : static_cast<uint64_t>(us);
    return Printf("%s%" PRIu64 ".%06" PRIu64, us < 0 ? "-" : "", a / 1000000, a % 1000000);
}

// Gives hours, minutes, seconds and milliseconds; the hours grow past two digits when needed.
std::string Timecode(int64_t us) {
    const uint64_t a = us < 0 ? 0 - static_cast<uint64_t>(us) : static_cast<uint64_t>(us);
    // Rounds to the nearest millisecond before splitting, so that a carry reaches the higher
    // units: 59999500 becomes 60000 ms and prints as 00:01:00.000, not with 60 in the seconds.
    const uint64_t ms = (a + 500) / 1000;
    return Printf("%s%02" PRIu64 ":%02" PRIu64 ":%02" PRIu64 ".%03" PRIu64, us < 0 ? "-" : "",
                  ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
}

// Formats other than CSV and JSON get the table.
std::unique_ptr<ReportWriter> MakeReportWriter(Format format) {
    switch (format) {
        case Format::kCsv: return std::make_unique<CsvWriter>();
        case Format::kJson: return std::make_unique<JsonWriter>();
        default: return std::make_unique<TableWriter>();
    }
}

}  // namespace scdetect
