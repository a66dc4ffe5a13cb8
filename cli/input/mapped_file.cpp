#include "input/mapped_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace scdetect {

namespace {

// The live mappings, for the SIGBUS handler, which may only read them. One
// per input being read at the same time (at most --jobs of them).
constexpr int kRegions = 256;
struct Region {
    std::atomic<bool> used{false};
    std::atomic<uintptr_t> begin{0};  // 0 while the entry is not published
    std::atomic<uintptr_t> end{0};
    std::atomic<bool> faulted{false};
};
Region g_regions[kRegions];

struct sigaction g_previous;
uintptr_t g_page_size = 4096;

// A synchronous SIGBUS runs on the thread that made the access. When the
// address lies in one of our mappings, the file has shrunk under it (or a
// page of it could not be read): zero pages replace the rest of the mapping,
// so the access reads zeros when it is retried on return. mmap is a bare
// system call here, safe in a handler.
void OnSigbus(int, siginfo_t *info, void *) {
    const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
    if (info->si_code > 0) {
        for (Region &r : g_regions) {
            const uintptr_t begin = r.begin.load(std::memory_order_acquire);
            const uintptr_t end = r.end.load(std::memory_order_acquire);
            if (begin == 0 || address < begin || address >= end) continue;
            const uintptr_t page = address & ~(g_page_size - 1);
            if (mmap(reinterpret_cast<void *>(page), end - page, PROT_READ,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED)
                break;
            r.faulted.store(true, std::memory_order_release);
            return;
        }
    }
    // Not ours: hand it to whatever handled SIGBUS before (by default, the
    // crash it would have been). A fault repeats on return; a sent signal is
    // raised again.
    sigaction(SIGBUS, &g_previous, nullptr);
    if (info->si_code <= 0) raise(SIGBUS);
}

bool InstallHandler() {
    g_page_size = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    struct sigaction action = {};
    action.sa_sigaction = OnSigbus;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    return sigaction(SIGBUS, &action, &g_previous) == 0;
}

int ClaimRegion(uintptr_t begin, uintptr_t end) {
    for (int i = 0; i < kRegions; ++i) {
        Region &r = g_regions[i];
        bool free = false;
        if (!r.used.compare_exchange_strong(free, true)) continue;
        r.faulted.store(false, std::memory_order_relaxed);
        r.end.store(end, std::memory_order_relaxed);
        r.begin.store(begin, std::memory_order_release);
        return i;
    }
    return -1;
}

}  // namespace

std::unique_ptr<MappedFile> MappedFile::Map(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return nullptr;
    static const bool handler_installed = InstallHandler();
    if (!handler_installed) return nullptr;
    const auto size = static_cast<std::size_t>(st.st_size);
    const std::size_t length = (size + g_page_size - 1) & ~(g_page_size - 1);
    void *data = mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
    if (data == MAP_FAILED) return nullptr;
    const auto begin = reinterpret_cast<uintptr_t>(data);
    const int own_fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    const int region = own_fd < 0 ? -1 : ClaimRegion(begin, begin + length);
    if (region < 0) {
        if (own_fd >= 0) close(own_fd);
        munmap(data, length);
        return nullptr;
    }
    // Frames are read front to back: read ahead further, drop behind sooner.
    madvise(data, length, MADV_SEQUENTIAL);
    return std::unique_ptr<MappedFile>(new MappedFile(own_fd, static_cast<uint8_t *>(data), size, length, region));
}

MappedFile::MappedFile(int fd, uint8_t *data, std::size_t size, std::size_t length, int region)
    : fd_(fd), data_(data), size_(size), length_(length), region_(region) {}

MappedFile::~MappedFile() {
    Region &r = g_regions[region_];
    r.begin.store(0, std::memory_order_release);
    munmap(data_, length_);
    r.end.store(0, std::memory_order_relaxed);
    r.used.store(false, std::memory_order_release);
    close(fd_);
}

bool MappedFile::Intact(std::size_t through, std::string *error) const {
    const bool faulted = g_regions[region_].faulted.load(std::memory_order_acquire);
    // The page the file's end falls in reads as zeros past it without a
    // fault, so the size has to be asked for.
    struct stat st;
    const bool sized = fstat(fd_, &st) == 0;
    const auto now = sized ? static_cast<uint64_t>(st.st_size) : uint64_t{size_};
    if (now < through || (faulted && now < size_)) {
        *error = "file shrank while being read";
        return false;
    }
    if (faulted) {
        *error = "read error";
        return false;
    }
    return true;
}

void MappedFile::Release(const uint8_t *until) {
    // In steps of a few megabytes, to keep the system calls rare.
    constexpr std::size_t kStep = std::size_t{8} << 20;
    // Up to a 2 MiB boundary of the address space only: the kernel maps a
    // 2 MiB folio of the page cache with one entry for the whole block, and
    // dropping part of the block drops that entry, so that the rest of it,
    // still to be read, would be faulted in again 16 pages at a time.
    constexpr uintptr_t kBlock = uintptr_t{2} << 20;
    const uintptr_t begin = reinterpret_cast<uintptr_t>(data_);
    const uintptr_t end = reinterpret_cast<uintptr_t>(until) & ~(kBlock - 1);
    if (end <= begin) return;
    const std::size_t offset = end - begin;
    if (offset < released_ + kStep) return;
    madvise(data_ + released_, offset - released_, MADV_DONTNEED);
    released_ = offset;
}

namespace {

// The calling thread's CPU time, user and system: the faults and the copy
// in the kernel count, and so does a host that is slow to map the guest's
// memory (the vCPU runs the while); the turns of other processes do not. By
// the clock on the wall, a trial preempted halfway on a loaded machine made
// one run in fifteen (load 60) copy every 4K frame, 1.3 x the CPU time.
int64_t NowNs() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Reads `size` bytes at `offset`, fewer only at the end or on an error.
std::size_t ReadAt(int fd, uint8_t *to, std::size_t size, std::size_t offset, bool *failed) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = pread(fd, to + done, size - done, static_cast<off_t>(offset + done));
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n == 0 || errno != EINTR) {
            if (n < 0) *failed = true;
            break;
        }
    }
    return done;
}

}  // namespace

std::size_t MappedFileByteSource::Read(void *buffer, std::size_t size) {
    const std::size_t n = std::min(size, mapped_->size() - pos_);
    if (n) std::memcpy(buffer, mapped_->data() + pos_, n);
    pos_ += n;
    return n;
}

std::size_t MappedFileByteSource::Skip(std::size_t size) {
    const std::size_t n = std::min(size, mapped_->size() - pos_);
    if (copying_ && probe_.Cold() && n <= static_cast<std::size_t>(PageCacheProbe::kDistance)) {
        // A gap read through (see PageCacheProbe), into memory of its own.
        uint8_t piece[PageCacheProbe::kPiece];
        std::size_t done = 0;
        while (done < n) {
            const std::size_t want = std::min(n - done, sizeof piece);
            const std::size_t got = ReadAt(mapped_->fd(), piece, want, pos_ + done, &failed_);
            done += got;
            if (got < want) break;
        }
        through_ = pos_ + n;
        pos_ += done;
        return done;
    }
    pos_ += n;
    return n;
}

std::size_t MappedFileByteSource::ReadInPlace(std::size_t size, uint8_t *buffer, const uint8_t **data) {
    const std::size_t n = std::min(size, mapped_->size() - pos_);
    const uint8_t *here = mapped_->data() + pos_;
    if (copying_) {
        const std::size_t got = ReadAt(mapped_->fd(), buffer, n, pos_, &failed_);
        *data = buffer;
        through_ = pos_ + n;
        pos_ += got;
        mapped_->Release(mapped_->data() + pos_);
        probe_.At(static_cast<int64_t>(pos_));
        return got;
    }
    *data = here;
    const int trial = frames_++ - 1;
    if (timed_ && trial >= 0 && trial < kTrialFrames && n >= 4096) {
        // The first touch of each page, as the detector would make it.
        const int64_t start = NowNs();
        volatile uint8_t sink = 0;
        for (std::size_t i = 0; i < n; i += 4096) sink = sink + here[i];
        touch_ns_[trial] = NowNs() - start;
        if (copy_ns_ < 0) {
            // The same frame by offset, now that its pages are in the cache:
            // a piece at a time into memory of its own, so that no frame
            // buffer is needed unless copying is chosen. Against a whole
            // frame into one buffer the pieces took 1.0 to 1.16 x its time
            // (bench/read_patterns.cpp, 1080p and 4K): far less than what
            // separates the touch from the copy when either is the clear
            // choice.
            uint8_t piece[PageCacheProbe::kPiece];
            const int64_t copy_start = NowNs();
            bool failed = false;
            std::size_t got = 0;
            while (got < n && !failed) {
                const std::size_t want = std::min(n - got, sizeof piece);
                const std::size_t read = ReadAt(mapped_->fd(), piece, want, pos_ + got, &failed);
                got += read;
                if (read < want) break;
            }
            copy_ns_ = got == n && !failed ? NowNs() - copy_start : INT64_MAX;
        }
        if (trial == kTrialFrames - 1) {
            std::sort(touch_ns_, touch_ns_ + kTrialFrames);
            copying_ = touch_ns_[kTrialFrames / 2] > copy_ns_;
        }
    }
    pos_ += n;
    // Nothing before this frame is read again: its page-table entries go.
    mapped_->Release(here);
    // From the next frame on (whose buffer the caller has yet to provide),
    // a file that is not in the cache is read by offset: touching its
    // pages would time the disk, and leave gaps.
    probe_.At(static_cast<int64_t>(pos_));
    if (timed_ && probe_.Cold()) {
        timed_ = false;
        copying_ = true;
    }
    return n;
}

}  // namespace scdetect
