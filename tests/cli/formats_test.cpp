// The report formats: CSV and JSON agree field by field; output to a file.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <unistd.h>

#include "cli_support.h"

namespace {

using namespace cli_test;

using nlohmann::json;

// Runs the tool twice on one sample and pairs the two reports by position: each CSV row is held
// against the next unread entry of the JSON list its record belongs to. Order is therefore tested
// along with the values.
TEST(Formats, CsvAndJsonHoldTheSameDocumentedFields) {
    const Result csv = Tool("-f csv " + Quote(kSample));
    const Result js = Tool("-f json " + Quote(kSample));
    ASSERT_EQ(csv.status, 0) << csv.err;
    ASSERT_EQ(js.status, 0) << js.err;
    const json doc = json::parse(js.out);
    ASSERT_TRUE(doc.is_array());
    ASSERT_EQ(doc.size(), 1u);
    const json &input = doc[0];
    std::set<std::string> keys;
    for (const auto &item : input.items()) keys.insert(item.key());
    // Whole sets are compared, so an added key fails just as a missing one does.
    EXPECT_EQ(keys, (std::set<std::string>{"input", "width", "height", "cuts", "flashes", "scenes", "frames", "error"}));
    EXPECT_EQ(input["input"], kSample);
    EXPECT_EQ(input["width"], 320);
    EXPECT_EQ(input["height"], 180);
    EXPECT_EQ(input["frames"], 300);
    EXPECT_TRUE(input["error"].is_null());

    const std::set<std::string> cut_keys{"number",     "kind",       "frame",      "time",     "timecode",  "smpte",
                                         "first_frame", "last_frame", "confidence", "duration", "grid_frame"};
    const std::set<std::string> scene_keys{"number", "first_frame",    "last_frame", "frames",       "start",
                                           "start_timecode", "start_smpte", "end", "end_timecode", "end_smpte"};
    // Every JSON record agrees with its CSV row, field by field.
    const auto rows = ParseCsv(csv.out);
    // One read position for each JSON list: 0 for cuts, 1 for flashes, 2 for scenes.
    std::size_t counts[3] = {0, 0, 0};
    for (const CsvRow &row : rows) {
        const std::string &record = row["record"];
        // Whatever is neither a scene nor a flash counts as a cut entry; the kind check below then
        // holds it to the exact record name.
        const int which = record == "scene" ? 2 : record == "flash" ? 1 : 0;
        const json &list = input[which == 0 ? "cuts" : which == 1 ? "flashes" : "scenes"];
        // This must stop the test, since indexing a const JSON array past its end is undefined.
        ASSERT_LT(counts[which], list.size()) << record;
        const json &j = list[counts[which]++];
        std::set<std::string> have;
        for (const auto &item : j.items()) have.insert(item.key());
        EXPECT_EQ(have, which == 2 ? scene_keys : cut_keys);
        EXPECT_EQ(row["input"], kSample);
        if (which != 2) {
            EXPECT_EQ(j["kind"], record);
        }
        for (const std::string &key : have) {
            const json &v = j[key];
            if (key == "kind") continue;
            if (v.is_null()) {
                EXPECT_EQ(row[key], "") << key;  // no report behind the event
            } else if (v.is_string()) {
                EXPECT_EQ(v.get<std::string>(), row[key]) << key;
            } else if (v.is_number_integer()) {
                // Compared as text, so "50.0" or "050" in the CSV would not pass for 50.
                EXPECT_EQ(std::to_string(v.get<int64_t>()), row[key]) << key;
            } else if (key == "confidence") {
                // Both sides are narrowed to float, so decimal texts of different length still
                // match when they name the same float.
                EXPECT_EQ(static_cast<float>(v.get<double>()), std::stof(row[key]));
            } else {
                EXPECT_DOUBLE_EQ(v.get<double>(), std::stod(row[key])) << key;
            }
        }
    }
    // The read positions must end at the list sizes; otherwise JSON entries without a CSV row
    // would go unnoticed.
    EXPECT_EQ(counts[0], input["cuts"].size());
    EXPECT_EQ(counts[1], input["flashes"].size());
    EXPECT_EQ(counts[2], input["scenes"].size());
    EXPECT_EQ(counts[0], 3u);
    EXPECT_EQ(counts[1], 1u);
}

TEST(Formats, WritesToOutputFile) {
    // The process id keeps test processes running at the same time off each other's file.
    const fs::path out = WorkPath("out" + std::to_string(getpid()) + ".json");
    const Result r = Tool("-f json -o " + Quote(out.string()) + " " + Quote(kSample));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(json::parse(ReadFile(out))[0]["cuts"].size(), 3u);
    fs::remove(out);
}

}  // namespace
