// Picks the reader for an input. Each input is opened once: a regular file
// is sniffed with pread, which moves nothing; anything else (a pipe, a FIFO,
// /dev/stdin) has its first bytes read and then replayed to the reader.
#include "input/frame_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "input/byte_source.h"
#include "input/ffmpeg_source.h"
#include "input/mapped_file.h"
#include "input/stream_source.h"

namespace scdetect {

namespace {

constexpr char kY4mMagic[] = "YUV4MPEG2 ";
constexpr std::size_t kMagicSize = sizeof kY4mMagic - 1;
constexpr int kPipeSize = 1 << 20;

std::string SystemError() { return std::strerror(errno); }

bool StartsLikeY4m(const std::string &head) {
    return head.size() == kMagicSize && std::memcmp(head.data(), kY4mMagic, kMagicSize) == 0;
}

// How a regular file is read: as the reader chooses, unless the tests fix
// it with SCDETECT_TEST_READING (in-place or by-offset through the mapping,
// unmapped, or cold: as where the file is not in the page cache) to compare
// the ways.
enum class Reading { kChosen, kInPlace, kByOffset, kUnmapped, kCold };
Reading ForcedReading() {
    const char *forced = std::getenv("SCDETECT_TEST_READING");
    if (!forced) return Reading::kChosen;
    const std::string how = forced;
    return how == "in-place"    ? Reading::kInPlace
           : how == "by-offset" ? Reading::kByOffset
           : how == "unmapped"  ? Reading::kUnmapped
           : how == "cold"      ? Reading::kCold
                                : Reading::kChosen;
}

// Closes the descriptor unless it is standard input's.
struct Descriptor {
    int fd = -1;
    bool owned = false;
    ~Descriptor() {
        if (owned && fd >= 0) close(fd);
    }
    // Gives the descriptor to a stdio stream.
    std::FILE *Stream() {
        if (!owned) return stdin;
        std::FILE *file = fdopen(fd, "rb");
        if (file) fd = -1;
        return file;
    }
};

std::unique_ptr<FrameSource> OpenRegular(Descriptor &input, const InputSettings &settings,
                                         std::string *error) {
    const off_t offset = lseek(input.fd, 0, SEEK_CUR);
    std::string head(kMagicSize, '\0');
    const ssize_t got = pread(input.fd, head.data(), head.size(), offset < 0 ? 0 : offset);
    if (got < 0) {
        *error = SystemError();
        return nullptr;
    }
    if (got == 0) {
        *error = "empty input";
        return nullptr;
    }
    head.resize(static_cast<std::size_t>(got));
    if (!settings.raw && !StartsLikeY4m(head)) {
        // FFmpeg opens the file again by name so that it can seek in it
        // (standard input through its link in /proc, from the start).
        InputSettings by_name = settings;
        if (!input.owned) by_name.path = "/proc/self/fd/0";
        if (input.owned) {
            close(input.fd);
            input.fd = -1;
        }
        return OpenFfmpegSource(by_name, error);
    }
    // Mapped, frames read where the page cache holds them unless touching
    // the mapping turns out dearer than copying (MappedFileByteSource);
    // by offset into one reused buffer when it cannot be mapped.
    const Reading reading = ForcedReading();
    std::unique_ptr<MappedFile> mapped =
        offset == 0 && reading != Reading::kUnmapped ? MappedFile::Map(input.fd) : nullptr;
    if (mapped) {
        const auto how = reading == Reading::kInPlace    ? MappedFileByteSource::Reading::kInPlace
                         : reading == Reading::kByOffset ? MappedFileByteSource::Reading::kByOffset
                                                         : MappedFileByteSource::Reading::kTimed;
        auto bytes = std::make_unique<MappedFileByteSource>(std::move(mapped), how);
        if (reading == Reading::kCold) bytes->AssumeCold();
        return OpenStreamSource(std::move(bytes), settings, error);
    }
    auto bytes = std::make_unique<PreadByteSource>(input.fd, input.owned, offset < 0 ? 0 : offset);
    input.fd = -1;
    return OpenStreamSource(std::move(bytes), settings, error);
}

std::unique_ptr<FrameSource> OpenStream(Descriptor &input, const InputSettings &settings, std::string *error) {
    // A pipe of a megabyte (Linux's default limit for anyone) instead of
    // 64 KiB: a fraction of the reads and of the writer's waits per frame.
    // Refused past the limit or on something that is no pipe: nothing lost.
    const int capacity = fcntl(input.fd, F_GETPIPE_SZ);
    if (capacity > 0 && capacity < kPipeSize) fcntl(input.fd, F_SETPIPE_SZ, kPipeSize);
    const bool owned = input.owned;
    const auto ownership = owned ? FileByteSource::Ownership::kOwned : FileByteSource::Ownership::kBorrowed;
    std::string head(kMagicSize, '\0');
    if (!settings.raw) {
        // Read past stdio, so that FFmpeg can read the rest as it arrives.
        FdByteSource sniff(input.fd, false, settings.interrupted);
        head.resize(sniff.Read(head.data(), head.size()));
        if (head.empty()) {
            *error = sniff.Failed() ? SystemError() : "empty input";
            return nullptr;
        }
        if (!StartsLikeY4m(head)) {
            auto rest = std::make_unique<FdByteSource>(input.fd, owned, settings.interrupted);
            input.fd = -1;
            return OpenFfmpegStream(std::make_unique<ReplayByteSource>(std::move(head), std::move(rest)), settings,
                                    error);
        }
    }
    std::FILE *file = input.Stream();
    if (!file) {
        *error = SystemError();
        return nullptr;
    }
    auto stream = std::make_unique<FileByteSource>(file, ownership, settings.interrupted);
    if (settings.raw) return OpenStreamSource(std::move(stream), settings, error);
    return OpenStreamSource(std::make_unique<ReplayByteSource>(std::move(head), std::move(stream)), settings,
                            error);
}

// A name FFmpeg resolves itself: a URL, or an image sequence pattern such as
// frame_%05d.png. Local files of that name come first.
bool IsFfmpegName(const std::string &path) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0) return false;
    return IsFfmpegUrl(path) || path.find('%') != std::string::npos;
}

}  // namespace

std::unique_ptr<FrameSource> OpenFrameSource(const InputSettings &settings, std::string *error) {
    const bool from_stdin = settings.path == "-";
    if (!from_stdin && !settings.raw && IsFfmpegName(settings.path)) return OpenFfmpegSource(settings, error);
    Descriptor input;
    input.owned = !from_stdin;
    input.fd = STDIN_FILENO;
    if (!from_stdin) {
        // Opening a FIFO waits for its writer, and a caught signal ends the wait.
        do input.fd = open(settings.path.c_str(), O_RDONLY | O_CLOEXEC);
        while (input.fd < 0 && errno == EINTR && !(settings.interrupted && settings.interrupted()));
    }
    if (input.fd < 0) {
        *error = SystemError();
        return nullptr;
    }
    struct stat st;
    if (fstat(input.fd, &st) != 0) {
        *error = SystemError();
        return nullptr;
    }
    if (S_ISDIR(st.st_mode)) {
        *error = "is a directory";
        return nullptr;
    }
    if (S_ISREG(st.st_mode)) return OpenRegular(input, settings, error);
    return OpenStream(input, settings, error);
}

}  // namespace scdetect
