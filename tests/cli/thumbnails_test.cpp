// One PNG per scene, in colour when the input has colour.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "cli_support.h"

namespace {

using namespace cli_test;

// The defaults stand for a file that is no readable PNG. A colour_type of -1 matches neither 0 nor
// 2, so a broken thumbnail fails the comparison instead of passing as gray.
struct PngInfo {
    uint32_t width = 0, height = 0;
    int colour_type = -1;
};

PngInfo ReadPngHeader(const fs::path &path) {
    const std::string bytes = ReadFile(path);
    PngInfo info;
    // The fixed start of a PNG is 8 signature bytes, a 4-byte chunk length, "IHDR" at 12, width at
    // 16, height at 20, bit depth at 24 and colour type at 25. Hence 26 bytes must be there before
    // anything is read.
    if (bytes.size() < 26 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || bytes.compare(12, 4, "IHDR") != 0)
        return info;
    const auto be32 = [&](std::size_t at) {
        // Each char goes through uint8_t first: where char is signed, a byte of 0x80 or more would
        // otherwise sign-extend and set the higher bits too.
        return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
               uint32_t(uint8_t(bytes[at + 2])) << 8 | uint8_t(bytes[at + 3]);
    };
    info.width = be32(16);
    info.height = be32(20);
    info.colour_type = uint8_t(bytes[25]);
    return info;
}

std::set<std::string> Names(const fs::path &dir) {
    std::set<std::string> names;
    for (const auto &entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

TEST(Thumbnails, OnePngPerSceneInColourWhenTheInputHasIt) {
    const fs::path dir = WorkPath("thumbs" + std::to_string(getpid()));
    fs::remove_all(dir);
    // Inputs under the names the thumbnails take theirs from.
    const fs::path inputs = WorkPath("thumb_inputs" + std::to_string(getpid()));
    fs::create_directories(inputs);
    const fs::path y4m = inputs / "sample_y4m.y4m";
    fs::copy_file(SampleY4m(), y4m, fs::copy_options::overwrite_existing);
    const fs::path raw = inputs / "sample.gray";
    fs::copy_file(SampleGray(), raw, fs::copy_options::overwrite_existing);
    struct Case {
        std::string args;
        std::vector<std::string> stems;
        int colour_type;  // PNG: 2 RGB, 0 gray
    } cases[] = {
        {Quote(kSample) + " " + Quote(y4m.string()), {"sample", "sample_y4m"}, 2},
        {"--raw 320x180 --fps 25 " + Quote(raw.string()), {"sample"}, 0},
    };
    for (const Case &c : cases) {
        const Result r = Tool("-j 2 --thumbnails " + Quote(dir.string()) + " " + c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        std::set<std::string> expected;
        // The whole set is compared, so a surplus file fails as well as a missing one: two stems
        // with four scenes make exactly eight names.
        for (const std::string &stem : c.stems)
            for (const char *n : {"0001", "0002", "0003", "0004"}) expected.insert(stem + "-scene-" + n + ".png");
        EXPECT_EQ(Names(dir), expected) << c.args;
        for (const std::string &name : expected) {
            const PngInfo info = ReadPngHeader(dir / name);
            EXPECT_EQ(info.width, 320u) << name;
            EXPECT_EQ(info.height, 180u) << name;
            EXPECT_EQ(info.colour_type, c.colour_type) << name;
        }
        // Both cases write into the same directory. The sample_y4m files left from the first would
        // turn up as unexpected names in the second.
        fs::remove_all(dir);
    }
    fs::remove_all(inputs);
}

}  // namespace
