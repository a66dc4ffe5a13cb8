// The progress line's text.
#include "run/progress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "run/ordered_output.h"

namespace scdetect {
namespace {

// Checks the text of the progress line for given input states, then how that line shares a
// terminal with report text. The table cases call ProgressLine directly; the last test runs an
// OrderedOutput on two in-memory streams and compares their bytes.
struct ProgressCase {
    const char *name;
    std::vector<InputProgress> inputs;
    double seconds;
    const char *line;
};

TEST(ProgressLine, Cases) {
    // Each input is its name, frames read, length and whether it finished; the length is -1 when
    // unknown and -2 before opening. 100 of 400 frames in 2 s make 50 fps, so the other 300 need 6
    // s. In a batch "all" averages the inputs' shares: (1 + 0.5 + 0) / 3 is 50%, with no time left
    // while a length is missing.
    const ProgressCase cases[] = {
        {"one input, length known", {{"a.mp4", 100, 400, false}}, 2, "scdetect: a.mp4: 100 frames, 50 fps, 25%, 0:06 left"},
        {"one input, length unknown", {{"standard input", 100, -1, false}}, 4, "scdetect: standard input: 100 frames, 25 fps"},
        {"not started yet", {{"a.mp4", 0, -2, false}}, 1, "scdetect: 0 frames, 0 fps"},
        {"batch: first finished, second half read, third not opened",
         {{"a.mp4", 100, 100, true}, {"b.mp4", 50, 100, false}, {"c.mp4", 0, -2, false}},
         1,
         "scdetect: 2/3 b.mp4: 50 frames, 150 fps, 50%; all 50%"},
        {"batch: every length known",
         {{"a.mp4", 100, 100, true}, {"b.mp4", 50, 100, false}},
         1,
         "scdetect: 2/2 b.mp4: 50 frames, 150 fps, 50%; all 75%, 0:00 left"},
        {"batch: a failed input counts whole", {{"a.mp4", 0, 0, true}, {"b", 10, -1, false}}, 1,
         "scdetect: 2/2 b: 10 frames, 10 fps; all 50%"},
        {"batch: all finished", {{"a", 5, 5, true}, {"b", 5, 5, true}}, 1, "scdetect: 10 frames, 10 fps; all 100%, 0:00 left"},
        {"read past the announced length", {{"a", 120, 100, false}}, 1, "scdetect: a: 120 frames, 120 fps"},
        {"control bytes in the name", {{"a\x1b[2Jb\n", 1, -1, false}}, 1, "scdetect: a?[2Jb?: 1 frames, 1 fps"},
        {"long name keeps its end",
         {{"/very/long/directory/name/that/goes/on/and/on/clip.mp4", 1, -1, false}},
         1,
         "scdetect: ...ory/name/that/goes/on/and/on/clip.mp4: 1 frames, 1 fps"},
    };
    for (const ProgressCase &c : cases) EXPECT_EQ(ProgressLine(c.inputs, c.seconds), c.line) << c.name;
}

// Report text clears the progress line and the line comes back right after
// it, so that it is not missing until the next tick; cleared, it stays away.
TEST(ProgressLine, DrawnAgainAfterReportText) {
    char *out_text = nullptr, *err_text = nullptr;
    std::size_t out_size = 0, err_size = 0;
    std::FILE *out = open_memstream(&out_text, &out_size);
    std::FILE *err = open_memstream(&err_text, &err_size);
    ASSERT_TRUE(out && err);
    {
        // The inner scope destroys the output before its streams are closed.
        OrderedOutput output(out, err, 1);
        output.Progress("scdetect: a: 1 frames");
        output.Write(0, false, "cut 1\n");
        output.Write(0, true, "scdetect: a: trouble\n");
        output.Progress("");
        output.Write(0, false, "cut 2\n");
    }
    // open_memstream settles the buffer and size on flush or close, so close before reading them;
    // the buffers stay ours to free.
    std::fclose(out);
    std::fclose(err);
    const std::string line = "scdetect: a: 1 frames", clear = "\r\033[K";
    EXPECT_EQ(std::string(out_text, out_size), "cut 1\ncut 2\n");
    // In order: the first draw, the redraw after "cut 1", the message between clear and redraw,
    // the final clear. "cut 2" adds nothing.
    EXPECT_EQ(std::string(err_text, err_size),
              clear + line + clear + line + clear + "scdetect: a: trouble\n" + line + clear);
    std::free(out_text);
    std::free(err_text);
}

}  // namespace
}  // namespace scdetect
