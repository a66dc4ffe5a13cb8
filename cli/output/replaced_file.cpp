/*
 * Writes an output file so that its name shows either the old content or the complete new one.
 * Create opens a temporary file next to the destination and wraps it in a stdio stream, whose
 * output arrives in Write. Finish flushes, sets owner and mode and closes; Rename then moves the
 * file over the destination and refuses to do so before a successful Finish. An object destroyed
 * before Rename removes its temporary file. Devices, pipes and the like are written directly, and
 * for them dir_ stays negative.
 */
#include "output/replaced_file.h"

#include "output/temporaries.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace scdetect {

namespace {

// A private name in `dir`, created for writing: never through a link
// there, never an existing file. -1 with errno on failure.
int CreateTemporary(int dir, std::string *name, int *slot) {
    static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[6];
        if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return -1;
        std::string candidate = ".scdetect-";
        // The - 1 leaves out the string's terminating null, so 62 characters remain to choose
        // from.
        for (unsigned char r : random) candidate += kChars[r % (sizeof kChars - 1)];
        // O_EXCL makes an existing name fail with EEXIST, even a dangling link, and only that
        // error leads to another attempt. Mode 0600 keeps other users out until Finish sets the
        // final mode.
        const int fd = openat(dir, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            *name = candidate;
            *slot = RegisterTemporary(dir, candidate.c_str());
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

// The process's umask, read without setting it (umask() would change it
// for every thread for a moment).
mode_t ProcessUmask() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    // Used when /proc cannot be read or has no Umask line.
    return 022;
}

// An error number of 0 becomes EIO, so that a failure is not described as success.
std::string Reason(int error_number) { return std::strerror(error_number ? error_number : EIO); }

}  // namespace

std::unique_ptr<ReplacedFile> ReplacedFile::Create(const std::string &path, Name name, std::string *error) {
    // Owned from the start, so each early return below runs the destructor on whatever has been
    // opened so far.
    std::unique_ptr<ReplacedFile> f(new ReplacedFile);
    f->path_ = path;
    std::string target = path;
    struct stat st;
    if (name == Name::kGiven) {
        // Judged by name because stat() follows /dev/stdout to what it is open on, which may be a
        // regular file after a shell redirection.
        const bool device_name = path.rfind("/dev/", 0) == 0 || path.rfind("/proc/", 0) == 0;
        if (device_name || (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))) {
            // /dev/stdout (whatever it is open on), a FIFO, a terminal:
            // written as it is.
            f->fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            if (f->fd_ < 0) {
                *error = Reason(errno);
                return nullptr;
            }
        } else {
            std::error_code ec;
            // Resolves links, so that the rename replaces the file a link points to and the link
            // itself stays.
            if (std::filesystem::exists(path, ec)) target = std::filesystem::canonical(path, ec).string();
            if (ec) {
                *error = ec.message();
                return nullptr;
            }
        }
    }
    if (f->fd_ < 0) {
        const std::filesystem::path destination(target);
        f->name_ = destination.filename().string();
        // A path such as "out/" has no file name and is reported as a directory.
        if (f->name_.empty() || f->name_ == "." || f->name_ == "..") {
            *error = Reason(EISDIR);
            return nullptr;
        }
        const std::string dir = destination.parent_path().string();
        // The directory stays open, so that the later rename and unlink act in the same one even
        // if its path changes meanwhile.
        f->dir_ = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (f->dir_ >= 0) f->fd_ = CreateTemporary(f->dir_, &f->temporary_, &f->slot_);
        if (f->fd_ < 0) {
            *error = Reason(errno);
            return nullptr;
        }
        // An existing regular file hands its permissions and owner on to its replacement; the mask
        // drops the set-id and sticky bits.
        if (fstatat(f->dir_, f->name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
            f->keep_ = true;
            f->mode_ = st.st_mode & 0777;
            f->owner_ = st.st_uid;
            f->group_ = st.st_gid;
        } else {
            // A new file gets what a plain open() would have given: 0666 with umask 022 is 0644.
            f->mode_ = 0666 & ~ProcessUmask();
        }
    }
    // There is no close callback, so fclose() flushes through Write but leaves fd_ open for
    // Finish. The stream holds the object's address, so the object must outlive it and stay in
    // place.
    const cookie_io_functions_t io = {nullptr, &ReplacedFile::Write, &ReplacedFile::Seek, nullptr};
    f->file_ = fopencookie(f.get(), "w", io);
    if (!f->file_) {
        *error = Reason(errno);
        return nullptr;
    }
    return f;
}

ssize_t ReplacedFile::Write(void *self, const char *data, std::size_t size) {
    ReplacedFile *f = static_cast<ReplacedFile *>(self);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = write(f->fd_, data + done, size - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // Keeps the first error, because errno may have changed by the time Finish reports it.
            // The short count returned tells stdio of the failure.
            if (!f->write_errno_) f->write_errno_ = n < 0 ? errno : EIO;
            break;
        }
    }
    return static_cast<ssize_t>(done);
}

int ReplacedFile::Seek(void *self, off_t *offset, int whence) {
    const off_t at = lseek(static_cast<ReplacedFile *>(self)->fd_, *offset, whence);
    if (at < 0) return -1;
    *offset = at;
    return 0;
}

ReplacedFile::~ReplacedFile() {
    // The order matters: fclose() may still write to fd_, and unlinkat() needs dir_ open.
    if (file_) std::fclose(file_);
    if (fd_ >= 0) close(fd_);
    if (!temporary_.empty()) unlinkat(dir_, temporary_.c_str(), 0);
    UnregisterTemporary(slot_);
    if (dir_ >= 0) close(dir_);
}

std::string ReplacedFile::WriteError() const { return write_errno_ ? Reason(write_errno_) : std::string(); }

bool ReplacedFile::Finish(std::string *error, bool sync) {
    if (!file_) {
        *error = Reason(write_errno_);
        return false;
    }
    // Cleared so that a stale value is not taken for the reason of a failed flush.
    errno = 0;
    bool ok = std::fflush(file_) == 0 && !std::ferror(file_) && write_errno_ == 0;
    int why = write_errno_ ? write_errno_ : errno;
    std::fclose(file_);
    file_ = nullptr;
    if (ok && dir_ >= 0) {
        struct stat st;
        if (keep_ && fstat(fd_, &st) == 0 && (st.st_uid != owner_ || st.st_gid != group_)) {
            // Only root may give a file away; anyone may keep a group they
            // are in. Otherwise the file is the tool's user's.
            const bool kept = fchown(fd_, owner_, group_) == 0 || fchown(fd_, static_cast<uid_t>(-1), group_) == 0;
            static_cast<void>(kept);
        }
        // The mode is widened from 0600 only after the group has been settled. fsync() comes last
        // and so covers the data and these changes before any rename.
        if (fchmod(fd_, mode_) != 0 || (sync && fsync(fd_) != 0)) ok = false, why = errno;
    }
    // close() can report a delayed write error, so its result counts. fd_ is given up either way,
    // as closing the number again could hit another file.
    if (close(fd_) != 0 && ok) ok = false, why = errno;
    fd_ = -1;
    if (!ok) {
        // Leaves an error recorded after any failure, which makes Rename refuse.
        if (!write_errno_) write_errno_ = why ? why : EIO;
        *error = Reason(write_errno_);
    }
    return ok;
}

bool ReplacedFile::Rename(std::string *error, bool sync_directory) {
    if (file_ || fd_ >= 0 || write_errno_) {
        *error = file_ || fd_ >= 0 ? "not finished" : Reason(write_errno_);
        return false;
    }
    // Written directly to its destination, so there is nothing to move.
    if (dir_ < 0) return true;
    if (renameat(dir_, temporary_.c_str(), dir_, name_.c_str()) != 0) {
        *error = Reason(errno);
        return false;  // the destructor removes the temporary file
    }
    // The temporary name no longer exists; clearing it keeps the destructor from trying to unlink
    // it.
    temporary_.clear();
    UnregisterTemporary(slot_);
    slot_ = -1;
    if (sync_directory) fsync(dir_);  // the new name on disk too; a failure here loses nothing of the file
    return true;
}

// Best effort: failures are not reported.
void SyncDirectoryOf(const std::string &path) {
    const std::string dir = std::filesystem::path(path).parent_path().string();
    const int fd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// Flushes the whole file system that holds the directory, so one call can cover many files
// finished without `sync`.
bool SyncFileSystemOf(const std::string &path, std::string *error) {
    const std::string dir = std::filesystem::path(path).parent_path().string();
    const int fd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool ok = fd >= 0 && syncfs(fd) == 0;
    // Read before close(), which may change errno.
    if (!ok) *error = Reason(errno);
    if (fd >= 0) close(fd);
    return ok;
}

bool SameFile(const std::string &a, const std::string &b) {
    struct stat sa, sb;
    // stat() follows links, so hard and symbolic links to one file match. Two paths to the same
    // device do not count as the same file.
    if (stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0)
        return S_ISREG(sa.st_mode) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    // Not there yet: the same name, however spelt (r.csv, ./r.csv, d/../r.csv).
    std::error_code ea, eb;
    const auto pa = std::filesystem::weakly_canonical(std::filesystem::absolute(a, ea), ea);
    const auto pb = std::filesystem::weakly_canonical(std::filesystem::absolute(b, eb), eb);
    return !ea && !eb && pa == pb;
}

// Returns an empty string when a file can be created in `dir`, else the reason. Really creating
// one also catches what permission bits do not show, such as a read-only mount.
std::string CheckWritableDirectory(const std::string &dir) {
    const int dir_fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) return Reason(errno);
    std::string name;
    int slot = -1;
    const int fd = CreateTemporary(dir_fd, &name, &slot);
    const std::string why = fd < 0 ? Reason(errno) : std::string();
    if (fd >= 0) {
        close(fd);
        unlinkat(dir_fd, name.c_str(), 0);
    }
    UnregisterTemporary(slot);
    close(dir_fd);
    return why;
}

}  // namespace scdetect
