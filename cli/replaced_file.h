// Output files that are replaced whole: written to a temporary file beside
// the destination and renamed over it at the end, so that a reader never
// sees half a report and a failed run leaves the old one in place.
#ifndef SCDETECT_REPLACED_FILE_H
#define SCDETECT_REPLACED_FILE_H

#include <cstdio>
#include <memory>
#include <string>

namespace scdetect {

class ReplacedFile {
public:
    // Creates the temporary file in the directory of the destination (of
    // the file it names when it is a symbolic link). A destination that is
    // not a regular file (a FIFO), or a name under /dev or /proc
    // (/dev/stdout), is written directly. Null
    // with a message when that cannot be done.
    static std::unique_ptr<ReplacedFile> Create(const std::string &path, std::string *error);
    ~ReplacedFile();  // removes the temporary file unless committed
    ReplacedFile(const ReplacedFile &) = delete;
    ReplacedFile &operator=(const ReplacedFile &) = delete;

    std::FILE *file() const { return file_; }
    // Flushes, syncs and closes the temporary file and renames it over the
    // destination; false with a message (the destination untouched) when
    // anything failed.
    bool Commit(std::string *error);

private:
    ReplacedFile(std::string path, std::string temporary, std::FILE *file)
        : path_(std::move(path)), temporary_(std::move(temporary)), file_(file) {}

    std::string path_, temporary_;
    std::FILE *file_;
};

// True when both names are the same regular file (through links too), or,
// when one does not exist yet, the same path. A terminal or a pipe read and
// written at once is no such clash.
bool SameFile(const std::string &a, const std::string &b);

// Empty when a file can be created in `dir`, else why not.
std::string CheckWritableDirectory(const std::string &dir);

}  // namespace scdetect

#endif  // SCDETECT_REPLACED_FILE_H
