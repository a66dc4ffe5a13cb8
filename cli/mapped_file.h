// A regular file mapped read-only, so that frames can be read where the page
// cache holds them. A file that shrinks while it is mapped would make a later
// access raise SIGBUS; the mapping catches that instead: the pages past the
// new end read as zeros from then on (as does the rest of the page the new
// end falls in, without any fault) and Intact() turns false, so the reader
// can stop with a message before anything computed from them is reported.
#ifndef SCDETECT_MAPPED_FILE_H
#define SCDETECT_MAPPED_FILE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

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

}  // namespace scdetect

#endif  // SCDETECT_MAPPED_FILE_H
