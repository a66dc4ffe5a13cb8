/*
 * Reads a list of scenes back from text in one of three forms: the JSON report, the CSV report or
 * the common scene-list CSV. ReadSceneList tells them apart by the first character and the header
 * cells, and hands the text to the matching parser, which fills a ReadScenes or fails with a
 * message. The two report parsers pick one input and give each scene the boundary found at its
 * first frame. ReadSceneList then numbers the scenes itself and checks that they follow each other
 * without gaps. A parser that fails may leave some scenes behind, and that result is dropped.
 */
#include "report/scene_list_reader.h"

#include <cmath>
#include <map>

#include <nlohmann/json.hpp>

#include "input/option_values.h"

namespace scdetect {

namespace {

using Row = std::vector<std::string>;

// RFC 4180: fields split at commas, quoted fields may hold commas, quotes
// (doubled) and line breaks; lines end in LF or CRLF.
std::vector<Row> ParseCsv(const std::string &text) {
    std::vector<Row> rows;
    Row row;
    std::string field;
    // `any` records that the current line has begun, which the field alone cannot show: a line
    // holding just "" is a row with one empty field, while a blank line is no row at all.
    bool quoted = false, any = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // Tested before the closing quote, as a doubled quote stands for one quote inside the
            // field: "a""b" reads as a"b.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
            continue;
        }
        if (c == '"') {
            // Characters after the closing quote are appended to the same field until a comma or a
            // line end.
            quoted = any = true;
        } else if (c == ',') {
            row.push_back(field);
            field.clear();
            any = true;
        } else if (c == '\n' || c == '\r') {
            // CRLF is taken as one line end. A CR on its own ends the line too.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            if (any || !field.empty()) {
                row.push_back(field);
                rows.push_back(row);
            }
            row.clear();
            field.clear();
            any = false;
        } else {
            field += c;
            any = true;
        }
    }
    // Adds the last row when the text does not end in a line break. A quote left open takes
    // everything up to the end into its field.
    if (any || !field.empty()) {
        row.push_back(field);
        rows.push_back(row);
    }
    return rows;
}

std::optional<int64_t> Integer(const std::string &text) {
    return ParseDecimal(text, int64_t{1} << 62);
}

// "12.345678" seconds, to the nearest microsecond.
std::optional<int64_t> Microseconds(const std::string &text) {
    // The sign is set aside and put back at the end, so that rounding works on the magnitude and
    // is the same on both sides of zero.
    const bool negative = !text.empty() && text[0] == '-';
    const auto value = ParseDecimalNumber(negative ? text.substr(1) : text, int64_t{1} << 40);
    if (!value) return std::nullopt;
    // Computes num * 1000000 / den rounded to nearest, halves up, by doubling both sides and
    // adding den. With num 5 and den 10000000, half a microsecond, it is (10000000 + 10000000) /
    // 20000000 = 1. The product may need more than 64 bits, hence __int128.
    const __int128 us = (static_cast<__int128>(value->num) * 2000000 + value->den) / (2 * value->den);
    return negative ? -static_cast<int64_t>(us) : static_cast<int64_t>(us);
}

// Maps each header name to its position. When a name occurs twice the first column counts, as
// emplace does not overwrite.
std::map<std::string, std::size_t> Columns(const Row &header) {
    std::map<std::string, std::size_t> columns;
    for (std::size_t i = 0; i < header.size(); ++i) columns.emplace(header[i], i);
    return columns;
}

// Returns false so that a parser can set the message and give up in a single return statement.
bool Fail(const std::string &why, std::string *error) {
    *error = why;
    return false;
}

// The tool's CSV report: its scene records and, for their kinds and spans,
// the boundary records.
bool FromReportCsv(const std::vector<Row> &rows, const std::string &input, ReadScenes *read, std::string *error) {
    // The caller has made sure that there is a first row.
    const auto columns = Columns(rows[0]);
    for (const char *name : {"input", "record", "frame", "first_frame", "last_frame", "start", "end"})
        if (!columns.count(name)) return Fail(std::string("no column ") + name, error);
    // A row that is too short gives an empty string for the columns it lacks. The name must be one
    // of those checked above, since at() throws for any other; a newly read column belongs in that
    // list too.
    const auto field = [&](const Row &row, const char *name) -> std::string {
        const std::size_t at = columns.at(name);
        return at < row.size() ? row[at] : std::string();
    };
    // Used as a set of the input names that occur in the rows.
    std::map<std::string, bool> inputs;
    for (std::size_t r = 1; r < rows.size(); ++r) inputs[field(rows[r], "input")] = true;
    std::string chosen = input;
    if (!inputs.count(chosen)) {
        // A list with a single input is accepted under any name, so it can still be used after the
        // file was renamed or given by another path. With several inputs the name has to match.
        if (inputs.size() != 1) return Fail("it lists no input named '" + input + "'", error);
        chosen = inputs.begin()->first;
    }
    // Boundary rows by the first frame of the scene they open; a later row for the same frame
    // replaces the earlier one.
    std::map<int64_t, Row> boundaries;
    for (std::size_t r = 1; r < rows.size(); ++r) {
        const Row &row = rows[r];
        if (field(row, "input") != chosen) continue;
        const std::string record = field(row, "record");
        if (record == "cut" || record == "fade" || record == "dissolve") {
            // A boundary whose frame cannot be read is passed over, while a scene with an
            // unreadable field fails the whole list.
            if (const auto frame = Integer(field(row, "frame"))) boundaries[*frame] = row;
            continue;
        }
        // Other records, such as flashes and errors, are skipped.
        if (record != "scene") continue;
        Scene s;
        const auto first = Integer(field(row, "first_frame")), last = Integer(field(row, "last_frame"));
        const auto start = Microseconds(field(row, "start")), end = Microseconds(field(row, "end"));
        if (!first || !last || !start || !end) return Fail("line " + std::to_string(r + 1) + ": not a scene", error);
        s.first_frame = *first;
        s.last_frame = *last;
        s.start_us = *start;
        s.end_us = *end;
        read->scenes.push_back(s);
    }
    // Runs as a second pass once all boundaries are known, so the order of the records in the file
    // does not matter.
    for (Scene &s : read->scenes) {
        const auto b = boundaries.find(s.first_frame);
        // No boundary at this frame is normal for the first scene; the transition then keeps its
        // default.
        if (b == boundaries.end()) continue;
        const auto first = Integer(field(b->second, "first_frame")), last = Integer(field(b->second, "last_frame"));
        s.transition = field(b->second, "record");
        // Without a readable span the transition shrinks to the scene's first frame.
        s.transition_first = first.value_or(s.first_frame);
        s.transition_last = last.value_or(s.first_frame);
    }
    read->has_times = true;
    read->format = "csv";
    return true;
}

// The common scene-list layout: frames from 1, End Frame the last one.
bool FromSceneListCsv(const std::vector<Row> &rows, std::size_t header, ReadScenes *read, std::string *error) {
    // The header may be the first or the second row, and the scenes are the rows below it.
    const auto columns = Columns(rows[header]);
    for (const char *name : {"Start Frame", "End Frame"})
        if (!columns.count(name)) return Fail(std::string("no column '") + name + "'", error);
    for (std::size_t r = header + 1; r < rows.size(); ++r) {
        const Row &row = rows[r];
        const std::size_t s = columns.at("Start Frame"), e = columns.at("End Frame");
        const auto start = s < row.size() ? Integer(row[s]) : std::nullopt;
        const auto end = e < row.size() ? Integer(row[e]) : std::nullopt;
        if (!start || !end || *start < 1) return Fail("line " + std::to_string(r + 1) + ": not a scene", error);
        Scene scene;
        // Turns frames counted from 1 into indexes from 0: start 1 and end 100 become 0 to 99. An
        // end before the start is not caught here but by the checks in ReadSceneList. Only frames
        // are read from this layout, so has_times is not set.
        scene.first_frame = *start - 1;
        scene.last_frame = *end - 1;
        read->scenes.push_back(scene);
    }
    read->format = "scene-list";
    return true;
}

// The try block covers the whole body: value() and get() throw when a key holds another type, and
// the handler turns that into an ordinary failure.
bool FromReportJson(const std::string &text, const std::string &input, ReadScenes *read, std::string *error) try {
    // Parsing is told not to throw; bad syntax gives a discarded value instead, which is tested
    // next.
    const nlohmann::json report = nlohmann::json::parse(text, nullptr, false);
    if (report.is_discarded()) return Fail("not valid JSON", error);
    const nlohmann::json *chosen = nullptr;
    // A single object is treated as an array of one. This copy has to outlive `chosen` and the
    // pointers in `boundaries`, which point into it.
    const auto inputs = report.is_array() ? report : nlohmann::json::array({report});
    for (const auto &entry : inputs)
        if (entry.is_object() && entry.value("input", std::string()) == input) chosen = &entry;
    if (!chosen && inputs.size() == 1 && inputs[0].is_object()) chosen = &inputs[0];
    if (!chosen) return Fail("it lists no input named '" + input + "'", error);
    const auto scenes = chosen->find("scenes");
    if (scenes == chosen->end() || !scenes->is_array()) return Fail("no \"scenes\" array", error);
    std::map<int64_t, const nlohmann::json *> boundaries;
    if (const auto cuts = chosen->find("cuts"); cuts != chosen->end() && cuts->is_array())
        for (const auto &cut : *cuts)
            if (cut.is_object() && cut.value("frame", nlohmann::json()).is_number_integer())
                boundaries[cut["frame"].get<int64_t>()] = &cut;
    for (const auto &entry : *scenes) {
        // A missing key yields null, which is not a number, so absent and wrongly typed values are
        // refused alike.
        const auto number = [&](const char *key) { return entry.is_object() && entry.value(key, nlohmann::json()).is_number(); };
        if (!number("first_frame") || !number("last_frame") || !number("start") || !number("end"))
            return Fail("a scene without first_frame, last_frame, start and end", error);
        Scene s;
        s.first_frame = entry["first_frame"].get<int64_t>();
        s.last_frame = entry["last_frame"].get<int64_t>();
        // The report holds seconds as a double, and the product may land just beside the whole
        // number; rounding gives the microseconds back where truncation could lose one.
        s.start_us = std::llround(entry["start"].get<double>() * 1e6);
        s.end_us = std::llround(entry["end"].get<double>() * 1e6);
        const auto b = boundaries.find(s.first_frame);
        if (b != boundaries.end()) {
            const nlohmann::json &cut = *b->second;
            // A cut without a kind counts as "cut", and one without a span covers only the scene's
            // first frame.
            s.transition = cut.value("kind", std::string("cut"));
            s.transition_first = cut.value("first_frame", s.first_frame);
            s.transition_last = cut.value("last_frame", s.first_frame);
        }
        read->scenes.push_back(s);
    }
    read->has_times = true;
    read->format = "json";
    return true;
} catch (const nlohmann::json::exception &e) {
    return Fail(std::string("a value of the wrong type (") + e.what() + ")", error);
}

}  // namespace

std::optional<ReadScenes> ReadSceneList(const std::string &text, const std::string &input, std::string *error) {
    ReadScenes read;
    // Skips blanks and the bytes of a UTF-8 byte order mark to find the first real character. A
    // bracket or brace means JSON; everything else, empty text included, is tried as CSV.
    const std::size_t first = text.find_first_not_of(" \t\r\n\xef\xbb\xbf");
    bool parsed = false;
    if (first != std::string::npos && (text[first] == '[' || text[first] == '{')) {
        parsed = FromReportJson(text, input, &read, error);
    } else {
        // The byte order mark has to go before parsing, or it would become part of the first
        // header cell and none of the names below would match.
        const std::vector<Row> rows = ParseCsv(text.compare(0, 3, "\xef\xbb\xbf") == 0 ? text.substr(3) : text);
        // The common layout may start with the list of cuts.
        std::size_t header = !rows.empty() && !rows[0].empty() && rows[0][0] == "Timecode List:" ? 1 : 0;
        // The size is tested first because the header index is 1 when a list of cuts leads, and
        // the file may end after that row.
        if (header < rows.size() && !rows[header].empty() && rows[header][0] == "Scene Number")
            parsed = FromSceneListCsv(rows, header, &read, error);
        else if (!rows.empty() && rows[0].size() > 1 && rows[0][0] == "input" && rows[0][1] == "record")
            parsed = FromReportCsv(rows, input, &read, error);
        else
            *error = "not a scene list (a JSON or CSV report of scdetect, or a scene list CSV)";
    }
    if (!parsed) return std::nullopt;
    if (read.scenes.empty()) {
        *error = "it lists no scenes";
        return std::nullopt;
    }
    for (std::size_t i = 0; i < read.scenes.size(); ++i) {
        Scene &s = read.scenes[i];
        // Numbers come from the position in the list, whatever numbers the file gives.
        s.number = static_cast<int64_t>(i) + 1;
        if (s.first_frame < 0 || s.last_frame < s.first_frame) {
            *error = "scene " + std::to_string(i + 1) + " has no frames";
            return std::nullopt;
        }
        // Scenes must touch: after one ending at frame 99 the next has to start at 100, so gaps,
        // overlaps and wrong order are all refused. The first scene may start at any frame from 0
        // up.
        if (i > 0 && s.first_frame != read.scenes[i - 1].last_frame + 1) {
            *error = "scene " + std::to_string(i + 1) + " does not start where scene " + std::to_string(i) + " ends";
            return std::nullopt;
        }
        // The first scene has none before it to change from, so a transition found at its first
        // frame is dropped.
        if (i == 0) s.transition.clear();
    }
    return read;
}

}  // namespace scdetect
