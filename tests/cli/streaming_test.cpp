// Reports reach the output as soon as they are decided, not when the input
// ends.
#include <gtest/gtest.h>

#include <string>

#include "cli_support.h"

namespace {

using namespace cli_test;

// The first cut must reach a pipe while the input is still open: the test
// holds back the rest of the stream until it has read that cut from the
// tool's output.
TEST(Streaming, CutsAreWrittenAsSoonAsDecided) {
    const std::string text = ReadFile(SampleY4m());
    // The analysis decides a cut about 70 frames after it, once no dissolve
    // of up to 61 frames can take it in (the cut at 75 by frame 143): frames
    // 0-149 of 300.
    const std::size_t first_part = text.find('\n') + 1 + 150 * (6 + 320 * 180 * 3 / 2);
    const LiveResult r = FeedLive({"-f", "csv", "-"}, text, first_part, ",cut,1,75,");
    EXPECT_TRUE(r.early) << "the first cut came out only after the input ended";
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(CutFrames(ParseCsv(r.out)), SampleTruth().cuts);
}

}  // namespace
