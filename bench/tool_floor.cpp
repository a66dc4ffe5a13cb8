// What the tool's work on a 4:2:0 Y4M file is made of, each part alone, as
// CPU time (user and system) and minor page faults of this process, so that
// the tool's own time can be set against what it cannot avoid (built with
// the benchmarks as build/release/bench/tool_floor):
//
//   tool_floor FILE [TURNS [COMMAND...]]
//
// Each way maps the file afresh (read-only, advised sequential, as the
// tool's reader does), goes through every luma plane and unmaps it, so that
// every way pays the kernel's mapping of the pages it touches:
//   touch    one read per page of each luma plane: the mapping alone
//   detect   ScdDetect on each luma plane where it lies
//   analyze  the scene analysis' Push (the detector included), default options
//   pread    each luma plane copied by offset into one buffer, nothing else
// Each COMMAND (a shell command line, run with sh -c, its output thrown
// away) joins the turns, measured the same way from wait4's account of it
// and its children: the tool itself, say, and what it competes with:
//
//   taskset -c 10 build/release/bench/tool_floor F 9 "build/release/cli/scdetect --quiet F"
//     "ffmpeg -v error -threads 1 -i F -vf scdet -f null -" "cat F"
//
// (one line).
//
// The ways take turns (TURNS rounds, default 7); medians are printed, with
// each row's CPU time against the first command's. A way reuses the heap
// that the ways before it have faulted in, which a fresh process (a
// command) has to fault in: at 4K some 2,000 faults of the detector's own
// copy of a frame and the analysis' buffers.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "scd.h"
#include "scene_analysis.h"

namespace {

struct Usage {
    double cpu_s;
    long faults;
};

Usage Now() {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    const auto seconds = [](const timeval &t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
    return {seconds(u.ru_utime) + seconds(u.ru_stime), u.ru_minflt};
}

struct Clip {
    int fd = -1;
    std::size_t size = 0;
    int32_t width = 0, height = 0;
    std::vector<std::size_t> planes;  // offsets of the luma planes
};

bool Open(const char *path, Clip *clip) {
    clip->fd = open(path, O_RDONLY);
    struct stat st;
    if (clip->fd < 0 || fstat(clip->fd, &st) != 0) return false;
    clip->size = static_cast<std::size_t>(st.st_size);
    char head[4096] = {};
    const ssize_t got = pread(clip->fd, head, sizeof head - 1, 0);
    const char *newline = got > 0 ? std::strchr(head, '\n') : nullptr;
    const char *w = std::strstr(head, " W"), *h = std::strstr(head, " H");
    if (!newline || !w || !h || std::strncmp(head, "YUV4MPEG2 ", 10) != 0) return false;
    clip->width = static_cast<int32_t>(std::strtol(w + 2, nullptr, 10));
    clip->height = static_cast<int32_t>(std::strtol(h + 2, nullptr, 10));
    const std::size_t luma = static_cast<std::size_t>(clip->width) * clip->height;
    const std::size_t frame = luma + 2 * (static_cast<std::size_t>((clip->width + 1) / 2) * ((clip->height + 1) / 2));
    // Bare "FRAME\n" headers, as ffmpeg writes them: checked on every frame.
    std::size_t at = static_cast<std::size_t>(newline - head) + 1;
    char tag[6];
    while (at + 6 + frame <= clip->size) {
        if (pread(clip->fd, tag, 6, static_cast<off_t>(at)) != 6 || std::memcmp(tag, "FRAME\n", 6) != 0) return false;
        clip->planes.push_back(at + 6);
        at += 6 + frame;
    }
    return !clip->planes.empty();
}

// Runs `command` through sh -c, its output to /dev/null; its CPU time and
// minor faults, or a negative time when it could not be run or failed.
Usage Run(const char *command) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, STDOUT_FILENO);
        execl("/bin/sh", "sh", "-c", command, static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage u;
    if (pid < 0 || wait4(pid, &status, 0, &u) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {-1, 0};
    const auto seconds = [](const timeval &t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
    return {seconds(u.ru_utime) + seconds(u.ru_stime), u.ru_minflt};
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[(v.size() - 1) / 2];
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE.y4m [TURNS [COMMAND...]]\n", argv[0]);
        return 2;
    }
    Clip clip;
    if (!Open(argv[1], &clip)) {
        std::fprintf(stderr, "%s: not a 4:2:0 Y4M file with bare frame headers\n", argv[1]);
        return 1;
    }
    const int turns = argc >= 3 ? std::max(1, std::atoi(argv[2])) : 7;
    const int commands = std::max(0, argc - 3);
    const std::size_t luma = static_cast<std::size_t>(clip.width) * clip.height;
    const char *ways[] = {"touch", "detect", "analyze", "pread"};
    constexpr int kWays = sizeof ways / sizeof ways[0];
    std::vector<std::vector<double>> cpu(kWays + commands), faults(kWays + commands);
    std::vector<uint8_t> buffer(luma);
    uint64_t sink = 0;
    for (int turn = 0; turn < turns; ++turn) {
        for (int way = 0; way < kWays; ++way) {
            const Usage start = Now();
            void *mapped = mmap(nullptr, clip.size, PROT_READ, MAP_PRIVATE, clip.fd, 0);
            if (mapped == MAP_FAILED) {
                std::perror("mmap");
                return 1;
            }
            madvise(mapped, clip.size, MADV_SEQUENTIAL);
            const auto *data = static_cast<const uint8_t *>(mapped);
            if (way == 0) {
                for (std::size_t at : clip.planes)
                    for (std::size_t i = 0; i < luma; i += 4096) sink += data[at + i];
            } else if (way == 1) {
                Scd *scd = ScdCreate();
                ScdResult result;
                int64_t pts = 0;
                for (std::size_t at : clip.planes) {
                    sink += static_cast<uint64_t>(
                        ScdDetect(scd, data + at, clip.width, pts, clip.width, clip.height, &result));
                    pts += 40000;
                }
                ScdDestroy(scd);
            } else if (way == 2) {
                scd::analysis::Analyzer analyzer;
                std::vector<scd::analysis::Event> events;
                int64_t pts = 0;
                for (std::size_t at : clip.planes) {
                    analyzer.Push(data + at, clip.width, pts, clip.width, clip.height, &events);
                    pts += 40000;
                }
                analyzer.Finish(&events);
                sink += events.size();
            } else {
                for (std::size_t at : clip.planes) {
                    if (pread(clip.fd, buffer.data(), luma, static_cast<off_t>(at)) != static_cast<ssize_t>(luma)) {
                        std::perror("pread");
                        return 1;
                    }
                    sink += buffer[luma / 2];
                }
            }
            munmap(mapped, clip.size);
            const Usage end = Now();
            cpu[way].push_back(end.cpu_s - start.cpu_s);
            faults[way].push_back(static_cast<double>(end.faults - start.faults));
        }
        for (int c = 0; c < commands; ++c) {
            const Usage used = Run(argv[3 + c]);
            if (used.cpu_s < 0) {
                std::fprintf(stderr, "failed: %s\n", argv[3 + c]);
                return 1;
            }
            cpu[kWays + c].push_back(used.cpu_s);
            faults[kWays + c].push_back(static_cast<double>(used.faults));
        }
    }
    std::printf("%s: %zu frames of %dx%d, medians of %d turns (checksum %llu)\n", argv[1], clip.planes.size(),
                clip.width, clip.height, turns, static_cast<unsigned long long>(sink % 1000));
    const double base = commands ? Median(cpu[kWays]) : 0;
    std::printf("%-8s %8s %8s %8s\n", "way", "cpu s", "faults", commands ? "x cmd 1" : "");
    for (int way = 0; way < kWays + commands; ++way) {
        const std::string name = way < kWays ? ways[way] : "cmd " + std::to_string(way - kWays + 1);
        std::printf("%-8s %8.3f %8.0f", name.c_str(), Median(cpu[way]), Median(faults[way]));
        if (base > 0) std::printf(" %8.2f", Median(cpu[way]) / base);
        std::printf("\n");
    }
    for (int c = 0; c < commands; ++c) std::printf("cmd %d: %s\n", c + 1, argv[3 + c]);
    return 0;
}
