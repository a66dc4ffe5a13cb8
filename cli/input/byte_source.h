// Byte streams that the frame readers pull from: a stdio stream, or bytes
// in memory (a mapped file, or a buffer in tests and fuzzers).
#ifndef SCDETECT_BYTE_SOURCE_H
#define SCDETECT_BYTE_SOURCE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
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
    // Reads at least one byte (0 only at the end) and at most `size`,
    // without waiting for more than has arrived when it can: a live pipe
    // is read as it comes.
    virtual std::size_t ReadSome(void *buffer, std::size_t size) { return Read(buffer, size); }

    // Reads up to `size` bytes like Read and points `*data` at them: into the
    // source's own memory when it holds the stream in memory (`buffer` is then
    // left alone and may be null), else into `buffer`, which receives them.
    virtual std::size_t ReadInPlace(std::size_t size, uint8_t *buffer, const uint8_t **data) {
        *data = buffer;
        return Read(buffer, size);
    }
    // True when ReadInPlace never copies; its pointers stay valid as long as
    // the bytes they point into.
    virtual bool InMemory() const { return false; }
    // False while the next ReadInPlace will point into the source's own
    // memory, so that the caller need not hold a buffer for it.
    virtual bool NeedsBuffer() const { return !InMemory(); }
    // Bytes left to read, or -1 when that cannot be known (a pipe).
    virtual int64_t BytesLeft() const { return -1; }
    // False, with why, once bytes read may not be what the input held (a
    // file that shrank while being read).
    virtual bool Intact(std::string * /*error*/) const { return true; }
};

// Asked when a signal cut a wait for input short: true gives the read up (a
// read error), false waits on. Without one every such read is retried.
using InterruptedFn = std::function<bool()>;

// Reads a stdio stream, closing it at the end when it owns it. Skips by
// seeking when the stream is a regular file, otherwise by reading into a
// scratch buffer.
class FileByteSource final : public ByteSource {
public:
    enum class Ownership { kBorrowed, kOwned };
    explicit FileByteSource(std::FILE *file, Ownership ownership = Ownership::kBorrowed,
                            InterruptedFn interrupted = {});
    ~FileByteSource() override;
    FileByteSource(const FileByteSource &) = delete;
    FileByteSource &operator=(const FileByteSource &) = delete;
    int Get() override;
    std::size_t Read(void *buffer, std::size_t size) override;
    std::size_t Skip(std::size_t size) override;
    bool Failed() const override;
    int64_t BytesLeft() const override;

private:
    bool Retry();
    std::size_t ReadFully(void *buffer, std::size_t size);

    std::FILE *file_;
    Ownership ownership_;
    bool seekable_;
    InterruptedFn interrupted_;
    std::vector<uint8_t> scratch_;
};

// Hands out bytes already read from a stream (to tell what it holds), then
// reads on from the stream: a pipe is sniffed without losing anything.
class ReplayByteSource final : public ByteSource {
public:
    ReplayByteSource(std::string head, std::unique_ptr<ByteSource> rest)
        : head_(std::move(head)), rest_(std::move(rest)) {}
    int Get() override;
    std::size_t Read(void *buffer, std::size_t size) override;
    std::size_t Skip(std::size_t size) override;
    std::size_t ReadSome(void *buffer, std::size_t size) override;
    bool Failed() const override { return rest_->Failed(); }
    int64_t BytesLeft() const override;

private:
    std::string head_;
    std::size_t pos_ = 0;
    std::unique_ptr<ByteSource> rest_;
};

// Reads a file descriptor with read(2), so that ReadSome returns what a
// pipe holds. Closes the descriptor when it owns it.
class FdByteSource final : public ByteSource {
public:
    FdByteSource(int fd, bool owned, InterruptedFn interrupted = {})
        : fd_(fd), owned_(owned), interrupted_(std::move(interrupted)) {}
    ~FdByteSource() override;
    FdByteSource(const FdByteSource &) = delete;
    FdByteSource &operator=(const FdByteSource &) = delete;
    int Get() override;
    std::size_t Read(void *buffer, std::size_t size) override;
    std::size_t Skip(std::size_t size) override;
    std::size_t ReadSome(void *buffer, std::size_t size) override;
    bool Failed() const override { return failed_; }

private:
    int fd_;
    bool owned_;
    InterruptedFn interrupted_;
    bool failed_ = false;
};

// Tells a reader that goes through a regular file front to back, skipping
// parts of it (chroma planes), whether the file ahead of it is in the page
// cache, so that it can read what it would skip where it is not: the
// kernel's read-ahead follows a reader that goes on where it stopped, and a
// gap wider than its window (a chroma plane is) starts it again from
// nothing, so that a reader with gaps waits for the disk at every frame
// where one without them keeps the disk busy (and costs the kernel less:
// its read-ahead fills the cache in large pieces). Skipping stays the
// cheaper for a file the cache holds. Once a step it looks up one page
// some way ahead, beyond the kernel's window, in the page cache (mincore
// on the reader's own mapping of the file when it has one, else on a
// mapping of that page alone; either reads nothing); where the file
// cannot be mapped it counts as in the cache. It also tells the kernel
// that the file is read front to back (POSIX_FADV_SEQUENTIAL).
class PageCacheProbe {
public:
    static constexpr int64_t kDistance = int64_t{32} << 20;
    static constexpr int64_t kStep = int64_t{8} << 20;
    // What a reader reads through at a time, on the stack.
    static constexpr std::size_t kPiece = std::size_t{64} << 10;
    // `size` is the file's when opened, or -1: then nothing is probed.
    // `mapped`, when not null, is the whole file mapped from offset 0 for
    // at least `size` bytes, which the probe looks up instead of mapping
    // each page it probes (two system calls fewer a probe).
    PageCacheProbe(int fd, int64_t size, int64_t distance = kDistance, int64_t step = kStep,
                   const uint8_t *mapped = nullptr);
    // The reader is at `pos`.
    void At(int64_t pos);
    // True when the last probe found its page missing.
    bool Cold() const { return cold_; }
    // From now on the file counts as not in the cache, without probing (to
    // compare the ways of reading).
    void AssumeCold() {
        probing_ = false;
        cold_ = size_ > 0;
    }
    int64_t Probes() const { return probes_; }
    int fd() const { return fd_; }

private:
    int fd_;
    int64_t size_;
    int64_t distance_, step_;
    const uint8_t *mapped_;
    int64_t next_ = INT64_MIN;  // where the next probe is due
    bool probing_ = true;
    bool cold_ = false;
    int64_t probes_ = 0;
};

// Reads a regular file with pread(2) from its own offset straight into the
// caller's buffers, which it reuses frame after frame: unlike a mapping,
// whose first touch of every page costs a fault (slow or fast depending on
// the page cache and the virtual machine), this costs one copy from the page
// cache whatever state it is in. A read that comes up short of the size the
// file had when opened tells Intact() whether the file shrank. Closes the
// descriptor when it owns it. Bytes skipped are read all the same where the
// file ahead is not in the page cache (PageCacheProbe).
class PreadByteSource final : public ByteSource {
public:
    // Reads from `offset` on (a failed fstat leaves the size unknown).
    PreadByteSource(int fd, bool owned, int64_t offset);
    ~PreadByteSource() override;
    PreadByteSource(const PreadByteSource &) = delete;
    PreadByteSource &operator=(const PreadByteSource &) = delete;
    int Get() override;
    std::size_t Read(void *buffer, std::size_t size) override;
    std::size_t Skip(std::size_t size) override;
    bool Failed() const override { return failed_; }
    int64_t BytesLeft() const override;
    // False with "file shrank while being read" once a read stopped short
    // because the file is now shorter than when it was opened.
    bool Intact(std::string *error) const override;
    const PageCacheProbe &probe() const { return probe_; }
    void AssumeCold() { probe_.AssumeCold(); }

private:
    std::size_t ReadAt(uint8_t *to, std::size_t size);
    // Reads `size` bytes from pos_ on into memory of its own and moves past
    // them; how many there were.
    std::size_t ReadThrough(std::size_t size);

    int fd_;
    bool owned_;
    bool failed_ = false;
    bool short_ = false;   // a read ended before the size known at open
    int64_t size_;         // when opened, or -1
    int64_t pos_;          // the next byte Get or Read hands out
    PageCacheProbe probe_;
    // Bytes from pos_ on, read ahead for Get (header lines).
    uint8_t ahead_[512];
    std::size_t ahead_begin_ = 0, ahead_end_ = 0;
};

class MemoryByteSource final : public ByteSource {
public:
    MemoryByteSource(const uint8_t *data, std::size_t size) : data_(data), size_(size) {}
    int Get() override;
    std::size_t Read(void *buffer, std::size_t size) override;
    std::size_t Skip(std::size_t size) override;
    std::size_t ReadInPlace(std::size_t size, uint8_t *buffer, const uint8_t **data) override;
    bool InMemory() const override { return true; }
    int64_t BytesLeft() const override { return static_cast<int64_t>(size_ - pos_); }

private:
    const uint8_t *data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

}  // namespace scdetect

#endif  // SCDETECT_BYTE_SOURCE_H
