/*
 * Delivers bytes in forward order from a stdio stream, a descriptor, a block of memory, or a saved
 * head followed by another source. The Read methods fill the buffer as far as they can, so a short
 * count means end or failure, while ReadSome settles for what is at hand. The pread source keeps
 * its own position beside a small read-ahead buffer and leaves the descriptor's offset alone. It
 * also probes the page cache ahead of its reads, and the answer decides whether a skipped gap is
 * jumped over or read through.
 */
#include "input/byte_source.h"

#include <fcntl.h>
#include <sys/mman.h>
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

// Gives -1 for anything but a regular file, which callers take as size unknown.
int64_t RegularSize(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : -1;
}

}  // namespace

FileByteSource::FileByteSource(std::FILE *file, Ownership ownership, InterruptedFn interrupted)
    : file_(file), ownership_(ownership), seekable_(IsRegularFile(file)), interrupted_(std::move(interrupted)) {}

// A signal caught while stdio waits on a pipe ends fread with EINTR (the
// host program, e.g. Python, installs its handlers without SA_RESTART):
// no read error, so read on, unless the run is to stop.
bool FileByteSource::Retry() {
    // ferror tells an error from a plain end of input, where errno may be left over from an
    // earlier call.
    if (!std::ferror(file_) || errno != EINTR || (interrupted_ && interrupted_())) return false;
    // The error flag is sticky: left set, it would make Failed() report an interruption that was
    // overcome.
    std::clearerr(file_);
    return true;
}

std::size_t FileByteSource::ReadFully(void *buffer, std::size_t size) {
    std::size_t done = 0;
    for (;;) {
        // An interrupted fread may have delivered part of the data. If 4 of 10 bytes came, the
        // next round asks for 6 at offset 4.
        done += std::fread(static_cast<uint8_t *>(buffer) + done, 1, size - done, file_);
        if (done == size || !Retry()) return done;
    }
}

FileByteSource::~FileByteSource() {
    if (ownership_ == Ownership::kOwned) std::fclose(file_);
}

int FileByteSource::Get() {
    for (;;) {
        // Takes no stream lock, so no other thread may use the stream meanwhile.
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
            // With 100 bytes left, a skip of 150 moves 100 and returns 100, as reading would.
            const std::size_t n = std::min(size, static_cast<std::size_t>(left));
            if (fseeko(file_, static_cast<off_t>(n), SEEK_CUR) == 0) return n;
        }
        // From here on skips are done by reading, and BytesLeft() answers -1.
        seekable_ = false;
    }
    constexpr std::size_t kChunk = 1 << 16;
    if (scratch_.empty()) scratch_.resize(kChunk);
    std::size_t done = 0;
    while (done < size) {
        const std::size_t want = std::min(size - done, kChunk);
        const std::size_t got = ReadFully(scratch_.data(), want);
        done += got;
        if (got < want) break;
    }
    return done;
}

bool FileByteSource::Failed() const { return std::ferror(file_) != 0; }

int64_t FileByteSource::BytesLeft() const {
    if (!seekable_) return -1;
    const off_t here = ftello(file_);
    struct stat st;
    if (here < 0 || fstat(fileno(file_), &st) != 0) return -1;
    // A position beyond the end, as after the file shrank, counts as nothing left.
    return static_cast<int64_t>(std::max<off_t>(st.st_size - here, 0));
}

int ReplayByteSource::Get() {
    // The cast keeps a head byte of 0xFF at 255; as a signed char it would come out as -1, the end
    // mark.
    return pos_ < head_.size() ? static_cast<uint8_t>(head_[pos_++]) : rest_->Get();
}

std::size_t ReplayByteSource::Read(void *buffer, std::size_t size) {
    const std::size_t n = std::min(size, head_.size() - pos_);
    if (n) std::memcpy(buffer, head_.data() + pos_, n);
    pos_ += n;
    // With 3 head bytes left and 10 wanted, 3 are copied and the other 7 are asked of the rest.
    return n == size ? n : n + rest_->Read(static_cast<uint8_t *>(buffer) + n, size - n);
}

std::size_t ReplayByteSource::Skip(std::size_t size) {
    const std::size_t n = std::min(size, head_.size() - pos_);
    pos_ += n;
    return n == size ? n : n + rest_->Skip(size - n);
}

std::size_t ReplayByteSource::ReadSome(void *buffer, std::size_t size) {
    // Head and rest are not mixed in one call, so bytes at hand are returned without waiting on
    // the rest.
    if (pos_ == head_.size()) return rest_->ReadSome(buffer, size);
    const std::size_t n = std::min(size, head_.size() - pos_);
    std::memcpy(buffer, head_.data() + pos_, n);
    pos_ += n;
    return n;
}

FdByteSource::~FdByteSource() {
    if (owned_) close(fd_);
}

// Returns 0 at the end and on failure alike; failed_ tells them apart. An interrupted read is
// repeated unless the callback asks to stop, which counts as a failure.
std::size_t FdByteSource::ReadSome(void *buffer, std::size_t size) {
    for (;;) {
        const ssize_t n = read(fd_, buffer, size);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR || (interrupted_ && interrupted_())) {
            failed_ = true;
            return 0;
        }
    }
}

std::size_t FdByteSource::Read(void *buffer, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const std::size_t n = ReadSome(static_cast<uint8_t *>(buffer) + done, size - done);
        if (n == 0) break;
        done += n;
    }
    return done;
}

int FdByteSource::Get() {
    uint8_t byte;
    // Costs a system call per byte, but nothing is read ahead, so the descriptor stands right
    // after the last byte delivered.
    return Read(&byte, 1) == 1 ? byte : -1;
}

// Reads and discards, which also works on pipes.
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

PageCacheProbe::PageCacheProbe(int fd, int64_t size, int64_t distance, int64_t step, const uint8_t *mapped)
    : fd_(fd), size_(size), distance_(distance), step_(step), mapped_(mapped) {
    // Offset 0 with length 0 covers the whole file.
    if (size_ > 0) posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
}

void PageCacheProbe::At(int64_t pos) {
    if (size_ <= 0 || pos < next_) return;
    // Limits probing to one per step: with a step of 100, a probe at 250 makes calls below 350
    // return at once.
    next_ = pos + step_;
    if (!probing_) return;
    ++probes_;
    // Through a mapping, which reads nothing: a read there, even one that
    // does not wait, would start the kernel's read-ahead at that place and
    // make it take the reader's own reads for random ones.
    static const auto page = static_cast<int64_t>(sysconf(_SC_PAGESIZE));
    // Clamps to the last byte, then rounds down to a page start, as mmap and mincore require. With
    // 4096-byte pages and a size of 10000, a target past the end becomes 9999, then 8192.
    const int64_t at = std::min(pos + distance_, size_ - 1) & ~(page - 1);
    unsigned char resident = 1;
    if (mapped_) {
        // Where the process has mapped the page, it is in the cache.
        void *here = const_cast<uint8_t *>(mapped_ + at);
        cold_ = mincore(here, static_cast<std::size_t>(page), &resident) == 0 && (resident & 1) == 0;
        return;
    }
    void *map = mmap(nullptr, static_cast<std::size_t>(page), PROT_READ, MAP_SHARED, fd_, static_cast<off_t>(at));
    if (map == MAP_FAILED) {
        // Not to be mapped: take it as in the cache, as before.
        probing_ = false;
        cold_ = false;
        return;
    }
    // Only the lowest bit of the answer is defined. If mincore fails, the page counts as cached.
    cold_ = mincore(map, static_cast<std::size_t>(page), &resident) == 0 && (resident & 1) == 0;
    munmap(map, static_cast<std::size_t>(page));
}

// probe_ is built from size_, so size_ must be declared before it in the class. An unknown size of
// -1 keeps the probe idle.
PreadByteSource::PreadByteSource(int fd, bool owned, int64_t offset)
    : fd_(fd), owned_(owned), size_(RegularSize(fd)), pos_(offset), probe_(fd, size_) {}

PreadByteSource::~PreadByteSource() {
    if (owned_) close(fd_);
}

// Reads from pos_ without moving it; callers advance pos_ by what they use.
std::size_t PreadByteSource::ReadAt(uint8_t *to, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = pread(fd_, to + done, size - done, static_cast<off_t>(pos_) + static_cast<off_t>(done));
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failed_ = true;
        // The data ended before the size seen at opening; Intact() later checks whether the file
        // shrank.
        if (size_ >= 0 && pos_ + static_cast<int64_t>(done) < size_) short_ = true;
        break;
    }
    return done;
}

int PreadByteSource::Get() {
    // pos_ counts bytes delivered, not bytes fetched, so it matches the file offset to read from
    // only once the buffer is empty.
    if (ahead_begin_ == ahead_end_) {
        ahead_begin_ = 0;
        ahead_end_ = ReadAt(ahead_, sizeof ahead_);
        if (ahead_end_ == 0) return -1;
    }
    ++pos_;
    return ahead_[ahead_begin_++];
}

std::size_t PreadByteSource::Read(void *buffer, std::size_t size) {
    auto *to = static_cast<uint8_t *>(buffer);
    const std::size_t held = std::min(size, ahead_end_ - ahead_begin_);
    if (held) std::memcpy(to, ahead_ + ahead_begin_, held);
    ahead_begin_ += held;
    pos_ += static_cast<int64_t>(held);
    if (held == size) return size;
    // What was read ahead is used up: the rest comes straight from the file.
    ahead_begin_ = ahead_end_ = 0;
    probe_.At(pos_);
    const std::size_t got = ReadAt(to + held, size - held);
    pos_ += static_cast<int64_t>(got);
    return held + got;
}

std::size_t PreadByteSource::Skip(std::size_t size) {
    const std::size_t held = std::min(size, ahead_end_ - ahead_begin_);
    ahead_begin_ += held;
    pos_ += static_cast<int64_t>(held);
    if (held == size) return size;
    ahead_begin_ = ahead_end_ = 0;
    // Up to the end the file had when opened; should it have shrunk since,
    // the next read comes up short and tells.
    std::size_t n = size - held;
    // With size 100 and position 90, a skip of 50 becomes 10. An unknown size sets no limit.
    if (size_ >= 0) n = std::min(n, static_cast<std::size_t>(std::max<int64_t>(size_ - pos_, 0)));
    // A gap, not a seek far ahead (a start time), is read through.
    if (probe_.Cold() && n <= static_cast<std::size_t>(PageCacheProbe::kDistance)) return held + ReadThrough(n);
    pos_ += static_cast<int64_t>(n);
    return held + n;
}

std::size_t PreadByteSource::ReadThrough(std::size_t size) {
    uint8_t piece[PageCacheProbe::kPiece];
    std::size_t done = 0;
    while (done < size) {
        const std::size_t want = std::min(size - done, sizeof piece);
        const std::size_t got = ReadAt(piece, want);
        // Must move before the next round, since ReadAt starts from pos_.
        pos_ += static_cast<int64_t>(got);
        done += got;
        if (got < want) break;
    }
    return done;
}

int64_t PreadByteSource::BytesLeft() const { return size_ < 0 ? -1 : std::max<int64_t>(size_ - pos_, 0); }

// A read cut short while the file kept its size is not reported here; read errors are recorded in
// failed_.
bool PreadByteSource::Intact(std::string *error) const {
    if (!short_) return true;
    struct stat st;
    if (fstat(fd_, &st) == 0 && static_cast<int64_t>(st.st_size) < size_) {
        *error = "file shrank while being read";
        return false;
    }
    return true;
}

int64_t ReplayByteSource::BytesLeft() const {
    const int64_t rest = rest_->BytesLeft();
    // An unknown rest makes the total unknown, even with head bytes left.
    return rest < 0 ? -1 : rest + static_cast<int64_t>(head_.size() - pos_);
}

int MemoryByteSource::Get() { return pos_ < size_ ? data_[pos_++] : -1; }

std::size_t MemoryByteSource::Read(void *buffer, std::size_t size) {
    // pos_ never passes size_, so the subtraction cannot wrap.
    const std::size_t n = std::min(size, size_ - pos_);
    if (n) std::memcpy(buffer, data_ + pos_, n);
    pos_ += n;
    return n;
}

// Hands out a pointer into the source's own memory and leaves the caller's buffer untouched. The
// pointer is taken before Skip moves the position, and is good only while that memory lives.
std::size_t MemoryByteSource::ReadInPlace(std::size_t size, uint8_t *, const uint8_t **data) {
    *data = data_ + pos_;
    return Skip(size);
}

std::size_t MemoryByteSource::Skip(std::size_t size) {
    const std::size_t n = std::min(size, size_ - pos_);
    pos_ += n;
    return n;
}

}  // namespace scdetect
