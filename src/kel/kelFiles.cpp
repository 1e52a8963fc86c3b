// Files, directories, environment, time and the system version.
#include "kelNative.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <uv.h>

namespace {

std::string tempDir = "/tmp/";
std::string osVersion;

constexpr size_t pathBufferSize = 1024;

int accessCode(int err, int otherwise) {
    return (err == EACCES || err == EPERM) ? kelAccessDenied : otherwise;
}

int openFlags(int mode) {
    const bool read = mode & kelModeRead, write = mode & kelModeWrite, append = mode & kelModeAppend;
    if (read && write)
        return append ? (O_RDWR | O_APPEND) : (O_RDWR | O_CREAT | O_TRUNC);
    if (write)
        return append ? (O_WRONLY | O_APPEND) : (O_WRONLY | O_CREAT | O_TRUNC);
    return O_RDONLY;
}

void fillInfo(const struct stat &st, kelFinfo *info) {
    if (!info)
        return;
    info->size = static_cast<int32_t>(static_cast<uint32_t>(st.st_size));
    info->type = S_ISDIR(st.st_mode) ? 1 : 0;
}

int removeCode(const char *path, int (*remove)(const char *), int notFound) {
    if (!path)
        return kelIOError;
    if (remove(path) == 0)
        return 0;
    return errno == ENOENT ? notFound : accessCode(errno, kelIOError);
}

}  // namespace

int kelnat_Init(void) {
    const char *env = std::getenv("TMPDIR");
    tempDir = (env && *env) ? env : "/tmp/";
    return 0;
}

const char *kelnat_Env(const char *name) { return name ? std::getenv(name) : nullptr; }

void *kelnat_Alloc(size_t n) { return std::malloc(n); }

void kelnat_Free(void *p) { std::free(p); }

int kelnat_Open(const char *path, int mode, kelFinfo *info) {
    if (!path)
        return -kelInvalidPath;
    int fd = ::open(path, openFlags(mode) | O_CLOEXEC, 0644);
    if (fd < 0) {
        switch (errno) {
        case ENOENT: return -kelInvalidPath;
        case EEXIST: return -kelFileExists;
        case EMFILE:
        case ENFILE: return -kelOpenLimit;
        default: return -accessCode(errno, kelIOError);
        }
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0)
        fillInfo(st, info);
    return fd;
}

int kelnat_Close(int fd) { return ::close(fd); }

ssize_t kelnat_Read(int fd, void *buffer, size_t n) { return ::read(fd, buffer, n); }

ssize_t kelnat_Write(int fd, const void *buffer, size_t n) {
    ssize_t written = ::write(fd, buffer, n);
    return written < 0 ? -errno : written;
}

int kelnat_IsTTY(int fd) { return ::isatty(fd) ? 1 : 0; }

size_t kelnat_Strlen(const char *text) { return text ? std::strlen(text) : 0; }

void *kelnat_OpenDir(const char *path) { return path ? ::opendir(path) : nullptr; }

int kelnat_ReadDir(void *dir, kelDentry *entry) {
    if (!dir || !entry)
        return 0;
    const dirent *d = ::readdir(static_cast<DIR *>(dir));
    if (!d)
        return 0;
    entry->name = d->d_name;
    entry->type = d->d_type == DT_DIR ? 1 : d->d_type == DT_UNKNOWN ? -1 : 0;
    return 1;
}

int kelnat_CloseDir(void *dir) {
    if (dir)
        ::closedir(static_cast<DIR *>(dir));
    return 0;
}

int kelnat_MakeDir(const char *path) {
    if (!path)
        return kelIOError;
    if (::mkdir(path, 0777) == 0)
        return 0;
    return errno == EEXIST ? kelDirectoryExists : accessCode(errno, kelIOError);
}

int kelnat_FileInformation(const char *path, kelFinfo *info) {
    struct stat st {};
    if (!path || ::stat(path, &st) != 0)
        return -1;
    fillInfo(st, info);
    return 0;
}

const char *kelnat_TempDir(void) { return tempDir.c_str(); }

char *kelnat_WorkingDir(void) {
    char *buffer = static_cast<char *>(std::malloc(pathBufferSize));
    if (buffer && !::getcwd(buffer, pathBufferSize)) {
        std::free(buffer);
        return nullptr;
    }
    return buffer;
}

char *kelnat_ExeDir(void) {
    char *buffer = static_cast<char *>(std::malloc(pathBufferSize));
    if (!buffer)
        return nullptr;
    size_t size = pathBufferSize;
    if (uv_exepath(buffer, &size) != 0) {
        std::free(buffer);
        return nullptr;
    }
    buffer[size < pathBufferSize ? size : pathBufferSize - 1] = '\0';
    return buffer;
}

// The text keeps the framework's "osx major.minor.patch" form; the numbers
// are the kernel release's.
const char *kelnat_OsVersion(void) {
    if (osVersion.empty()) {
        int major = 0, minor = 0, patch = 0;
        struct utsname names {};
        if (::uname(&names) == 0)
            std::sscanf(names.release, "%d.%d.%d", &major, &minor, &patch);
        char text[64];
        std::snprintf(text, sizeof text, "osx %d.%d.%d", major, minor, patch);
        osVersion = text;
    }
    return osVersion.c_str();
}

int kelnat_Remove(const char *path) { return removeCode(path, ::unlink, kelFileNotFound); }

int kelnat_RemoveDir(const char *path) { return removeCode(path, ::rmdir, kelDirectoryNotExist); }

double kelnat_Time(void) {
    struct timeval tv {};
    ::gettimeofday(&tv, nullptr);
    return static_cast<double>(tv.tv_sec) * 1000000.0 + static_cast<double>(tv.tv_usec);
}
