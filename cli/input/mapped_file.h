// A regular file mapped read-only, so that frames can be read where the page
// cache holds them. A file that shrinks while it is mapped would make a later
// access raise SIGBUS; the mapping catches that instead: the pages past the
// new end read as zeros from then on (as does the rest of the page the new
// end falls in, without any fault) and Intact() turns false, so the reader
// can stop with a message before anything computed from them is reported.
#ifndef SCDETECT_MAPPED_FILE_H
#define SCDETECT_MAPPED_FILE_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "input/byte_source.h"

namespace scdetect {

class MappedFile {
public:
    // Maps the regular file open on `fd` (the mapping keeps its own
    // descriptor). Null when it cannot be mapped: not a regular file, empty,
    // too many mappings at once, or mmap refused; the caller reads it instead.
    static std::unique_ptr<MappedFile> Map(int fd);
    ~MappedFile();
    MappedFile(const MappedFile &) = delete;
    MappedFile &operator=(const MappedFile &) = delete;

    const uint8_t *data() const { return data_; }
    // Its own descriptor of the file, for reading it by offset instead.
    int fd() const { return fd_; }
    std::size_t size() const { return size_; }

    // True while the file still holds its first `through` bytes and no
    // access has faulted; else false with why: "file shrank while being
    // read", or "read error" when the file kept its size (an I/O error on a
    // mapped page faults the same way).
    bool Intact(std::size_t through, std::string *error) const;

    // Drops this process's page-table entries for the bytes before `until`,
    // which it will not read again (the page cache keeps the pages), so that
    // the process does not hold the whole file as it goes through it.
    void Release(const uint8_t *until);

private:
    MappedFile(int fd, uint8_t *data, std::size_t size, std::size_t length, int region);

    int fd_;
    uint8_t *data_;
    std::size_t size_;    // the file's size when mapped
    std::size_t length_;  // mapped bytes, whole pages
    int region_;          // its entry in the table the SIGBUS handler reads
    std::size_t released_ = 0;
};

// A mapped file's bytes, frames handed out where the page cache holds them,
// unless the machine makes that slow: the first touch of a mapped page
// costs a fault and a translation, a few microseconds a frame on one
// machine, hundreds on another, or the same one in another state (a
// virtual machine whose host must map its memory again). For the first
// frames it times that first touch (in the thread's CPU time) against a
// copy of the same frame by offset (pread), which goes through the
// kernel's own mapping of memory, and reads by offset from then on when
// the copy is the cheaper. What is read is the same either way. Where
// the file ahead is not in the page cache (PageCacheProbe) it is read by
// offset without timing, skipped planes included, so that the kernel's
// read-ahead keeps the disk busy.
class MappedFileByteSource final : public ByteSource {
public:
    // kTimed chooses as above; the others are fixed from the start.
    enum class Reading { kTimed, kInPlace, kByOffset };
    explicit MappedFileByteSource(std::unique_ptr<MappedFile> mapped, Reading reading = Reading::kTimed)
        : mapped_(std::move(mapped)),
          probe_(mapped_->fd(), static_cast<int64_t>(mapped_->size()), PageCacheProbe::kDistance,
                 PageCacheProbe::kStep, mapped_->data()),
          timed_(reading == Reading::kTimed),
          copying_(reading == Reading::kByOffset) {}
    int Get() override { return pos_ < mapped_->size() ? mapped_->data()[pos_++] : -1; }
    std::size_t Read(void *buffer, std::size_t size) override;
    std::size_t Skip(std::size_t size) override;
    std::size_t ReadInPlace(std::size_t size, uint8_t *buffer, const uint8_t **data) override;
    bool Failed() const override { return failed_; }
    int64_t BytesLeft() const override { return static_cast<int64_t>(mapped_->size() - pos_); }
    // A read by offset that came up short of the mapped size counts as far
    // as it was meant to reach.
    bool Intact(std::string *error) const override { return mapped_->Intact(std::max(pos_, through_), error); }
    // Only frames copied by offset need the caller's buffer; the choice is
    // timed without it.
    bool NeedsBuffer() const override { return copying_; }
    // True once frames are copied by offset.
    bool Copying() const { return copying_; }
    const PageCacheProbe &probe() const { return probe_; }
    // Reads as where the file is not in the cache: by offset unless fixed
    // in place, skipped planes read through.
    void AssumeCold() {
        probe_.AssumeCold();
        if (timed_) copying_ = true;
        timed_ = false;
    }

private:
    // Frames timed before choosing, after the first (whose pages the
    // header's reading may have touched).
    static constexpr int kTrialFrames = 4;

    std::unique_ptr<MappedFile> mapped_;
    PageCacheProbe probe_;
    std::size_t pos_ = 0;
    std::size_t through_ = 0;  // the end of the last read by offset
    bool failed_ = false;
    bool timed_;
    bool copying_;
    int frames_ = 0;
    int64_t touch_ns_[kTrialFrames] = {};
    int64_t copy_ns_ = -1;
};

}  // namespace scdetect

#endif  // SCDETECT_MAPPED_FILE_H
