/*
 * Delivers bytes in sequence from a stdio stream, a file descriptor, a memory buffer, or a run of
 * bytes already held followed by another source. Each source keeps its own position, which reads
 * and skips advance together, and a short count is how the end or an error shows. The stdio and
 * descriptor sources resume after EINTR unless their interrupted callback says to stop. The
 * replaying source drains its held bytes before it passes calls on to the source behind it.
 */
#include "byte_source.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstring>

namespace scdetect {

namespace {

bool IsRegularFile(std::FILE *file) {
    struct stat st;
    return fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// A pipe, a terminal or a failed fstat leaves seekable_ false, so skipping then reads and
// discards.
FileByteSource::FileByteSource(std::FILE *file, Ownership ownership, InterruptedFn interrupted)
    : file_(file), ownership_(ownership), seekable_(IsRegularFile(file)), interrupted_(std::move(interrupted)) {}

// A signal caught while stdio waits on a pipe ends fread with EINTR (the
// host program, e.g. Python, installs its handlers without SA_RESTART):
// no read error, so read on, unless the run is to stop.
bool FileByteSource::Retry() {
    // ferror is tested first because errno is stale after a plain end of file.
    if (!std::ferror(file_) || errno != EINTR || (interrupted_ && interrupted_())) return false;
    // The error indicator is sticky: left set, it would make Failed() report an error after a
    // successful retry.
    std::clearerr(file_);
    return true;
}

std::size_t FileByteSource::ReadFully(void *buffer, std::size_t size) {
    std::size_t done = 0;
    for (;;) {
        // Bytes delivered before an interruption stay counted, so a retry asks only for the
        // remainder.
        done += std::fread(static_cast<uint8_t *>(buffer) + done, 1, size - done, file_);
        if (done == size || !Retry()) return done;
    }
}

FileByteSource::~FileByteSource() {
    if (ownership_ == Ownership::kOwned) std::fclose(file_);
}

int FileByteSource::Get() {
    for (;;) {
        // The unlocked call takes no stream lock, so no other thread may use the stream meanwhile.
        const int c = getc_unlocked(file_);
        if (c != EOF || !Retry()) return c;
    }
}

std::size_t FileByteSource::Read(void *buffer, std::size_t size) { return ReadFully(buffer, size); }

std::size_t FileByteSource::Skip(std::size_t size) {
    if (size == 0) return 0;
    if (seekable_) {
        // Seeking past the end succeeds, so check against the file's size.
        const int64_t left = BytesLeft();
        if (left >= 0) {
            // At byte 950 of a 1000-byte file, a skip of 100 moves 50 and returns 50, as a short
            // read would.
            const std::size_t n = std::min(size, static_cast<std::size_t>(left));
            if (fseeko(file_, static_cast<off_t>(n), SEEK_CUR) == 0) return n;
        }
        // Seeking stays off from here on, and BytesLeft() answers -1 too.
        seekable_ = false;
    }
    constexpr std::size_t kChunk = 1 << 16;
    if (scratch_.empty()) scratch_.resize(kChunk);
    std::size_t done = 0;
    while (done < size) {
        const std::size_t want = std::min(size - done, kChunk);
        const std::size_t got = ReadFully(scratch_.data(), want);
        done += got;
        // ReadFully has already retried interruptions, so a short chunk means the end or an error.
        if (got < want) break;
    }
    return done;
}

bool FileByteSource::Failed() const { return std::ferror(file_) != 0; }

int64_t FileByteSource::BytesLeft() const {
    if (!seekable_) return -1;
    // ftello allows for what stdio has buffered, which the descriptor's own offset would not. If
    // the file has shrunk below this position, the result is 0, since -1 means unknown.
    const off_t here = ftello(file_);
    struct stat st;
    if (here < 0 || fstat(fileno(file_), &st) != 0) return -1;
    return static_cast<int64_t>(std::max<off_t>(st.st_size - here, 0));
}

int ReplayByteSource::Get() {
    // The cast keeps a held byte 0xFF at 255 instead of -1, the end marker.
    return pos_ < head_.size() ? static_cast<uint8_t>(head_[pos_++]) : rest_->Get();
}

std::size_t ReplayByteSource::Read(void *buffer, std::size_t size) {
    const std::size_t n = std::min(size, head_.size() - pos_);
    if (n) std::memcpy(buffer, head_.data() + pos_, n);
    pos_ += n;
    return n == size ? n : n + rest_->Read(static_cast<uint8_t *>(buffer) + n, size - n);
}

std::size_t ReplayByteSource::Skip(std::size_t size) {
    const std::size_t n = std::min(size, head_.size() - pos_);
    pos_ += n;
    return n == size ? n : n + rest_->Skip(size - n);
}

std::size_t ReplayByteSource::ReadSome(void *buffer, std::size_t size) {
    // Held bytes are returned alone, even if fewer than asked, so that they never wait on the
    // source behind.
    if (pos_ == head_.size()) return rest_->ReadSome(buffer, size);
    const std::size_t n = std::min(size, head_.size() - pos_);
    std::memcpy(buffer, head_.data() + pos_, n);
    pos_ += n;
    return n;
}

FdByteSource::~FdByteSource() {
    if (owned_) close(fd_);
}

std::size_t FdByteSource::ReadSome(void *buffer, std::size_t size) {
    for (;;) {
        const ssize_t n = read(fd_, buffer, size);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR || (interrupted_ && interrupted_())) {
            // Stopping on an interruption counts as a failure too, which tells this 0 from the end
            // of the stream.
            failed_ = true;
            return 0;
        }
    }
}

std::size_t FdByteSource::Read(void *buffer, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        // A pipe may return less than asked before its end, so only 0 ends the loop.
        const std::size_t n = ReadSome(static_cast<uint8_t *>(buffer) + done, size - done);
        if (n == 0) break;
        done += n;
    }
    return done;
}

int FdByteSource::Get() {
    uint8_t byte;
    return Read(&byte, 1) == 1 ? byte : -1;
}

std::size_t FdByteSource::Skip(std::size_t size) {
    uint8_t scratch[1 << 14];
    std::size_t done = 0;
    while (done < size) {
        const std::size_t n = Read(scratch, std::min(size - done, sizeof scratch));
        if (n == 0) break;
        done += n;
    }
    return done;
}

int64_t ReplayByteSource::BytesLeft() const {
    // An unknown remainder makes the total unknown, however many bytes are held.
    const int64_t rest = rest_->BytesLeft();
    return rest < 0 ? -1 : rest + static_cast<int64_t>(head_.size() - pos_);
}

int MemoryByteSource::Get() { return pos_ < size_ ? data_[pos_++] : -1; }

std::size_t MemoryByteSource::Read(void *buffer, std::size_t size) {
    const std::size_t n = std::min(size, size_ - pos_);
    if (n) std::memcpy(buffer, data_ + pos_, n);
    pos_ += n;
    return n;
}

std::size_t MemoryByteSource::ReadInPlace(std::size_t size, uint8_t *, const uint8_t **data) {
    *data = data_ + pos_;
    // The pointer is taken before Skip moves the position. Nothing is copied, so it is valid only
    // as long as the underlying memory, and near the end fewer than `size` bytes lie behind it.
    return Skip(size);
}

std::size_t MemoryByteSource::Skip(std::size_t size) {
    const std::size_t n = std::min(size, size_ - pos_);
    pos_ += n;
    return n;
}

}  // namespace scdetect
