// Ways of reading a 4:2:0 Y4M file (bare "FRAME" headers, as ffmpeg writes
// them), to compare what the tool's reader could do (built with the
// benchmarks as build/release/bench/read_patterns):
//
//   read_patterns copy FILE   median time of one luma plane by offset
//                             into one buffer, and in 64 KiB pieces into
//                             one piece
//   read_patterns WAY FILE    reads every luma plane by offset:
//     gaps      the chroma planes skipped
//     willneed  skipped, the next 64 MB asked for (POSIX_FADV_WILLNEED)
//     through   the chroma planes read too, 64 KiB at a time
//
// Time the second form with /usr/bin/time after dropping the page cache
// (sync; echo 3 > /proc/sys/vm/drop_caches) for the cold state.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int64_t NowNs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

constexpr std::size_t kPiece = 64 << 10;

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s copy|gaps|willneed|through FILE\n", argv[0]);
        return 2;
    }
    const std::string way = argv[1];
    const int fd = open(argv[2], O_RDONLY);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        std::perror(argv[2]);
        return 1;
    }
    char head[4096] = {};
    const ssize_t got = pread(fd, head, sizeof head - 1, 0);
    const char *newline = got > 0 ? std::strchr(head, '\n') : nullptr;
    const char *w = std::strstr(head, " W"), *h = std::strstr(head, " H");
    if (!newline || !w || !h) {
        std::fprintf(stderr, "%s: not a Y4M file\n", argv[2]);
        return 1;
    }
    const std::size_t width = std::strtoul(w + 2, nullptr, 10), height = std::strtoul(h + 2, nullptr, 10);
    const std::size_t luma = width * height;
    const std::size_t chroma = 2 * ((width + 1) / 2) * ((height + 1) / 2);
    const std::size_t step = 6 + luma + chroma;  // "FRAME\n" and the planes
    const auto first = static_cast<int64_t>(newline - head + 1);
    const int64_t size = st.st_size;
    std::vector<uint8_t> buffer(luma, 1);
    static uint8_t piece[kPiece];
    volatile uint64_t sink = 0;

    if (way == "copy") {
        // Frames read before, so that both copies come from the cache.
        std::vector<int64_t> whole, pieces;
        for (int k = 1; k < 60; ++k) {
            const int64_t a = first + k * static_cast<int64_t>(step) + 6;
            const int64_t b = first + (k + 60) * static_cast<int64_t>(step) + 6;
            if (b + static_cast<int64_t>(luma) > size) break;
            if (pread(fd, buffer.data(), luma, a) < 0 || pread(fd, buffer.data(), luma, b) < 0) return 1;
            int64_t t = NowNs();
            if (pread(fd, buffer.data(), luma, a) < 0) return 1;
            whole.push_back(NowNs() - t);
            t = NowNs();
            for (std::size_t at = 0; at < luma; at += kPiece)
                if (pread(fd, piece, std::min(kPiece, luma - at), b + static_cast<int64_t>(at)) < 0) return 1;
            pieces.push_back(NowNs() - t);
        }
        if (whole.empty()) return 1;
        std::sort(whole.begin(), whole.end());
        std::sort(pieces.begin(), pieces.end());
        const double a = whole[whole.size() / 2] / 1e3, b = pieces[pieces.size() / 2] / 1e3;
        std::printf("%zux%zu: one buffer %.0f us, pieces %.0f us, one buffer / pieces %.2f\n", width, height, a, b,
                    a / b);
        return 0;
    }
    const bool willneed = way == "willneed", through = way == "through";
    if (!willneed && !through && way != "gaps") {
        std::fprintf(stderr, "unknown way %s\n", way.c_str());
        return 2;
    }
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    int64_t asked = 0;
    for (int64_t at = first; at + static_cast<int64_t>(step) <= size; at += static_cast<int64_t>(step)) {
        if (willneed)
            for (; asked < std::min(size, at + (int64_t{64} << 20)); asked += int64_t{8} << 20)
                posix_fadvise(fd, asked, int64_t{8} << 20, POSIX_FADV_WILLNEED);
        if (pread(fd, buffer.data(), luma, at + 6) != static_cast<ssize_t>(luma)) return 1;
        for (std::size_t i = 0; i < luma; i += 4096) sink = sink + buffer[i];
        if (through)
            for (std::size_t done = 0; done < chroma; done += kPiece)
                if (pread(fd, piece, std::min(kPiece, chroma - done), at + 6 + static_cast<int64_t>(luma + done)) < 0)
                    return 1;
    }
    return 0;
}
