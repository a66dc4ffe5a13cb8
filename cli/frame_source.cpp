// Picks the reader for an input.
#include "frame_source.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "byte_source.h"
#include "ffmpeg_source.h"
#include "mapped_file.h"
#include "stream_source.h"

namespace scdetect {

namespace {

// Reads errno, so it has to be called before another library call can change it; the empty-input
// branch builds its message before fclose.
std::string SystemError() { return std::strerror(errno); }

}  // namespace

// Raw input and stdin skip the look at the first bytes and go straight to the stream reader. Stdin
// could not be rewound on a pipe.
std::unique_ptr<FrameSource> OpenFrameSource(const InputSettings &settings, std::string *error) {
    const bool from_stdin = settings.path == "-";
    std::FILE *file = from_stdin ? stdin : std::fopen(settings.path.c_str(), "rb");
    if (!file) {
        *error = SystemError();
        return nullptr;
    }
    if (!settings.raw && !from_stdin) {
        // Files that start like a YUV4MPEG2 stream go to the built-in reader
        // (when the file can be rewound), everything else to FFmpeg.
        char magic[10] = {};
        const std::size_t got = std::fread(magic, 1, sizeof magic, file);
        if (got == 0) {
            *error = std::ferror(file) ? SystemError() : "empty input";
            std::fclose(file);
            return nullptr;
        }
        // The space after the name is part of the match, and a file shorter than ten bytes goes to
        // FFmpeg.
        const bool y4m = got == sizeof magic && std::memcmp(magic, "YUV4MPEG2 ", 10) == 0;
        if (!y4m || fseeko(file, 0, SEEK_SET) != 0) {
            std::fclose(file);
            return OpenFfmpegSource(settings, error);
        }
    }
    std::unique_ptr<MappedFile> mapped = from_stdin ? nullptr : MappedFile::Map(fileno(file));
    std::unique_ptr<ByteSource> bytes;
    if (mapped) {
        // A mapping stays valid after its descriptor is closed.
        std::fclose(file);
        bytes = std::make_unique<MemoryByteSource>(mapped->data(), mapped->size());
    } else {
        bytes = std::make_unique<FileByteSource>(
            file, from_stdin ? FileByteSource::Ownership::kBorrowed : FileByteSource::Ownership::kOwned);
    }
    // The memory source points into the mapping, so the mapping is handed over with it; moving the
    // pointer leaves the mapped address unchanged.
    return OpenStreamSource(std::move(bytes), std::move(mapped), settings, error);
}

}  // namespace scdetect
