// Reports reach the output as soon as they are decided, not when the input
// ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "cli_support.h"

namespace {

using namespace cli_test;

bool WriteAll(int fd, const char *data, std::size_t size) {
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The first cut must reach a pipe while the input is still open: the test
// holds back the rest of the stream until it has read that cut from the
// tool's output.
TEST(Streaming, CutsAreWrittenAsSoonAsDecided) {
    // A tool that dies early must fail the test, not end it.
    std::signal(SIGPIPE, SIG_IGN);
    const std::string text = ReadFile(SampleY4m());
    // The analysis decides a cut about 40 frames after it (the cut at 75 by
    // frame 113): frames 0-119.
    const std::size_t first_part = text.find('\n') + 1 + 120 * (6 + 320 * 180 * 3 / 2);
    int to_tool[2], from_tool[2];
    ASSERT_EQ(pipe2(to_tool, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(from_tool, O_CLOEXEC), 0);
    const fs::path err = WorkPath("stream" + std::to_string(getpid()) + ".err");
    const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(err_fd, 0);
    const pid_t tool = SpawnTool({"-f", "csv", "-"}, to_tool[0], from_tool[1], err_fd);
    for (int fd : {to_tool[0], from_tool[1], err_fd}) close(fd);
    ASSERT_GT(tool, 0);

    EXPECT_TRUE(WriteAll(to_tool[1], text.data(), first_part));
    std::string out;
    char buffer[4096];
    // (The limit only keeps a tool that holds the cut back from hanging the
    // suite.)
    while (out.find(",cut,1,75,") == std::string::npos && WaitUntilReadable(from_tool[0])) {
        const ssize_t n = read(from_tool[0], buffer, sizeof buffer);
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_NE(out.find(",cut,1,75,"), std::string::npos) << "the first cut came out only after the input ended";
    EXPECT_TRUE(WriteAll(to_tool[1], text.data() + first_part, text.size() - first_part));
    close(to_tool[1]);
    for (ssize_t n; (n = read(from_tool[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
    close(from_tool[0]);
    EXPECT_EQ(WaitForExit(tool), 0) << ReadFile(err);
    EXPECT_EQ(CutFrames(ParseCsv(out)), SampleTruth().cuts);
    fs::remove(err);
}

}  // namespace
