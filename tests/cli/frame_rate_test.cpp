// Frame indices and times at rates other than the grid's 25 fps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_support.h"

namespace {

using namespace cli_test;

// Away from 25 fps the grid numbers drift from the frame indices; the tool
// reports indices (and their times) by counting calls back.
TEST(FrameRates, ReportInputIndicesAtAnyRate) {
    struct Case {
        std::string name, rate;
        int frames;
        std::vector<int> cuts;
        std::vector<int64_t> expected;  // the last cut is too close to the end to be decided
        std::vector<std::string> times;
    } cases[] = {
        {"rate30.mp4", "30", 180, {40, 100, 176}, {40, 100}, {"1.333333", "3.333333"}},
        {"rate24.y4m", "24", 150, {30, 90, 146}, {30, 90}, {"1.250000", "3.750000"}},
        {"rate2997.y4m", "30000/1001", 150, {60, 120}, {60, 120}, {"2.002000", "4.004000"}},
    };
    for (const Case &c : cases) {
        const Result r = Tool("-f csv " + Quote(CutsClip(c.name, c.rate, c.frames, c.cuts)));
        ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
        const auto rows = ParseCsv(r.out);
        EXPECT_EQ(CutFrames(rows), c.expected) << c.name;
        std::vector<std::string> times;
        bool grid_differs = false;
        for (const CsvRow &row : rows)
            if (row["record"] == "cut") {
                times.push_back(row["time"]);
                grid_differs |= row["grid_frame"] != row["frame"];
            }
        EXPECT_EQ(times, c.times) << c.name;
        EXPECT_TRUE(grid_differs) << c.name << ": the clip does not tell indices from grid numbers";
        EXPECT_EQ(rows.back()["last_frame"], std::to_string(c.frames - 1)) << c.name;
    }
}

}  // namespace
