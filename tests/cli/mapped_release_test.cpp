// What a mapped input drops of its page-table entries as the reader goes
// through it, seen in /proc/self/pagemap (whether each page is mapped).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "input/mapped_file.h"

namespace scdetect {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMiB = std::size_t{1} << 20;
const std::size_t kPage = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));

// Whether the page at `address` is mapped in this process; -1 when that
// cannot be told.
int Mapped(const uint8_t *address) {
    const int fd = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    uint64_t entry = 0;
    const off_t at = static_cast<off_t>(reinterpret_cast<uintptr_t>(address) / kPage * sizeof entry);
    const bool read = pread(fd, &entry, sizeof entry, at) == sizeof entry;
    close(fd);
    return read ? static_cast<int>(entry >> 63) : -1;
}

// The pages before the 2 MiB block of the address space that the reader
// is in are dropped, in steps of megabytes; the rest of that block, read
// or about to be, keeps its entries (the kernel maps a block of a large
// folio with one entry, which a partial drop would take away for all of
// it); a reader that has gone less than a step drops nothing.
TEST(MappedFileRelease, DropsWholeBlocksBehindTheReader) {
    const std::size_t size = 24 * kMiB;
    const fs::path path = fs::path(WORK_DIR) / ("release" + std::to_string(getpid()));
    {
        const std::vector<uint8_t> bytes(size, 7);
        const int out = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(out, 0);
        ASSERT_EQ(write(out, bytes.data(), size), static_cast<ssize_t>(size));
        close(out);
    }
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    fs::remove(path);
    ASSERT_GE(fd, 0);
    const auto mapped = MappedFile::Map(fd);
    close(fd);
    ASSERT_TRUE(mapped);
    const uint8_t *data = mapped->data();
    if (Mapped(data) < 0) GTEST_SKIP() << "/proc/self/pagemap cannot be read";
    const std::size_t touched = 20 * kMiB;
    unsigned sum = 0;
    for (std::size_t i = 0; i < touched; i += kPage) sum += data[i];
    EXPECT_EQ(sum, 7u * (touched / kPage));
    const auto first_unmapped = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; i += kPage)
            if (Mapped(data + i) != 1) return i;
        return to;
    };
    ASSERT_EQ(first_unmapped(0, touched), touched);

    // Less than a step (8 MiB) gone: nothing dropped.
    mapped->Release(data + 4 * kMiB + 3 * kPage);
    EXPECT_EQ(first_unmapped(0, touched), touched);

    // Past it, in the middle of a block.
    const uint8_t *until = data + 10 * kMiB + 5 * kPage;
    mapped->Release(until);
    const auto block = reinterpret_cast<const uint8_t *>(reinterpret_cast<uintptr_t>(until) & ~(2 * kMiB - 1));
    ASSERT_GT(block, data);
    const std::size_t dropped = static_cast<std::size_t>(block - data);
    for (std::size_t i = 0; i < dropped; i += kPage) ASSERT_EQ(Mapped(data + i), 0) << i;
    EXPECT_EQ(first_unmapped(dropped, touched), touched);
}

}  // namespace
}  // namespace scdetect
