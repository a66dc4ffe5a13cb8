// The units that parse outside input: option values and the YUV4MPEG2 reader.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "input/byte_source.h"
#include "input/mapped_file.h"
#include "input/option_values.h"
#include "input/y4m.h"

namespace scdetect {
namespace {

TEST(FrameSize, ParsesAndBoundsWidthByHeight) {
    struct Case {
        const char *text;
        int32_t width, height;  // 0: rejected
    } cases[] = {
        {"320x180", 320, 180}, {"1x1", 1, 1}, {"8192x8192", 8192, 8192}, {"32768x2048", 32768, 2048},
        {"32769x1", 0, 0},     {"8193x8192", 0, 0}, {"100000x100000", 0, 0}, {"0x10", 0, 0},
        {"10x0", 0, 0},        {"10", 0, 0},  {"x10", 0, 0},   {"10x", 0, 0},  {"-1x10", 0, 0},
        {"10x10x10", 0, 0},    {" 10x10", 0, 0}, {"10X10", 0, 0}, {"99999999999999999999x1", 0, 0},
    };
    for (const Case &c : cases) {
        std::string error;
        const auto size = ParseFrameSize(c.text, &error);
        if (c.width) {
            ASSERT_TRUE(size) << c.text << ": " << error;
            EXPECT_EQ(size->width, c.width) << c.text;
            EXPECT_EQ(size->height, c.height) << c.text;
        } else {
            EXPECT_FALSE(size) << c.text;
            EXPECT_FALSE(error.empty()) << c.text;
        }
    }
}

TEST(FrameRate, ParsesExactlyInLowestTerms) {
    struct Case {
        const char *text;
        int64_t num, den;  // 0: rejected
    } cases[] = {
        {"25", 25, 1},          {"30000/1001", 30000, 1001}, {"30000:1001", 30000, 1001},
        {"29.97", 2997, 100},   {"23.976", 2997, 125},       {"50/2", 25, 1},
        {".5", 1, 2},           {"24.", 24, 1},              {"1000000000/1", 1000000000, 1},
        {"0", 0, 0},            {"0/1", 0, 0},               {"1/0", 0, 0},
        {"-25", 0, 0},          {"25fps", 0, 0},             {"", 0, 0},
        {".", 0, 0},            {"1.2.3", 0, 0},             {"1000000001", 0, 0},
        {"1/1000000001", 0, 0}, {"0.0000000001", 0, 0},      {"30000/", 0, 0},
    };
    for (const Case &c : cases) {
        std::string error;
        const auto rate = ParseFrameRate(c.text, &error);
        if (c.num) {
            ASSERT_TRUE(rate) << c.text << ": " << error;
            EXPECT_EQ(rate->num, c.num) << c.text;
            EXPECT_EQ(rate->den, c.den) << c.text;
        } else {
            EXPECT_FALSE(rate) << c.text;
        }
    }
}

// --fps: decimals that are an NTSC rate to the digits given mean it;
// everything else as ParseFrameRate takes it.
TEST(FrameRate, FpsOptionMeansTheNtscRates) {
    const struct {
        const char *text;
        int64_t num, den;
    } cases[] = {
        {"29.97", 30000, 1001}, {"29.970", 30000, 1001}, {"23.976", 24000, 1001}, {"23.98", 24000, 1001},
        {"59.94", 60000, 1001}, {"119.88", 120000, 1001}, {"2997/100", 2997, 100}, {"29.9", 299, 10},
        {"29.96", 749, 25},      {"29.9700", 30000, 1001}, {"29.97002", 1498501, 50000}, {"25", 25, 1},
        {"12.5", 25, 2},        {"30000/1001", 30000, 1001},
    };
    for (const auto &c : cases) {
        std::string error;
        const auto rate = ParseFpsOption(c.text, &error);
        ASSERT_TRUE(rate) << c.text << ": " << error;
        EXPECT_EQ(rate->num, c.num) << c.text;
        EXPECT_EQ(rate->den, c.den) << c.text;
    }
    std::string error;
    EXPECT_FALSE(ParseFpsOption("0.0", &error));
}

TEST(FrameRate, OneRateForAStream) {
    const struct {
        Rational average, base, expected;
    } cases[] = {
        {{2850000, 95179}, {30000, 1001}, {30000, 1001}},  // joined: close to the standard base rate
        {{30000, 1001}, {30000, 1001}, {30000, 1001}},
        {{25, 1}, {50, 1}, {25, 1}},                       // interlaced fields: far apart, the average
        {{2997, 100}, {30, 1}, {30, 1}},
        {{24000, 1001}, {24, 1}, {24, 1}},                 // 0.1% apart
        {{293, 10}, {30, 1}, {293, 10}},                   // 2.3%: a variable rate keeps its average
        {{2850000, 95179}, {2997, 100}, {2850000, 95179}}, // base not standard
        {{0, 0}, {25, 1}, {25, 1}},
        {{25, 1}, {0, 1}, {25, 1}},
        {{0, 1}, {0, 0}, {0, 1}},
    };
    for (const auto &c : cases) {
        const Rational r = StreamFrameRate(c.average, c.base);
        EXPECT_EQ(r.num * c.expected.den, c.expected.num * r.den)
            << c.average.num << "/" << c.average.den << " " << c.base.num << "/" << c.base.den;
    }
}

TEST(FrameTime, RoundsToNearestMicrosecond) {
    EXPECT_EQ(FrameTimeUs(0, {25, 1}), 0);
    EXPECT_EQ(FrameTimeUs(37, {25, 1}), 1480000);
    EXPECT_EQ(FrameTimeUs(1, {30000, 1001}), 33367);  // 33366.67
    EXPECT_EQ(FrameTimeUs(2, {30000, 1001}), 66733);  // 66733.33
    EXPECT_EQ(FrameTimeUs(1, {2000000, 1}), 1);       // 0.5 rounds up
    EXPECT_EQ(FrameTimeUs(30000, {30000, 1001}), 1001000000);
    EXPECT_FALSE(FrameTimeUs(int64_t{1} << 62, {1, 1000000000}));
    EXPECT_FALSE(FrameTimeUs(-1, {25, 1}));
}

TEST(Y4mHeader, ReadsEightBitLayouts) {
    struct Case {
        const char *line;
        std::size_t luma, chroma;
    } cases[] = {
        {"YUV4MPEG2 W320 H180 F25:1", 57600, 28800},  // 4:2:0 by default
        {"YUV4MPEG2 W321 H181 F25:1 C420jpeg", 58101, 2 * 161 * 91},
        {"YUV4MPEG2 W8 H2 F30000:1001 Ip A1:1 C420mpeg2 XYSCSS=420MPEG2", 16, 8},
        {"YUV4MPEG2 W8 H2 F25:1 C420paldv", 16, 8},
        {"YUV4MPEG2 W10 H2 F25:1 C411", 20, 2 * 3 * 2},
        {"YUV4MPEG2 W9 H2 F25:1 C422", 18, 2 * 5 * 2},
        {"YUV4MPEG2 W8 H2 F25:1 C444", 16, 32},
        {"YUV4MPEG2 W8 H2 F25:1 C444alpha", 16, 48},
        {"YUV4MPEG2 W8 H2 F25:1 Cmono", 16, 0},
        {"YUV4MPEG2  W8  H2 F25:1 ", 16, 8},
    };
    for (const Case &c : cases) {
        std::string error;
        const auto h = ParseY4mHeader(c.line, &error);
        ASSERT_TRUE(h) << c.line << ": " << error;
        EXPECT_EQ(h->luma_bytes, c.luma) << c.line;
        EXPECT_EQ(h->chroma_bytes, c.chroma) << c.line;
    }
    std::string error;
    const auto h = ParseY4mHeader("YUV4MPEG2 W8 H2 F30000:1001", &error);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->rate.num, 30000);
    EXPECT_EQ(h->rate.den, 1001);
}

TEST(Y4mHeader, RejectsWhatItCannotReadExactly) {
    struct Case {
        const char *line;
        const char *message;
    } cases[] = {
        {"YUV4MPEG W8 H2 F25:1", "not a YUV4MPEG2 stream"},
        {"YUV4MPEG2X W8 H2 F25:1", "not a YUV4MPEG2 stream"},
        {"RIFF", "not a YUV4MPEG2 stream"},
        {"YUV4MPEG2 W8 F25:1", "no frame size"},
        {"YUV4MPEG2 W8 H2", "no frame rate"},
        {"YUV4MPEG2 W8 H2 F0:1", "bad frame rate"},
        {"YUV4MPEG2 W8 H2 F25:0", "bad frame rate"},
        {"YUV4MPEG2 W8 H2 F25", "bad frame rate"},
        {"YUV4MPEG2 W-8 H2 F25:1", "bad width"},
        {"YUV4MPEG2 W H2 F25:1", "bad width"},
        {"YUV4MPEG2 W8 H2x F25:1", "bad height"},
        {"YUV4MPEG2 W0 H2 F25:1", "at least 1x1"},
        {"YUV4MPEG2 W100000 H100000 F25:1", "too large"},
        {"YUV4MPEG2 W999999999 H999999999 F25:1", "too large"},
        {"YUV4MPEG2 W8 H2 F25:1 C420p10", "unsupported sample format '420p10'"},
        {"YUV4MPEG2 W8 H2 F25:1 Cmono16", "unsupported sample format"},
        {"YUV4MPEG2 W8 H2 F25:1 Ix", "bad interlacing"},
        {"YUV4MPEG2 W8 H2 F25:1 A1", "bad aspect ratio"},
        {"YUV4MPEG2 W8 H2 F25:1 Z3", "unknown field"},
    };
    for (const Case &c : cases) {
        std::string error;
        EXPECT_FALSE(ParseY4mHeader(c.line, &error)) << c.line;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.line << " gave: " << error;
    }
}

std::string Stream(const std::string &header, int frames, std::size_t frame_bytes) {
    std::string s = header + "\n";
    for (int k = 0; k < frames; ++k) {
        s += k == 1 ? "FRAME Ixyz\n" : "FRAME\n";
        for (std::size_t i = 0; i < frame_bytes; ++i) s += static_cast<char>(k * 16 + i);
    }
    return s;
}

// Read from a file, the luma plane and, on request, the chroma planes land
// in the storage; skipped chroma planes leave the rest of it alone.
TEST(Y4mReader, ReadsLumaAndSkipsOrKeepsChroma) {
    // 4x2 luma, two 2x1 chroma planes: 12 bytes a frame.
    const std::string s = Stream("YUV4MPEG2 W4 H2 F25:1", 3, 12);
    for (bool keep : {false, true}) {
        std::FILE *file = fmemopen(const_cast<char *>(s.data()), s.size(), "rb");
        ASSERT_TRUE(file);
        FileByteSource bytes(file, FileByteSource::Ownership::kOwned);
        Y4mReader reader(bytes);
        std::string error;
        ASSERT_TRUE(reader.ReadHeader(&error)) << error;
        uint8_t storage[12];
        const uint8_t *frame = nullptr;
        for (int k = 0; k < 3; ++k) {
            std::memset(storage, 0xee, sizeof storage);
            ASSERT_EQ(reader.ReadFrameInPlace(storage, keep, &frame, &error), Y4mReader::Status::kFrame)
                << error;
            ASSERT_EQ(frame, storage);
            for (int i = 0; i < 8; ++i) EXPECT_EQ(storage[i], k * 16 + i);
            for (int i = 8; i < 12; ++i) EXPECT_EQ(storage[i], keep ? k * 16 + i : 0xee);
        }
        EXPECT_EQ(reader.ReadFrameInPlace(storage, false, &frame, &error), Y4mReader::Status::kEnd);
        EXPECT_EQ(reader.frames(), 3);
    }
}

// A stream whose reads a signal cuts short every other time, as a pipe's
// are when the program catches signals without SA_RESTART; the others hand
// out a few bytes each.
struct InterruptedStream {
    std::string data;
    std::size_t pos = 0;
    int calls = 0;
    int interruptions = 0;

    static ssize_t Read(void *cookie, char *buffer, std::size_t size) {
        auto *s = static_cast<InterruptedStream *>(cookie);
        if (++s->calls % 2 == 1) {
            ++s->interruptions;
            errno = EINTR;
            return -1;
        }
        const std::size_t n = std::min({size, std::size_t{5}, s->data.size() - s->pos});
        std::memcpy(buffer, s->data.data() + s->pos, n);
        s->pos += n;
        return static_cast<ssize_t>(n);
    }
    std::FILE *Open() {
        cookie_io_functions_t io{};
        io.read = Read;
        std::FILE *file = fopencookie(this, "rb", io);
        if (file) setvbuf(file, nullptr, _IONBF, 0);  // every read reaches the stream
        return file;
    }
};

TEST(FileByteSource, ReadsOnThroughInterruptedReads) {
    InterruptedStream stream{Stream("YUV4MPEG2 W4 H2 F25:1", 3, 12)};
    std::FILE *file = stream.Open();
    ASSERT_TRUE(file);
    FileByteSource bytes(file, FileByteSource::Ownership::kOwned);
    Y4mReader reader(bytes);
    std::string error;
    ASSERT_TRUE(reader.ReadHeader(&error)) << error;
    uint8_t storage[12];
    const uint8_t *frame = nullptr;
    for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(reader.ReadFrameInPlace(storage, true, &frame, &error), Y4mReader::Status::kFrame) << error;
        for (int i = 0; i < 12; ++i) EXPECT_EQ(frame[i], k * 16 + i);
    }
    EXPECT_EQ(reader.ReadFrameInPlace(storage, false, &frame, &error), Y4mReader::Status::kEnd);
    EXPECT_FALSE(bytes.Failed());
    EXPECT_GT(stream.interruptions, 10);
}

// When the run is to stop, an interrupted read gives up: a read error.
TEST(FileByteSource, GivesUpWhenAskedToStop) {
    InterruptedStream stream{std::string(100, 'x')};
    std::FILE *file = stream.Open();
    ASSERT_TRUE(file);
    int asked = 0;
    FileByteSource bytes(file, FileByteSource::Ownership::kOwned, [&] { return ++asked == 3; });
    char buffer[100];
    const std::size_t got = bytes.Read(buffer, sizeof buffer);
    // What came before the third signal (how much stdio asks for at a time is its own).
    EXPECT_GT(got, 0u);
    EXPECT_LT(got, sizeof buffer);
    EXPECT_TRUE(bytes.Failed());
    EXPECT_EQ(asked, 3);
}

// In place, a stream in memory is not copied: the frame is where the
// source holds it. A stream read from a file lands in the caller's storage.
TEST(Y4mReader, ReadsFramesInPlace) {
    const std::string s = Stream("YUV4MPEG2 W4 H2 F25:1", 3, 12);
    const auto *data = reinterpret_cast<const uint8_t *>(s.data());
    for (bool from_file : {false, true}) {
        for (bool chroma : {false, true}) {
            SCOPED_TRACE(std::string(from_file ? "file" : "memory") + (chroma ? ", chroma" : ", luma only"));
            std::FILE *file = fmemopen(const_cast<char *>(s.data()), s.size(), "rb");
            ASSERT_TRUE(file);
            FileByteSource file_bytes(file);
            MemoryByteSource memory_bytes(data, s.size());
            Y4mReader reader(from_file ? static_cast<ByteSource &>(file_bytes) : memory_bytes);
            std::string error;
            ASSERT_TRUE(reader.ReadHeader(&error)) << error;
            ASSERT_EQ(reader.FrameBytes(chroma), chroma ? 12u : 8u);
            uint8_t storage[12];
            for (int k = 0; k < 3; ++k) {
                const uint8_t *frame = nullptr;
                ASSERT_EQ(reader.ReadFrameInPlace(from_file ? storage : nullptr, chroma, &frame, &error),
                          Y4mReader::Status::kFrame)
                    << error;
                if (from_file)
                    EXPECT_EQ(frame, storage);
                else
                    EXPECT_TRUE(frame > data && frame + reader.FrameBytes(chroma) <= data + s.size());
                for (std::size_t i = 0; i < reader.FrameBytes(chroma); ++i) EXPECT_EQ(frame[i], k * 16 + i);
            }
            const uint8_t *frame = nullptr;
            EXPECT_EQ(reader.ReadFrameInPlace(storage, chroma, &frame, &error), Y4mReader::Status::kEnd);
            EXPECT_EQ(reader.frames(), 3);
            std::fclose(file);
        }
    }
}

// A file descriptor holding `bytes`, as a regular file does.
int FileWith(const std::string &bytes) {
    const int fd = memfd_create("y4m", MFD_CLOEXEC);
    if (fd >= 0 && write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        close(fd);
        return -1;
    }
    return fd;
}

// Read by offset, frames come out as from memory: header lines through the
// read-ahead, planes smaller and larger than it, chroma skipped or kept; a
// file that shrinks under the reader says so, one that does not is intact.
TEST(PreadByteSource, ReadsWhatMemoryHoldsAndTellsAShrunkFile) {
    for (const char *header : {"YUV4MPEG2 W4 H2 F25:1", "YUV4MPEG2 W64 H32 F25:1"}) {
        const bool small = header[11] == '4';
        const std::size_t frame_bytes = small ? 12 : 3072;
        const std::string s = Stream(header, 5, frame_bytes);
        for (bool chroma : {false, true}) {
            SCOPED_TRACE(std::string(header) + (chroma ? ", chroma" : ", luma only"));
            const int fd = FileWith(s);
            ASSERT_GE(fd, 0);
            PreadByteSource file(fd, true, 0);
            MemoryByteSource memory(reinterpret_cast<const uint8_t *>(s.data()), s.size());
            Y4mReader from_file(file), from_memory(memory);
            std::string error;
            ASSERT_TRUE(from_file.ReadHeader(&error)) << error;
            ASSERT_TRUE(from_memory.ReadHeader(&error)) << error;
            EXPECT_EQ(file.BytesLeft(), memory.BytesLeft());
            std::vector<uint8_t> storage(frame_bytes);
            for (int k = 0; k < 3; ++k) {
                const uint8_t *got = nullptr, *want = nullptr;
                ASSERT_EQ(from_file.ReadFrameInPlace(storage.data(), chroma, &got, &error), Y4mReader::Status::kFrame)
                    << error;
                ASSERT_EQ(from_memory.ReadFrameInPlace(nullptr, chroma, &want, &error), Y4mReader::Status::kFrame);
                EXPECT_EQ(got, storage.data());
                EXPECT_EQ(std::memcmp(got, want, from_file.FrameBytes(chroma)), 0) << "frame " << k;
                EXPECT_EQ(file.BytesLeft(), memory.BytesLeft());
                EXPECT_TRUE(file.Intact(&error));
            }
            // The small stream was read ahead whole with the header: nothing
            // more comes from the file.
            if (small) continue;
            // The fourth frame loses the second half of its luma plane.
            const std::size_t luma = frame_bytes * 2 / 3;
            const std::size_t cut = s.size() - 2 * (frame_bytes + 6) + 6 + luma / 2;
            ASSERT_EQ(ftruncate(fd, static_cast<off_t>(cut)), 0);
            const uint8_t *got = nullptr;
            EXPECT_EQ(from_file.ReadFrameInPlace(storage.data(), chroma, &got, &error), Y4mReader::Status::kError);
            EXPECT_FALSE(file.Intact(&error));
            EXPECT_EQ(error, "file shrank while being read");
        }
    }
    // A file read to its end that kept its size is intact, as is one whose
    // last frame is cut short from the start.
    const std::string s = Stream("YUV4MPEG2 W4 H2 F25:1", 2, 12);
    for (const std::string &bytes : {s, s.substr(0, s.size() - 5)}) {
        const int fd = FileWith(bytes);
        ASSERT_GE(fd, 0);
        PreadByteSource file(fd, true, 0);
        Y4mReader reader(file);
        std::string error;
        ASSERT_TRUE(reader.ReadHeader(&error)) << error;
        uint8_t storage[12];
        const uint8_t *frame;
        while (reader.ReadFrameInPlace(storage, false, &frame, &error) == Y4mReader::Status::kFrame) {
        }
        EXPECT_EQ(reader.frames(), bytes == s ? 2 : 1);
        EXPECT_TRUE(file.Intact(&error)) << error;
    }
}

// A mapped file read in place and by offset gives the frames memory holds,
// in place only when so chosen, and either way a file that shrinks while
// it is read is no longer intact, with the same message.
TEST(MappedFileByteSource, InPlaceOrByOffsetTheSameFrames) {
    const std::size_t frame_bytes = 3 * 4096;  // a 128x64 4:2:0 frame
    const std::string s = Stream("YUV4MPEG2 W128 H64 F25:1", 8, frame_bytes);
    using Reading = MappedFileByteSource::Reading;
    for (Reading reading : {Reading::kInPlace, Reading::kByOffset, Reading::kTimed}) {
        for (bool chroma : {false, true}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(reading)) + (chroma ? ", chroma" : ", luma only"));
            const int fd = FileWith(s);
            ASSERT_GE(fd, 0);
            auto mapped = MappedFile::Map(fd);
            ASSERT_TRUE(mapped);
            const uint8_t *begin = mapped->data();
            MappedFileByteSource file(std::move(mapped), reading);
            MemoryByteSource memory(reinterpret_cast<const uint8_t *>(s.data()), s.size());
            Y4mReader from_file(file), from_memory(memory);
            std::string error;
            ASSERT_TRUE(from_file.ReadHeader(&error)) << error;
            ASSERT_TRUE(from_memory.ReadHeader(&error)) << error;
            std::vector<uint8_t> storage(frame_bytes);
            for (int k = 0; k < 6; ++k) {
                const uint8_t *got = nullptr, *want = nullptr;
                // Chosen before the frame is read (the timed choice may
                // change after it, for the next frame).
                const bool copying = file.Copying();
                ASSERT_EQ(from_file.ReadFrameInPlace(storage.data(), chroma, &got, &error), Y4mReader::Status::kFrame)
                    << error;
                ASSERT_EQ(from_memory.ReadFrameInPlace(nullptr, chroma, &want, &error), Y4mReader::Status::kFrame);
                EXPECT_EQ(std::memcmp(got, want, from_file.FrameBytes(chroma)), 0) << "frame " << k;
                const bool in_place = got != storage.data();
                EXPECT_EQ(in_place, !copying) << "frame " << k;
                if (reading != Reading::kTimed) {
                    EXPECT_EQ(in_place, reading == Reading::kInPlace);
                }
                if (in_place) {
                    EXPECT_TRUE(got > begin && got < begin + s.size());
                }
                EXPECT_EQ(file.BytesLeft(), memory.BytesLeft());
                EXPECT_TRUE(file.Intact(&error)) << error;
            }
            // The seventh frame loses the second half of its luma plane.
            ASSERT_EQ(ftruncate(fd, static_cast<off_t>(s.size() - 2 * (frame_bytes + 6) + 6 + 4096)), 0);
            close(fd);
            const uint8_t *got = nullptr;
            from_file.ReadFrameInPlace(storage.data(), chroma, &got, &error);
            EXPECT_FALSE(file.Intact(&error));
            EXPECT_EQ(error, "file shrank while being read");
        }
    }
}

// A file on disk holding `bytes`, written out and then dropped from the
// page cache, open for reading and writing; -1 when it cannot be made. `*evicted` tells
// whether none of its pages are left in the cache (a file system in memory
// keeps them), looked up with mincore, which reads nothing in.
int EvictedFileWith(const std::string &name, const std::string &bytes, bool *evicted) {
    const std::string path = std::string(WORK_DIR) + "/" + name + std::to_string(getpid());
    const int out = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0) return -1;
    const bool written = write(out, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
                         fdatasync(out) == 0;
    posix_fadvise(out, 0, 0, POSIX_FADV_DONTNEED);
    close(out);
    const int fd = written ? open(path.c_str(), O_RDWR | O_CLOEXEC) : -1;
    unlink(path.c_str());
    *evicted = false;
    if (fd < 0) return -1;
    void *map = mmap(nullptr, bytes.size(), PROT_READ, MAP_SHARED, fd, 0);
    if (map != MAP_FAILED) {
        const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        std::vector<unsigned char> resident((bytes.size() + page - 1) / page);
        *evicted = mincore(map, bytes.size(), resident.data()) == 0 &&
                   std::none_of(resident.begin(), resident.end(), [](unsigned char r) { return r & 1; });
        munmap(map, bytes.size());
    }
    return fd;
}

// The probe finds a file out of the cache cold and one in it not, probes
// once a step however often it is asked, and nothing of a size unknown;
// through a mapping of each page probed, or through the reader's own
// mapping of the whole file.
TEST(PageCacheProbe, TellsAFileOutOfTheCache) {
    constexpr int64_t kSize = 4 << 20, kDistance = 2 << 20, kStep = 512 << 10;
    const std::string bytes(kSize, 'y');
    for (bool through_file_mapping : {false, true}) {
        SCOPED_TRACE(through_file_mapping ? "the file's mapping" : "a page's own mapping");
        bool evicted = false;
        const int fd = EvictedFileWith("probe", bytes, &evicted);
        ASSERT_GE(fd, 0);
        void *map = through_file_mapping ? mmap(nullptr, kSize, PROT_READ, MAP_PRIVATE, fd, 0) : nullptr;
        ASSERT_NE(map, MAP_FAILED);
        const auto *mapped = static_cast<const uint8_t *>(map);
        if (evicted) {
            PageCacheProbe probe(fd, kSize, kDistance, kStep, mapped);
            EXPECT_FALSE(probe.Cold());
            probe.At(0);
            EXPECT_TRUE(probe.Cold());
            for (int64_t pos = 0; pos < kStep; pos += kStep / 4) probe.At(pos);
            EXPECT_EQ(probe.Probes(), 1);
        }
        // Only the first half in the cache now (read without read-ahead):
        // warm where the page probed (a step ahead here) lies in it, cold a
        // while past it.
        constexpr int64_t kHalf = kSize / 2;
        std::string copy(kHalf, '\0');
        posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
        ASSERT_EQ(pread(fd, copy.data(), copy.size(), 0), kHalf);
        EXPECT_EQ(copy, bytes.substr(0, kHalf));
        if (evicted) {
            PageCacheProbe probe(fd, kSize, kStep, kStep, mapped);
            int warm = 0, cold = 0;
            for (int64_t pos = 0; pos < kSize; pos += kStep) {
                probe.At(pos);
                if (pos + kStep < kHalf) {
                    EXPECT_FALSE(probe.Cold()) << pos;
                    ++warm;
                } else if (pos + kStep >= kHalf + 2 * kStep) {
                    EXPECT_TRUE(probe.Cold()) << pos;
                    ++cold;
                }
            }
            EXPECT_EQ(warm, 3);
            EXPECT_EQ(cold, 3);
        }
        // All of it in the cache now.
        copy.assign(kSize, '\0');
        ASSERT_EQ(pread(fd, copy.data(), copy.size(), 0), kSize);
        EXPECT_EQ(copy, bytes);
        PageCacheProbe probe(fd, kSize, kDistance, kStep, mapped);
        for (int64_t pos = 0; pos <= kSize; pos += kStep / 4) {
            probe.At(pos);
            EXPECT_FALSE(probe.Cold()) << pos;
        }
        EXPECT_EQ(probe.Probes(), kSize / kStep + 1);
        // Assumed cold, it stays so without probing.
        probe.AssumeCold();
        probe.At(kSize + kStep);
        EXPECT_TRUE(probe.Cold());
        EXPECT_EQ(probe.Probes(), kSize / kStep + 1);
        PageCacheProbe unsized(fd, -1, kDistance, kStep, mapped);
        unsized.At(0);
        unsized.AssumeCold();
        EXPECT_FALSE(unsized.Cold());
        EXPECT_EQ(unsized.Probes(), 0);
        if (map) munmap(map, kSize);
        close(fd);
    }
}

// Whichever way a file is read (by offset unmapped, mapped in place, by
// offset or as timed), from the page cache, from the disk or as if from the
// disk (skipped planes read through), the frames are those memory holds
// and a file shrinking under the reader is told; the caller's buffer is
// needed only once frames are copied, and a file the cache holds is
// probed, never taken as cold.
TEST(ReadPaths, SameFramesFromTheCacheOrTheDisk) {
    const std::size_t frame_bytes = 3 * 8192;  // a 128x128 4:2:0 frame
    const int frames = 60;
    const std::string s = Stream("YUV4MPEG2 W128 H128 F25:1", frames, frame_bytes);
    enum Path { kUnmapped, kInPlace, kByOffset, kTimed };
    enum State { kCached, kEvicted, kAssumedCold };
    for (State state : {kCached, kEvicted, kAssumedCold}) {
        for (Path path : {kUnmapped, kInPlace, kByOffset, kTimed}) {
            for (bool chroma : {false, true}) {
                SCOPED_TRACE("state " + std::to_string(state) + ", path " + std::to_string(path) +
                             (chroma ? ", chroma" : ", luma only"));
                bool evicted = false;
                const int fd = state == kEvicted ? EvictedFileWith("paths", s, &evicted) : FileWith(s);
                ASSERT_GE(fd, 0);
                std::unique_ptr<ByteSource> file;
                MappedFileByteSource *mapped_source = nullptr;
                const PageCacheProbe *probe = nullptr;
                if (path == kUnmapped) {
                    auto source = std::make_unique<PreadByteSource>(fd, true, 0);
                    if (state == kAssumedCold) source->AssumeCold();
                    probe = &source->probe();
                    file = std::move(source);
                } else {
                    auto mapped = MappedFile::Map(fd);
                    close(fd);
                    ASSERT_TRUE(mapped);
                    using Reading = MappedFileByteSource::Reading;
                    const Reading reading = path == kInPlace    ? Reading::kInPlace
                                            : path == kByOffset ? Reading::kByOffset
                                                                : Reading::kTimed;
                    auto source = std::make_unique<MappedFileByteSource>(std::move(mapped), reading);
                    if (state == kAssumedCold) source->AssumeCold();
                    mapped_source = source.get();
                    probe = &source->probe();
                    file = std::move(source);
                }
                MemoryByteSource memory(reinterpret_cast<const uint8_t *>(s.data()), s.size());
                Y4mReader from_file(*file), from_memory(memory);
                std::string error;
                ASSERT_TRUE(from_file.ReadHeader(&error)) << error;
                ASSERT_TRUE(from_memory.ReadHeader(&error)) << error;
                std::vector<uint8_t> storage(frame_bytes);
                for (int k = 0; k < frames - 1; ++k) {
                    if (mapped_source) {
                        EXPECT_EQ(file->NeedsBuffer(), mapped_source->Copying()) << "frame " << k;
                        if (state == kAssumedCold) {
                            EXPECT_EQ(mapped_source->Copying(), path != kInPlace);
                        }
                    } else {
                        EXPECT_TRUE(file->NeedsBuffer());
                    }
                    // No buffer unless asked for, as the frame source does.
                    uint8_t *buffer = file->NeedsBuffer() ? storage.data() : nullptr;
                    const uint8_t *got = nullptr, *want = nullptr;
                    ASSERT_EQ(from_file.ReadFrameInPlace(buffer, chroma, &got, &error), Y4mReader::Status::kFrame)
                        << error << " at frame " << k;
                    ASSERT_EQ(from_memory.ReadFrameInPlace(nullptr, chroma, &want, &error),
                              Y4mReader::Status::kFrame);
                    ASSERT_EQ(std::memcmp(got, want, from_file.FrameBytes(chroma)), 0) << "frame " << k;
                    EXPECT_EQ(got == storage.data(), buffer != nullptr) << "frame " << k;
                    EXPECT_EQ(file->BytesLeft(), memory.BytesLeft());
                    EXPECT_TRUE(file->Intact(&error)) << error;
                }
                if (state == kCached) {
                    EXPECT_GE(probe->Probes(), 1);
                    EXPECT_FALSE(probe->Cold());
                }
                // The last frame loses the second half of its chroma planes,
                // which a skip reads through only when cold.
                ASSERT_EQ(ftruncate(probe->fd(), static_cast<off_t>(s.size() - frame_bytes / 6)), 0);
                const uint8_t *got = nullptr;
                const auto last = from_file.ReadFrameInPlace(file->NeedsBuffer() ? storage.data() : nullptr, chroma,
                                                             &got, &error);
                // Chroma planes are read, and gaps read through, by offset
                // only; a mapping reads zeros past the new end.
                const bool by_offset = mapped_source == nullptr || mapped_source->Copying();
                const bool read_through = by_offset && (chroma || probe->Cold());
                EXPECT_EQ(last, read_through ? Y4mReader::Status::kError : Y4mReader::Status::kFrame);
                // A mapping knows how far it went; by offset, bytes skipped
                // unread are no loss.
                if (read_through || mapped_source) {
                    EXPECT_FALSE(file->Intact(&error));
                    EXPECT_EQ(error, "file shrank while being read");
                } else {
                    EXPECT_TRUE(file->Intact(&error)) << error;
                }
            }
        }
    }
}

TEST(Y4mReader, RejectsTruncatedAndMalformedFrames) {
    const std::string good = Stream("YUV4MPEG2 W4 H2 F25:1", 2, 12);
    struct Case {
        std::string stream;
        int frames_before_error;
        const char *message;
    } cases[] = {
        {good.substr(0, good.size() - 1), 1, "truncated frame at frame 1 (11 of 12 bytes)"},
        {good.substr(0, good.size() - 9), 1, "truncated frame at frame 1 (3 of 12 bytes)"},
        {good.substr(0, good.size() - 14), 1, "truncated frame header at frame 1"},
        {good + "FRAMEX\n", 2, "bad frame header"},
        {good + "JUNK", 2, "truncated frame header"},
        {good + "FRAME " + std::string(kMaxY4mLine, 'x') + "\n", 2, "frame header too long"},
    };
    for (const Case &c : cases) {
        for (bool from_file : {false, true}) {
            std::FILE *file = fmemopen(const_cast<char *>(c.stream.data()), c.stream.size(), "rb");
            ASSERT_TRUE(file);
            FileByteSource file_bytes(file, FileByteSource::Ownership::kOwned);
            MemoryByteSource memory_bytes(reinterpret_cast<const uint8_t *>(c.stream.data()), c.stream.size());
            Y4mReader reader(from_file ? static_cast<ByteSource &>(file_bytes) : memory_bytes);
            std::string error;
            ASSERT_TRUE(reader.ReadHeader(&error)) << error;
            uint8_t storage[12];
            const uint8_t *frame;
            Y4mReader::Status status;
            while ((status = reader.ReadFrameInPlace(from_file ? storage : nullptr, false, &frame, &error)) ==
                   Y4mReader::Status::kFrame) {
            }
            EXPECT_EQ(status, Y4mReader::Status::kError) << c.message;
            EXPECT_EQ(reader.frames(), c.frames_before_error) << c.message;
            EXPECT_NE(error.find(c.message), std::string::npos) << "expected " << c.message << ", got " << error;
        }
    }
}

TEST(Y4mReader, RejectsBadStreamHeaders) {
    struct Case {
        std::string stream;
        const char *message;
    } cases[] = {
        {"", "empty input"},
        {"YUV4MPEG2 W4 H2 F25:1", "header is cut off"},
        {"YUV4MPEG2 W4 H2 F25:1" + std::string(kMaxY4mLine, ' ') + "\n", "header line too long"},
        {std::string(kMaxY4mLine + 10, '\0'), "not a YUV4MPEG2 stream"},
        {"\x1a\x45\xdf\xa3 matroska\n", "not a YUV4MPEG2 stream"},
    };
    for (const Case &c : cases) {
        MemoryByteSource bytes(reinterpret_cast<const uint8_t *>(c.stream.data()), c.stream.size());
        Y4mReader reader(bytes);
        std::string error;
        EXPECT_FALSE(reader.ReadHeader(&error)) << c.message;
        EXPECT_NE(error.find(c.message), std::string::npos) << "expected " << c.message << ", got " << error;
    }
}

}  // namespace
}  // namespace scdetect
