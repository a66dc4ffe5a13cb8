// --images: N images per scene from a second reading of the input, in the
// format and size asked for, turned and stretched as the input is shown.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "cli_support.h"

namespace {

using namespace cli_test;

fs::path FreshDir(const std::string &name) {
    const fs::path dir = WorkPath(name + "_" + std::to_string(getpid()));
    fs::remove_all(dir);
    return dir;
}

std::set<std::string> Names(const fs::path &dir) {
    std::set<std::string> names;
    for (const auto &entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

// "codec,width,height" of an image as ffprobe reads it.
std::string Probe(const fs::path &file) {
    const Result r = Shell("ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 " +
                           Quote(file.string()));
    std::string out = r.out;
    while (!out.empty() && (out.back() == '\n' || out.back() == ',')) out.pop_back();
    return out;
}

// A picture as 32x18 gray samples: frame `index` of a video, or an image.
std::string Thumb(const std::string &file, int64_t index = -1) {
    const std::string select = index < 0 ? "" : "select=eq(n\\," + std::to_string(index) + "),";
    const Result r = Shell("ffmpeg -nostdin -v error -i " + Quote(file) + " -vf '" + select +
                           "scale=32:18,format=gray' -frames:v 1 -f rawvideo -");
    EXPECT_EQ(r.out.size(), 576u) << file << " " << index << ": " << r.err;
    return r.out;
}

int64_t Difference(const std::string &a, const std::string &b) {
    int64_t sum = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        sum += std::abs(static_cast<int>(static_cast<unsigned char>(a[i])) - static_cast<unsigned char>(b[i]));
    return sum;
}

// Scenes 0-49, 50-119 and 120-199: three images each show the first,
// middle and last frame, each nearer to its own frame than to the frames
// it could be confused with.
TEST(Images, FirstMiddleAndLastFrameOfEachScene) {
    const std::string clip = CutsClip("lists25.mp4", "25", 200, {50, 120});
    const fs::path dir = FreshDir("images_frames");
    const Result r = Tool("-q --images " + Quote(dir.string()) + " --image-format png " + Quote(clip));
    ASSERT_EQ(r.status, 0) << r.err;
    std::set<std::string> expected;
    for (const char *scene : {"0001", "0002", "0003"})
        for (const char *n : {"01", "02", "03"}) expected.insert(std::string("lists25-") + scene + "-" + n + ".png");
    EXPECT_EQ(Names(dir), expected);
    const struct {
        std::string image;
        int64_t frame;
        std::vector<int64_t> not_frames;
    } cases[] = {
        {"lists25-0001-01.png", 0, {25}},       {"lists25-0001-02.png", 25, {0, 49}},
        {"lists25-0001-03.png", 49, {50, 25}},  {"lists25-0002-01.png", 50, {49}},
        {"lists25-0002-03.png", 119, {120}},    {"lists25-0003-01.png", 120, {119, 160}},
        {"lists25-0003-02.png", 160, {120, 199}}, {"lists25-0003-03.png", 199, {160}},
    };
    for (const auto &c : cases) {
        const std::string image = Thumb((dir / c.image).string());
        const int64_t at = Difference(image, Thumb(clip, c.frame));
        for (const int64_t other : c.not_frames)
            EXPECT_LT(at, Difference(image, Thumb(clip, other))) << c.image << " is not frame " << c.frame;
    }
    fs::remove_all(dir);
}

// Images are renamed into place in batches, after one sync for each: a run
// of several batches, the last one short, leaves every image complete in
// place and no temporary file behind.
TEST(Images, EveryImageOfManyBatchesIsInPlace) {
    const std::string clip = CutsClip("lists25.mp4", "25", 200, {50, 120});
    const fs::path dir = FreshDir("images_batches");
    fs::create_directories(dir);
    std::ofstream(dir / "lists25-0002-05.jpg") << "an older image";  // replaced like any other
    const Result r = Tool("-q --images " + Quote(dir.string()) + " --image-format jpeg --num-images 13 " + Quote(clip));
    ASSERT_EQ(r.status, 0) << r.err;
    std::set<std::string> expected;
    for (int scene = 1; scene <= 3; ++scene)
        for (int n = 1; n <= 13; ++n) {
            char name[64];
            std::snprintf(name, sizeof name, "lists25-%04d-%02d.jpg", scene, n);
            expected.insert(name);
        }
    EXPECT_EQ(Names(dir), expected);  // 39 images, no ".scdetect-" temporaries
    for (const std::string &name : expected) EXPECT_EQ(Probe(dir / name), "mjpeg,160,90") << name;
    fs::remove_all(dir);
}

TEST(Images, FormatsSizesRotationAndAspect) {
    const std::string rotated = Clip("images_rot90.mp4", "-i " + Quote(kSample) + " -c copy -metadata:s:v rotate=90");
    const std::string stretched =
        Clip("images_sar2.mp4", "-i " + Quote(kSample) + " -vf setsar=2 -c:v mpeg4 -q:v 3");
    const struct {
        std::string args, input, probe;
    } cases[] = {
        {"", kSample, "mjpeg,320,180"},
        {"--image-format png", kSample, "png,320,180"},
        {"--image-format webp --image-width 160", kSample, "webp,160,90"},
        {"--image-format png --image-height 90", kSample, "png,160,90"},
        {"--image-width 100 --image-height 50", kSample, "mjpeg,100,50"},
        {"--image-format png", rotated, "png,180,320"},
        {"--image-format png --image-width 90", rotated, "png,90,160"},
        {"--image-format png", stretched, "png,640,180"},
    };
    for (const auto &c : cases) {
        const fs::path dir = FreshDir("images_formats");
        const Result r = Tool("-q --num-images 1 --images " + Quote(dir.string()) + " " + c.args + " " + Quote(c.input));
        ASSERT_EQ(r.status, 0) << c.args << ": " << r.err;
        const auto names = Names(dir);
        ASSERT_EQ(names.size(), 4u) << c.args;
        for (const std::string &name : names) EXPECT_EQ(Probe(dir / name), c.probe) << c.args << " " << name;
        fs::remove_all(dir);
    }
    // Turned the way ffmpeg turns it for display, not the other way.
    const fs::path dir = FreshDir("images_turned");
    ASSERT_EQ(Tool("-q --num-images 1 --image-format png --images " + Quote(dir.string()) + " " + Quote(rotated)).status, 0);
    const Result shown = Shell("ffmpeg -nostdin -v error -i " + Quote(rotated) +
                               " -vf 'scale=32:18,format=gray' -frames:v 1 -f rawvideo -");
    const Result unturned = Shell("ffmpeg -nostdin -v error -noautorotate -i " + Quote(rotated) +
                                  " -vf 'scale=32:18,format=gray' -frames:v 1 -f rawvideo -");
    const std::string image = Thumb((dir / "images_rot90-0001-01.png").string());
    EXPECT_LT(Difference(image, shown.out), Difference(image, unturned.out));
    fs::remove_all(dir);
}

// An image's colours against the frame it shows, both decoded to RGB by
// ffmpeg at the image's size: the mean difference of each channel. Wrong
// range (limited taken for full), swapped or misplaced chroma, a turn the
// wrong way or a shifted row each move these by far more than rounding and
// JPEG's losses.
std::vector<double> ChannelDifferences(const fs::path &image, const std::string &video, const std::string &size) {
    const std::string rgb = " -frames:v 1 -f rawvideo -pix_fmt rgb24 -";
    const Result a = Shell("ffmpeg -nostdin -v error -i " + Quote(image.string()) + rgb);
    const Result b = Shell("ffmpeg -nostdin -v error -i " + Quote(video) + " -vf scale=" + size + rgb);
    EXPECT_EQ(a.out.size(), b.out.size()) << image << ": " << a.err << b.err;
    std::vector<double> sums(3, 0.0);
    for (std::size_t i = 0; i < a.out.size() && i < b.out.size(); ++i)
        sums[i % 3] += std::abs(static_cast<int>(static_cast<unsigned char>(a.out[i])) -
                                static_cast<unsigned char>(b.out[i]));
    for (double &s : sums) s /= static_cast<double>(std::max<std::size_t>(a.out.size() / 3, 1));
    return sums;
}

// Every path from a decoded frame to a file: straight from the frame's own
// planes (4:2:0 from the decoder and from Y4M, 4:2:2, 4:4:4, full-range
// JPEG planes), scaled, and through RGB when the picture is turned.
TEST(Images, ColoursAreTheFramesColours) {
    const std::string source = "-f lavfi -i testsrc2=size=320x180:rate=25 -frames:v 5";
    const std::string h264 = Clip("images_colour.mp4", source + " -pix_fmt yuv420p -c:v libx264 -crf 12");
    const std::string y420 = Clip("images_colour420.y4m", source + " -pix_fmt yuv420p");
    const std::string y422 = Clip("images_colour422.y4m", source + " -pix_fmt yuv422p");
    const std::string y444 = Clip("images_colour444.y4m", source + " -pix_fmt yuv444p");
    const std::string full = Clip("images_colourj.mp4", source + " -pix_fmt yuvj420p -c:v mjpeg -q:v 2");
    const std::string turned = Clip("images_colour_rot.mp4", "-i " + Quote(h264) + " -c copy -metadata:s:v rotate=90");
    const struct {
        std::string input, args, size;
        // Mean difference of a channel, in levels of 255: limited range read
        // as full gives 14 to 15 on these pictures, swapped chroma over 20.
        double limit;
    } cases[] = {
        {h264, "--image-format png", "320:180", 2.0},  {h264, "--image-format jpeg", "320:180", 5.0},
        {y420, "--image-format png", "320:180", 2.0},  {y420, "--image-format jpeg", "320:180", 5.0},
        {y422, "--image-format png", "320:180", 2.0},  {y422, "--image-format jpeg", "320:180", 5.0},
        {y444, "--image-format png", "320:180", 2.0},  {y444, "--image-format jpeg", "320:180", 5.0},
        {full, "--image-format png", "320:180", 2.0},  {full, "--image-format jpeg", "320:180", 5.0},
        {h264, "--image-format png --image-width 160", "160:90", 8.0},
        {h264, "--image-format jpeg --image-width 640", "640:360", 8.0},
        {turned, "--image-format png", "180:320", 2.0}, {turned, "--image-format jpeg", "180:320", 5.0},
    };
    for (const auto &c : cases) {
        const fs::path dir = FreshDir("images_colour");
        const Result r = Tool("-q --num-images 1 --images " + Quote(dir.string()) + " " + c.args + " " + Quote(c.input));
        ASSERT_EQ(r.status, 0) << c.args << ": " << r.err;
        const auto names = Names(dir);
        ASSERT_EQ(names.size(), 1u) << c.input << " " << c.args;
        const std::vector<double> diff = ChannelDifferences(dir / *names.begin(), c.input, c.size);
        for (int k = 0; k < 3; ++k)
            EXPECT_LT(diff[k], c.limit) << c.input << " " << c.args << ": channel " << "RGB"[k];
        std::printf("%s %s: R %.2f G %.2f B %.2f\n", fs::path(c.input).filename().c_str(), c.args.c_str(), diff[0],
                    diff[1], diff[2]);
        fs::remove_all(dir);
    }
}

TEST(Images, NamesFromTheTemplateAndInputsOfTheSameName) {
    const fs::path dir = FreshDir("images_names");
    const fs::path other = FreshDir("images_other");
    fs::create_directories(other);
    fs::copy_file(kSample, other / "sample.mp4");
    const Result r = Tool("-q --num-images 2 --image-format png --image-name 'shot$SCENE.$N-$INPUT' --images " +
                          Quote(dir.string()) + " " + Quote(kSample) + " " + Quote((other / "sample.mp4").string()));
    ASSERT_EQ(r.status, 0) << r.err;
    std::set<std::string> expected;
    for (const char *input : {"sample", "sample-2"})
        for (const char *scene : {"0001", "0002", "0003", "0004"})
            for (const char *n : {"01", "02"})
                expected.insert(std::string("shot") + scene + "." + n + "-" + input + ".png");
    EXPECT_EQ(Names(dir), expected);
    fs::remove_all(dir);
    fs::remove_all(other);

    const struct {
        std::string args, message;
    } refused[] = {
        {"--images d --image-name '../$SCENE-$N' x.mp4", "scdetect: --image-name: the image name may not hold '/'"},
        {"--images d --image-name '$INPUT-$SCENE' x.mp4", "scdetect: --image-name: the image name needs $SCENE and $N"},
        {"--images d --image-format gif x.mp4", "scdetect: --image-format: unknown image format 'gif'"},
        {"--images d -", "scdetect: --images needs files"},
        {"--images d --num-images 0 x.mp4", "scdetect: --num-images: Value 0 not in range 1 to 100"},
        {"--images d --thumbnails t x.mp4", "scdetect: --thumbnails is --images DIR"},
    };
    for (const auto &c : refused) ExpectUsageError(c.args, c.message);
}

// An 8192x8192 4:4:4 stream is 201 MB a frame: images of it must not keep
// frames around (one reading decides the scenes, the next takes the images).
TEST(Images, LargeFramesStayWithinTheMemoryBound) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's own memory would be measured";
#endif
    const fs::path input = WorkPath("images_huge_" + std::to_string(getpid()) + ".y4m");
    {
        std::ofstream out(input, std::ios::binary);
        out << "YUV4MPEG2 W8192 H8192 F25:1 C444\n";
        const std::string plane(std::size_t{8192} * 8192, '\x80');
        for (int frame = 0; frame < 3; ++frame) {
            out << "FRAME\n";
            for (int p = 0; p < 3; ++p) out.write(plane.data(), static_cast<std::streamsize>(plane.size()));
        }
        ASSERT_TRUE(out.good());
    }
    const fs::path dir = FreshDir("images_huge");
    for (const std::string size : {"--image-width 512", ""}) {
        std::vector<std::string> args = {"-q", "--images", dir.string(), "--image-format", "jpeg"};
        if (!size.empty()) {
            args.push_back("--image-width");
            args.push_back("512");
        }
        args.push_back(input.string());
        const int null = open("/dev/null", O_RDWR);
        const pid_t pid = SpawnTool(args, null, null, null);
        int status = 0;
        struct rusage usage {};
        ASSERT_EQ(wait4(pid, &status, 0, &usage), pid);
        close(null);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << size;
        EXPECT_EQ(Names(dir).size(), 3u);
        // ru_maxrss is in kilobytes. The input mapping counts once its pages
        // are read (603 MB for these three frames); a few frames' worth of
        // pictures come on top, whatever the number of scenes or images.
        EXPECT_LT(usage.ru_maxrss, 1400 * 1024) << size << ": peak " << usage.ru_maxrss / 1024 << " MB";
        std::printf("peak RSS with images %s: %ld MB\n", size.empty() ? "at full size" : "512 wide",
                    usage.ru_maxrss / 1024);
        fs::remove_all(dir);
    }
    fs::remove(input);
}

}  // namespace
