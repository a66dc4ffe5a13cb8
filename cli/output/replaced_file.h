// Output files that are replaced whole: written to a temporary file beside
// the destination and renamed over it at the end, so that a reader never
// sees half a file and a failed run leaves the old one in place.
//
// The new file keeps the permission bits (and, where the system lets the
// tool, the owner) of the file it replaces; a new name gets the mode any
// new file gets. Renaming makes a new file: other hard links to the old one
// keep the old contents.
#ifndef SCDETECT_REPLACED_FILE_H
#define SCDETECT_REPLACED_FILE_H

#include <sys/types.h>

#include <cstdio>
#include <memory>
#include <string>

namespace scdetect {

class ReplacedFile {
public:
    enum class Name {
        // A name the user gave (-o, --stats): through a symbolic link, the
        // file it names is replaced; a destination that is not a regular
        // file (a FIFO), or a name under /dev or /proc (/dev/stdout), is
        // written directly.
        kGiven,
        // A name the tool made inside an output directory (an image, a
        // piece): whatever has that name there, a symbolic link included,
        // is replaced by the new file, and never written through.
        kInDirectory,
    };
    // Null with the system's reason when the file cannot be created.
    static std::unique_ptr<ReplacedFile> Create(const std::string &path, Name name, std::string *error);
    ~ReplacedFile();  // removes the temporary file unless renamed
    ReplacedFile(const ReplacedFile &) = delete;
    ReplacedFile &operator=(const ReplacedFile &) = delete;

    // Writes go straight to the file's descriptor; the first one that
    // fails is remembered with its reason.
    std::FILE *file() const { return file_; }
    // The reason of the first write that failed, or empty.
    std::string WriteError() const;
    // Flushes, syncs and closes the file: false with the system's reason
    // when any write failed, nothing renamed yet. A caller that syncs many
    // files at once (SyncFileSystemOf) before renaming them passes
    // sync = false.
    bool Finish(std::string *error, bool sync = true);
    // After Finish: renames the temporary file over the destination; false
    // with the reason, the destination untouched. Directly written files
    // have nothing to rename. The directory is synced too unless the caller
    // syncs it once for many files (SyncDirectoryOf).
    bool Rename(std::string *error, bool sync_directory = true);
    bool Commit(std::string *error) { return Finish(error) && Rename(error); }

private:
    ReplacedFile() = default;
    static ssize_t Write(void *self, const char *data, std::size_t size);
    static int Seek(void *self, off_t *offset, int whence);

    std::string path_;
    int dir_ = -1;          // the destination's directory, when replaced
    std::string name_;      // the destination's name in it
    std::string temporary_; // the temporary file's name in it
    int slot_ = -1;         // its entry among the files removed on a signal
    int fd_ = -1;
    std::FILE *file_ = nullptr;
    int write_errno_ = 0;
    bool keep_ = false;     // an old file's mode, owner and group are kept
    unsigned mode_ = 0;
    unsigned owner_ = 0, group_ = 0;
};

// Makes SIGINT, SIGTERM, SIGHUP, SIGPIPE and SIGXFSZ, where they would end
// the process, first remove the temporary files not yet renamed, then end
// it as they would have. For the tool's own process; a program that runs
// the tool inside itself keeps its own handlers.
void RemoveTemporariesOnSignals();

// Syncs the directory that holds `path`, so that names renamed into it
// are on disk too. A failure loses nothing of the files.
void SyncDirectoryOf(const std::string &path);

// Syncs every file written to the file system that holds `path`'s
// directory, in one wait for the disk: false with the system's reason.
bool SyncFileSystemOf(const std::string &path, std::string *error);

// True when both names are the same regular file (through links too), or,
// when one does not exist yet, the same path once both are absolute. A
// terminal or a pipe read and written at once is no such clash.
bool SameFile(const std::string &a, const std::string &b);

// Empty when a file can be created in `dir`, else why not.
std::string CheckWritableDirectory(const std::string &dir);

}  // namespace scdetect

#endif  // SCDETECT_REPLACED_FILE_H
