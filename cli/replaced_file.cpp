/*
 * Writes an output file under a temporary name and moves it into place at the end. Create decides
 * between that and writing directly, which an empty temporary_ marks for the later steps. The
 * caller writes through file() and then calls Commit, which closes the file whether or not it
 * succeeds. An object destroyed without Commit closes its file and removes the temporary one.
 */
#include "replaced_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace scdetect {

namespace {

// A private name in `dir`, created and open for writing; -1 on failure.
int CreateTemporary(const std::string &dir, std::string *name) {
    // The temporary file has to be in the destination's own directory, since rename does not work
    // across file systems. A bare name such as "a.csv" has an empty parent path, which stands for
    // the current directory.
    std::string pattern = (dir.empty() ? std::string(".") : dir) + "/.scdetect-XXXXXX";
    // mkostemp writes the chosen name over the X characters, so it needs a writable, terminated
    // buffer.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = mkostemp(buffer.data(), O_CLOEXEC);
    if (fd >= 0) *name = buffer.data();
    return fd;
}

}  // namespace

std::unique_ptr<ReplacedFile> ReplacedFile::Create(const std::string &path, std::string *error) {
    struct stat st;
    const bool device_name = path.rfind("/dev/", 0) == 0 || path.rfind("/proc/", 0) == 0;
    if (device_name || (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))) {
        // /dev/stdout (whatever it is open on), a FIFO, a terminal: written
        // as it is.
        std::FILE *file = std::fopen(path.c_str(), "w");
        if (!file) {
            *error = std::strerror(errno);
            return nullptr;
        }
        return std::unique_ptr<ReplacedFile>(new ReplacedFile(path, "", file));
    }
    // Through a symbolic link, the file it names is replaced.
    std::error_code ec;
    // A missing file is no error to exists(), so a new name is kept as given.
    const std::filesystem::path target = std::filesystem::exists(path, ec)
                                             ? std::filesystem::canonical(path, ec)
                                             : std::filesystem::path(path);
    if (ec) {
        *error = ec.message();
        return nullptr;
    }
    const std::string dir = target.parent_path().string();
    std::string temporary;
    const int fd = CreateTemporary(dir, &temporary);
    if (fd < 0) {
        *error = std::strerror(errno);
        return nullptr;
    }
    // mkstemp makes the file private; give it the mode a new file would get.
    const mode_t mask = umask(0);
    // umask can be read only by setting it, so the old value goes back at once. With a mask of 022
    // the file gets mode 0644.
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    std::FILE *file = fdopen(fd, "w");
    if (!file) {
        *error = std::strerror(errno);
        // Without a stream the descriptor still has to be closed here. The reason is taken first,
        // as close and unlink may change errno.
        close(fd);
        unlink(temporary.c_str());
        return nullptr;
    }
    return std::unique_ptr<ReplacedFile>(new ReplacedFile(target.string(), temporary, file));
}

// Commit sets file_ to null, so nothing is closed or removed twice.
ReplacedFile::~ReplacedFile() {
    if (file_) {
        std::fclose(file_);
        if (!temporary_.empty()) unlink(temporary_.c_str());
    }
}

bool ReplacedFile::Commit(std::string *error) {
    // The order matters: fflush passes the buffered data to the system, fsync brings it to the
    // disk, and only then may the rename make it visible. Pipes and terminals cannot be synced, so
    // directly written files skip that step.
    bool ok = std::fflush(file_) == 0 && !std::ferror(file_) && (temporary_.empty() || fsync(fileno(file_)) == 0);
    if (!ok) *error = std::strerror(errno ? errno : EIO);
    const int closed = std::fclose(file_);
    file_ = nullptr;
    if (ok && closed != 0) {
        *error = std::strerror(errno);
        ok = false;
    }
    if (temporary_.empty()) return ok;
    if (ok && std::rename(temporary_.c_str(), path_.c_str()) != 0) {
        *error = std::strerror(errno);
        ok = false;
    }
    // The destructor does nothing once file_ is null, so a failed commit removes its temporary
    // file here.
    if (!ok) unlink(temporary_.c_str());
    return ok;
}

bool SameFile(const std::string &a, const std::string &b) {
    struct stat sa, sb;
    // Device and inode together identify a file, whatever links or spellings lead to it.
    if (stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0)
        return S_ISREG(sa.st_mode) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    // Not there yet: the same name, however spelt.
    std::error_code ea, eb;
    const auto pa = std::filesystem::weakly_canonical(a, ea), pb = std::filesystem::weakly_canonical(b, eb);
    return !ea && !eb && pa == pb;
}

// Creates a file and removes it again, which also finds a read-only file system that permission
// bits would not show.
std::string CheckWritableDirectory(const std::string &dir) {
    std::string name;
    const int fd = CreateTemporary(dir, &name);
    if (fd < 0) return std::strerror(errno);
    close(fd);
    unlink(name.c_str());
    return {};
}

}  // namespace scdetect
