// Mapped input files, and what happens when one shrinks under its mapping.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "input/mapped_file.h"

namespace scdetect {
namespace {

namespace fs = std::filesystem;

const std::size_t kPage = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));

// A file of `size` bytes, byte i = i % 251 + 1 (never 0), open for reading.
struct TempFile {
    fs::path path;
    int fd = -1;
    TempFile(const std::string &name, std::size_t size)
        : path(fs::path(WORK_DIR) / (name + std::to_string(getpid()))) {
        std::vector<uint8_t> bytes(size);
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i % 251 + 1);
        const int out = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_EQ(write(out, bytes.data(), size), static_cast<ssize_t>(size));
        close(out);
        fd = open(path.c_str(), O_RDONLY);
    }
    ~TempFile() {
        close(fd);
        fs::remove(path);
    }
};

TEST(MappedFile, MapsRegularFilesOnly) {
    TempFile file("mapped", 3 * kPage + 17);
    const auto mapped = MappedFile::Map(file.fd);
    ASSERT_TRUE(mapped);
    ASSERT_EQ(mapped->size(), 3 * kPage + 17);
    for (std::size_t i = 0; i < mapped->size(); ++i) ASSERT_EQ(mapped->data()[i], i % 251 + 1) << i;
    std::string error;
    EXPECT_TRUE(mapped->Intact(mapped->size(), &error));

    TempFile empty("mapped_empty", 0);
    EXPECT_FALSE(MappedFile::Map(empty.fd));
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    EXPECT_FALSE(MappedFile::Map(pipe_fds[0]));
    close(pipe_fds[0]);
    close(pipe_fds[1]);
}

// Reading past the new end of a shrunk file reads zeros instead of raising
// SIGBUS, and only the mapping of that file stops being intact.
TEST(MappedFile, ShrinkingFileReadsZerosAndIsNoLongerIntact) {
    TempFile shrinking("shrinking", 8 * kPage);
    TempFile other("other", 8 * kPage);
    const auto mapped = MappedFile::Map(shrinking.fd);
    const auto unaffected = MappedFile::Map(other.fd);
    ASSERT_TRUE(mapped);
    ASSERT_TRUE(unaffected);
    const volatile uint8_t *data = mapped->data();
    EXPECT_EQ(data[5 * kPage], 5 * kPage % 251 + 1);  // mapped in before the shrink

    ASSERT_EQ(truncate(shrinking.path.c_str(), 2 * kPage + 10), 0);
    // Nothing faulted yet: the size tells.
    std::string error;
    EXPECT_TRUE(mapped->Intact(2 * kPage + 10, &error));
    EXPECT_FALSE(mapped->Intact(2 * kPage + 11, &error));
    EXPECT_EQ(error, "file shrank while being read");
    EXPECT_EQ(data[2 * kPage + 10], 0);  // past the end in the last page: no fault
    EXPECT_TRUE(mapped->Intact(2 * kPage + 10, &error));

    EXPECT_EQ(data[5 * kPage], 0);
    error.clear();
    EXPECT_FALSE(mapped->Intact(0, &error));
    EXPECT_EQ(error, "file shrank while being read");
    EXPECT_EQ(data[7 * kPage + 1], 0);
    EXPECT_EQ(data[3 * kPage], 0);  // past the end, before the first fault
    EXPECT_EQ(data[kPage + 3], (kPage + 3) % 251 + 1);  // still in the file
    EXPECT_EQ(data[2 * kPage + 9], (2 * kPage + 9) % 251 + 1);
    EXPECT_TRUE(unaffected->Intact(unaffected->size(), &error));
    EXPECT_EQ(unaffected->data()[7 * kPage], 7 * kPage % 251 + 1);

    // A fault while the file has its mapped size, as an I/O error on a page
    // gives, is a read error; growing the file back stands in for one here.
    ASSERT_EQ(truncate(shrinking.path.c_str(), 8 * kPage), 0);
    EXPECT_FALSE(mapped->Intact(0, &error));
    EXPECT_EQ(error, "read error");
}

// The handler takes only faults in its own mappings; any other SIGBUS still
// ends the process.
void TouchForeignMappingOfShrunkFile(const TempFile &ours, const TempFile &foreign) {
    const auto mapped = MappedFile::Map(ours.fd);  // installs the handler
    void *raw = mmap(nullptr, 4 * kPage, PROT_READ, MAP_PRIVATE, foreign.fd, 0);
    if (!mapped || raw == MAP_FAILED) _exit(0);
    if (truncate(foreign.path.c_str(), 0) != 0) _exit(0);
    std::fprintf(stderr, "read %d\n", static_cast<const volatile uint8_t *>(raw)[2 * kPage]);
    _exit(0);
}

TEST(MappedFileDeathTest, OtherBusErrorsStillEndTheProcess) {
    TempFile ours("ours", 4 * kPage);
    TempFile foreign("foreign", 4 * kPage);
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer's own handler, which ours hands the fault to, reports it.
    EXPECT_DEATH(TouchForeignMappingOfShrunkFile(ours, foreign), "BUS");
#else
    EXPECT_EXIT(TouchForeignMappingOfShrunkFile(ours, foreign), testing::KilledBySignal(SIGBUS), "");
#endif
}

}  // namespace
}  // namespace scdetect
