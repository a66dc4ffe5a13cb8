// Byte streams that the frame readers pull from: a stdio stream, or a buffer
// in memory (for tests and fuzzers).
#ifndef SCDETECT_BYTE_SOURCE_H
#define SCDETECT_BYTE_SOURCE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace scdetect {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Next byte, or -1 at the end of the stream (or on a read error).
    virtual int Get() = 0;
    // Reads up to `size` bytes; fewer only at the end of the stream.
    virtual std::size_t Read(void *buffer, std::size_t size) = 0;
    // Skips up to `size` bytes and returns how many were skipped.
    virtual std::size_t Skip(std::size_t size) = 0;
    // True when the last short read came from an I/O error, not the end.
    virtual bool Failed() const { return false; }
};

// Reads a stdio stream it does not own. Skips by seeking when the stream is
// a regular file, otherwise by reading into a scratch buffer.
class FileByteSource final : public ByteSource {
public:
    explicit FileByteSource(std::FILE *file);
    int Get() override;
    std::size_t Read(void *buffer, std::size_t size) override;
    std::size_t Skip(std::size_t size) override;
    bool Failed() const override;

private:
    std::FILE *file_;
    bool seekable_;
    std::vector<uint8_t> scratch_;
};

class MemoryByteSource final : public ByteSource {
public:
    MemoryByteSource(const uint8_t *data, std::size_t size) : data_(data), size_(size) {}
    int Get() override;
    std::size_t Read(void *buffer, std::size_t size) override;
    std::size_t Skip(std::size_t size) override;

private:
    const uint8_t *data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

}  // namespace scdetect

#endif  // SCDETECT_BYTE_SOURCE_H
