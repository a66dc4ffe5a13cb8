// Dissolves between shots that move, against pans fast enough to look
// like them on a coarse grid: made with ffmpeg, read by the tool.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_support.h"

namespace {

using namespace cli_test;

std::vector<std::string> Records(const std::string &clip) {
    const Result r = Tool("-f csv " + Quote(clip));
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> records;
    for (const CsvRow &row : ParseCsv(r.out))
        if (row["record"] != "scene") records.push_back(row["record"] + " " + row["first_frame"] + "-" + row["last_frame"]);
    return records;
}

// A wide test card panned 16 pixels a frame: its middle frames pass for
// blends of the frames either side, moved on, until they are seen to be
// those frames moved.
TEST(MotionBlends, FastPanIsNoDissolve) {
    const std::string pan =
        "testsrc2=size=1682x180:rate=25,trim=start_frame=79:end_frame=80,hflip,vflip,setpts=PTS-STARTPTS,"
        "loop=loop=85:size=1,setpts=N/FRAME_RATE/TB,crop=320:180:x='n*16':y=0,trim=end_frame=85,format=yuv420p";
    for (const std::string &noise : {std::string(), std::string(",noise=alls=3:allf=t:all_seed=1")}) {
        const std::string clip = Clip(noise.empty() ? "fast_pan.y4m" : "fast_pan_noise.y4m",
                                      "-f lavfi -i \"" + pan + noise + "\"");
        EXPECT_EQ(Records(clip), std::vector<std::string>{}) << noise;
    }
}

}  // namespace
