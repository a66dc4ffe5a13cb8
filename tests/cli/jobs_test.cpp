// Inputs run in parallel report exactly as when run one after another.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "cli_support.h"

namespace {

using namespace cli_test;

using nlohmann::json;

// Runs the tool over the same five inputs once without -j and once with -j 4, in each output
// format, and requires identical exit status, stdout and stderr.
TEST(Jobs, ParallelOutputEqualsSequential) {
    // The second path names a file that should not exist, so error reporting is compared too, in
    // the middle of the list.
    const std::string inputs = Quote(kSample) + " " + Quote(WorkPath("no_such_file.mp4")) + " " +
                               Quote(CutsClip("rate30.mp4", "30", 180, {40, 100, 176})) + " " +
                               Quote(CutsClip("rate24.y4m", "24", 150, {30, 90, 146})) + " " + Quote(SampleY4m());
    for (const char *format : {"table", "csv", "json"}) {
        const Result one = Tool(std::string("-f ") + format + " " + inputs);
        const Result many = Tool(std::string("-j 4 -f ") + format + " " + inputs);
        EXPECT_EQ(one.status, 1) << one.err;
        EXPECT_EQ(many.status, 1) << many.err;
        EXPECT_EQ(many.out, one.out) << format;
        EXPECT_EQ(many.err, one.err) << format;
        // Five entries for five inputs: the missing file must still be counted.
        if (std::string(format) == "json") {
            EXPECT_EQ(json::parse(many.out).size(), 5u);
        }
    }
}

}  // namespace
