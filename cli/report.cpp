#include "report.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>

#include <nlohmann/json.hpp>

namespace scdetect {

namespace {

using Json = nlohmann::ordered_json;

std::string Printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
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
    void InputStart(const TextSink &out, std::size_t index, const std::string &input, int32_t width,
                    int32_t height) override {
        out((index ? "\n" : "") + input + Printf(": %dx%d\n", width, height) +
            "  cut    frame  time          confidence  duration  grid_frame\n");
    }
    void OnCut(const TextSink &out, const Cut &c) override {
        out(Printf("%5" PRId64 "  %7" PRId64 "  %s  %10.3f  %8d  %10d\n", c.number, c.frame,
                   Timecode(c.time_us).c_str(), static_cast<double>(c.confidence), c.duration,
                   c.grid_frame));
    }
    void OnFlash(const TextSink &out, const Cut &c) override {
        out(Printf("    -  %7" PRId64 "  %s  %10.3f  %8d  %10d  flash, not a cut\n", c.frame,
                   Timecode(c.time_us).c_str(), static_cast<double>(c.confidence), c.duration,
                   c.grid_frame));
    }
    void InputEnd(const TextSink &out, const struct InputEnd &end) override {
        std::string text = "\nscene    first     last   frames  start         end\n";
        for (const Scene &s : end.scenes)
            text += Printf("%5" PRId64 "  %7" PRId64 "  %7" PRId64 "  %7" PRId64 "  %s  %s\n", s.number,
                           s.first_frame, s.last_frame, s.frames(), Timecode(s.start_us).c_str(),
                           Timecode(s.end_us).c_str());
        text += Printf("%" PRId64 " frames, %" PRId64 " cuts, %zu scenes", end.frames, end.cuts,
                       end.scenes.size());
        if (!end.flashes.empty())
            text += Printf(", %zu flash%s not counted as cut%s", end.flashes.size(),
                           end.flashes.size() == 1 ? "" : "es", end.flashes.size() == 1 ? "" : "s");
        out(text + (end.error.empty() ? "\n" : " (input ended with an error)\n"));
    }
};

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
        input_ = CsvField(input);
    }
    void OnCut(const TextSink &out, const Cut &c) override { out(Row("cut", c)); }
    void OnFlash(const TextSink &out, const Cut &c) override { out(Row("flash", c)); }
    void InputEnd(const TextSink &out, const struct InputEnd &end) override {
        std::string text;
        for (const Scene &s : end.scenes)
            text += input_ + Printf(",scene,%" PRId64 ",,,,,,,%" PRId64 ",%" PRId64 ",%" PRId64 ",%s,%s,%s,%s\n",
                                    s.number, s.first_frame, s.last_frame, s.frames(),
                                    Seconds(s.start_us).c_str(), Timecode(s.start_us).c_str(),
                                    Seconds(s.end_us).c_str(), Timecode(s.end_us).c_str());
        if (!text.empty()) out(text);
    }

private:
    std::string Row(const char *record, const Cut &c) const {
        return input_ + Printf(",%s,%" PRId64 ",%" PRId64 ",%s,%s,%s,%d,%d,,,,,,,\n", record, c.number,
                               c.frame, Seconds(c.time_us).c_str(), Timecode(c.time_us).c_str(),
                               Confidence(c.confidence).c_str(), c.duration, c.grid_frame);
    }
    std::string input_;
};

Json CutJson(const Cut &c) {
    Json j;
    j["number"] = c.number;
    j["frame"] = c.frame;
    j["time"] = static_cast<double>(c.time_us) / 1e6;
    j["timecode"] = Timecode(c.time_us);
    j["confidence"] = static_cast<double>(c.confidence);  // the float's exact value
    j["duration"] = c.duration;
    j["grid_frame"] = c.grid_frame;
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
        std::string text = head.dump(-1, ' ', false, Json::error_handler_t::replace);
        text.pop_back();  // reopen the object to append the cuts
        out((index ? ",\n" : "") + text + ",\"cuts\":[");
    }
    void OnCut(const TextSink &out, const Cut &c) override {
        out((cuts_++ ? ",\n  " : "\n  ") + CutJson(c).dump());
    }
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
        std::string rest = tail.dump(-1, ' ', false, Json::error_handler_t::replace);
        out(text + rest.substr(1) + "\n");
    }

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

const char kCsvHeader[] =
    "input,record,number,frame,time,timecode,confidence,duration,grid_frame,"
    "first_frame,last_frame,frames,start,start_timecode,end,end_timecode";

std::string Seconds(int64_t us) {
    const uint64_t a = us < 0 ? 0 - static_cast<uint64_t>(us) : static_cast<uint64_t>(us);
    return Printf("%s%" PRIu64 ".%06" PRIu64, us < 0 ? "-" : "", a / 1000000, a % 1000000);
}

std::string Timecode(int64_t us) {
    const uint64_t a = us < 0 ? 0 - static_cast<uint64_t>(us) : static_cast<uint64_t>(us);
    const uint64_t ms = (a + 500) / 1000;
    return Printf("%s%02" PRIu64 ":%02" PRIu64 ":%02" PRIu64 ".%03" PRIu64, us < 0 ? "-" : "",
                  ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
}

std::unique_ptr<ReportWriter> MakeReportWriter(Format format) {
    switch (format) {
        case Format::kCsv: return std::make_unique<CsvWriter>();
        case Format::kJson: return std::make_unique<JsonWriter>();
        default: return std::make_unique<TableWriter>();
    }
}

}  // namespace scdetect
