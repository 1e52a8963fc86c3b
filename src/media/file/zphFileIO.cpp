// Whole-file reading and atomic writing: see zphFileIO.h.
#include "media/file/zphFileIO.h"

#include "misc/zphPrintable.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string systemError(int code) { return std::strerror(code); }

std::string sizeText(uint64_t bytes) {
    char text[64];
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0)
        std::snprintf(text, sizeof text, "%llu MiB", static_cast<unsigned long long>(bytes >> 20));
    else
        std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
    return text;
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return fd_; }
    // Closes now; false when the close reported an error.
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_;
};

bool writeAll(int fd, std::span<const uint8_t> bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// The file a path names once its symbolic links are followed; a dangling
// link gives the path its last link points at. False on a loop of links.
bool followLinks(fs::path path, fs::path &file) {
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            file = path;
            return true;
        }
        std::error_code ec;
        const fs::path target = fs::read_symlink(path, ec);
        if (ec) return false;
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return false;
}

// The prefix of the temporary files of a file: ".NAME.zph-tmp-".
std::string tempPrefix(const fs::path &file) {
    // Appended piece by piece: GCC 12's -O3 sees a false overlap in "." + name.
    std::string prefix = ".";
    prefix += file.filename().string();
    prefix += ".zph-tmp-";
    return prefix;
}

// Removes the temporary files of `file` whose writer no longer runs.
void removeStaleTemps(const fs::path &folder, const fs::path &file) {
    const std::string prefix = tempPrefix(file);
    DIR *dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (const dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        char *end = nullptr;
        const long pid = std::strtol(name.c_str() + prefix.size(), &end, 10);
        if (!end || *end != '-' || pid <= 0) continue;
        if (pid != ::getpid() && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            ::unlink((folder / name).c_str());
    }
    ::closedir(dir);
}

zphFileIdentity identityOf(const struct stat &st) {
    zphFileIdentity id;
    id.device = uint64_t(st.st_dev);
    id.inode = uint64_t(st.st_ino);
    id.size = uint64_t(st.st_size);
    id.modifiedSeconds = int64_t(st.st_mtim.tv_sec);
    id.modifiedNanoseconds = int64_t(st.st_mtim.tv_nsec);
    return id;
}

}  // namespace

const char *const kZphFileChangedMessage = "the file changed on disk since it was read";

std::string zphKeepAside(const std::string &path, std::string &error) {
    error.clear();
    for (int n = 0; n < 10000; ++n) {
        std::string aside = path;
        aside += ".bad";
        if (n) {
            aside += '.';
            aside += std::to_string(n);
        }
        // A hard link takes a free name or fails, so nothing is ever
        // replaced; a folder or a file on another file system is renamed
        // once the name is seen free.
        if (::link(path.c_str(), aside.c_str()) == 0) {
            if (::unlink(path.c_str()) == 0) return aside;
            error = systemError(errno);
            ::unlink(aside.c_str());
            return {};
        }
        if (errno == EEXIST) continue;
        struct stat st;
        if (::lstat(aside.c_str(), &st) == 0) continue;
        if (::rename(path.c_str(), aside.c_str()) == 0) return aside;
        error = systemError(errno);
        return {};
    }
    error = "no free name to keep it under";
    return {};
}

bool zphPathTaken(const std::string &path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

std::string zphKeepAsideTelling(const std::string &path, const std::string &what, const std::string &why) {
    std::string problem;
    const std::string aside = zphKeepAside(path, problem);
    const std::string text = zphPrintable(path) + " is not " + what + " (" + why + ")";
    return aside.empty() ? text + ", and cannot be moved aside (" + problem + ")"
                         : text + "; kept as " + zphPrintable(aside);
}

bool zphReadFile(const std::string &path, std::vector<uint8_t> &bytes, uint64_t limit, std::string &error,
                 zphFileIdentity *identity) {
    bytes.clear();
    error.clear();
    if (path.empty()) {
        error = "no file name";
        return false;
    }
    // Only regular files are opened (opening a FIFO would wait for a writer,
    // opening a device may act on it); the type is checked again on the open
    // descriptor, which O_NONBLOCK keeps from waiting should the file have
    // been swapped meanwhile.
    auto notRegular = [&error](const struct stat &st) {
        if (S_ISREG(st.st_mode)) return false;
        error = S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a regular file";
        return true;
    };
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        error = systemError(errno);
        return false;
    }
    if (notRegular(st)) return false;
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        error = systemError(errno);
        return false;
    }
    if (::fstat(fd.get(), &st) != 0) {
        error = systemError(errno);
        return false;
    }
    if (notRegular(st)) return false;
    if (static_cast<uint64_t>(st.st_size) > limit) {
        error = "it is larger than " + sizeText(limit);
        return false;
    }
    if (identity) *identity = identityOf(st);
    try {
        bytes.resize(static_cast<size_t>(st.st_size));
    } catch (const std::bad_alloc &) {
        error = "not enough memory";
        return false;
    }
    // Read what the size promised; a file that grows meanwhile is cut there,
    // one that shrinks is what is left of it.
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            error = systemError(errno);
            bytes.clear();
            return false;
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    bytes.resize(done);
    return true;
}

bool zphReadFile(const std::string &path, std::vector<uint8_t> &bytes) {
    std::string error;
    return zphReadFile(path, bytes, kZphTapeFileLimit, error);
}

bool zphFileIsReadOnly(const std::string &path) {
    fs::path file;
    if (path.empty() || !followLinks(path, file)) return false;
    struct stat st;
    if (::stat(file.c_str(), &st) != 0) return false;
    if ((st.st_mode & S_IWUSR) == 0 || ::access(file.c_str(), W_OK) != 0) return true;
    // The new content is made beside it, so its folder must take a new file.
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    return ::access(folder.c_str(), W_OK) != 0;
}

bool zphWriteFileAtomically(const std::string &path, std::span<const uint8_t> bytes, std::string &error,
                            const zphFileIdentity *expected, zphFileIdentity *written) {
    error.clear();
    if (path.empty()) {
        error = "no file name";
        return false;
    }
    // Write what a link points at, not the link.
    fs::path target;
    if (!followLinks(path, target)) {
        error = "too many levels of symbolic links";
        return false;
    }
    if (target.filename().empty()) {
        error = "it is a folder";
        return false;
    }
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");

    // The file as it is now, against the one the caller read.
    auto unchanged = [&target, expected] {
        if (!expected) return true;
        struct stat now;
        return ::stat(target.c_str(), &now) == 0 && S_ISREG(now.st_mode) && identityOf(now) == *expected;
    };
    if (!unchanged()) {
        error = kZphFileChangedMessage;
        return false;
    }

    mode_t mode = 0644;
    struct stat st;
    if (::stat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            error = "it is a folder";
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            error = "it is not a regular file";
            return false;
        }
        if ((st.st_mode & S_IWUSR) == 0) {
            error = "the file is read-only";
            return false;
        }
        mode = st.st_mode & 07777;
    }

    removeStaleTemps(folder, target);
    static std::atomic<unsigned> serial{0};
    std::string temp;
    int raw = -1;
    for (int attempt = 0; attempt < 100 && raw < 0; ++attempt) {
        temp = (folder / (tempPrefix(target) + std::to_string(::getpid()) + "-" + std::to_string(serial++))).string();
        raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (raw < 0 && errno != EEXIST) break;
    }
    if (raw < 0) {
        error = systemError(errno);
        return false;
    }
    Descriptor fd(raw);
    struct stat made;
    bool ok = writeAll(fd.get(), bytes) && ::fchmod(fd.get(), mode) == 0 && ::fsync(fd.get()) == 0 &&
              ::fstat(fd.get(), &made) == 0;
    int code = ok ? 0 : errno;
    if (!fd.close() && ok) {
        ok = false;
        code = errno;
    }
    // Looked at again just before the rename: the write took a while.
    const bool stillThere = !ok || unchanged();
    if (ok && stillThere && ::rename(temp.c_str(), target.c_str()) != 0) {
        ok = false;
        code = errno;
    }
    if (!ok || !stillThere) {
        ::unlink(temp.c_str());
        error = stillThere ? systemError(code) : kZphFileChangedMessage;
        return false;
    }
    if (written) *written = identityOf(made);
    // Make the rename itself durable.
    Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
    return true;
}

bool zphWriteFileAtomically(const std::string &path, std::span<const uint8_t> bytes) {
    std::string error;
    return zphWriteFileAtomically(path, bytes, error);
}
