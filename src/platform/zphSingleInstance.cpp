#include "zphSingleInstance.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr char kHello[] = "zephyrine-open";  // a request: this, each path, then an empty one (NUL-ended)
constexpr size_t kMaxRequest = 1 << 20;
constexpr auto kPatience = std::chrono::seconds(10);

std::string systemError() { return std::strerror(errno); }

// "\0zephyrine-UID-HASH": the folder's socket, one per user and folder.
sockaddr_un socketAddress(const std::string &folder, socklen_t &length) {
    std::error_code ec;
    const std::string key = std::filesystem::weakly_canonical(folder, ec).string();
    uint64_t hash = 1469598103934665603ull;
    for (const unsigned char c : key) hash = (hash ^ c) * 1099511628211ull;
    char name[64];
    const int n = std::snprintf(name, sizeof name, "zephyrine-%u-%016llx", unsigned(::getuid()),
                                static_cast<unsigned long long>(hash));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name, size_t(n));
    length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(n));
    return address;
}

bool sameUser(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
}

void setTimeout(int fd) {
    timeval t{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &t, sizeof t);
}

bool sendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(size_t(n));
    }
    return true;
}

// Reads until `done` says the bytes are whole, the peer ends or the limit.
template <typename Done> bool receive(int fd, std::string &bytes, Done done) {
    char buffer[4096];
    while (!done(bytes) && bytes.size() < kMaxRequest) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.append(buffer, size_t(n));
    }
    return done(bytes);
}

// The paths of a whole request; false while it is not whole.
bool parseRequest(const std::string &bytes, std::vector<std::string> *files) {
    size_t at = 0;
    auto next = [&](std::string &item) {
        const size_t end = bytes.find('\0', at);
        if (end == std::string::npos) return false;
        item = bytes.substr(at, end - at);
        at = end + 1;
        return true;
    };
    std::string item;
    if (!next(item) || item != kHello) return false;
    std::vector<std::string> paths;
    while (next(item)) {
        if (item.empty()) {
            if (files) *files = std::move(paths);
            return true;
        }
        paths.push_back(item);
    }
    return false;
}

}  // namespace

zphSingleInstance::Claim zphSingleInstance::claim(const std::string &folder,
                                                  std::unique_ptr<zphSingleInstance> &instance, std::string &error,
                                                  long &holder) {
    const std::string path = folder + "/instance.lock";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error = "cannot open " + path + ": " + systemError();
        return Claim::failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        error = held ? std::string() : "cannot lock " + path + ": " + systemError();
        char text[32] = {};
        holder = held && ::pread(fd, text, sizeof text - 1, 0) > 0 ? std::strtol(text, nullptr, 10) : 0;
        ::close(fd);
        return held ? Claim::heldElsewhere : Claim::failed;
    }
    // The holder's process id, for the messages of later programs.
    const std::string pid = std::to_string(::getpid()) + "\n";
    [[maybe_unused]] const bool noted =
        ::ftruncate(fd, 0) == 0 && ::pwrite(fd, pid.data(), pid.size(), 0) == ssize_t(pid.size());
    instance.reset(new zphSingleInstance(folder, fd));
    return Claim::claimed;
}

zphSingleInstance::~zphSingleInstance() {
    if (listener_ >= 0) ::close(listener_);
    if (lock_ >= 0) ::close(lock_);  // the lock goes with it
}

bool zphSingleInstance::listen(std::string &error) {
    socklen_t length = 0;
    const sockaddr_un address = socketAddress(folder_, length);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr *>(&address), length) != 0 || ::listen(fd, 8) != 0) {
        error = "cannot take requests from later programs: " + systemError();
        if (fd >= 0) ::close(fd);
        return false;
    }
    listener_ = fd;
    return true;
}

bool zphSingleInstance::takeRequest(std::vector<std::string> &files) {
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return false;
    setTimeout(fd);
    std::string bytes;
    const bool whole = sameUser(fd) && receive(fd, bytes, [](const std::string &b) { return parseRequest(b, nullptr); });
    if (whole) {
        parseRequest(bytes, &files);
        sendAll(fd, "ok " + std::to_string(::getpid()) + "\n");
    }
    ::close(fd);
    return whole;
}

bool zphHandOver(const std::string &folder, const std::vector<std::string> &files, long &pid, std::string &error) {
    std::string request = std::string(kHello) + '\0';
    for (const std::string &file : files) request += file + '\0';
    request += '\0';
    socklen_t length = 0;
    const sockaddr_un address = socketAddress(folder, length);
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (true) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            error = systemError();
            return false;
        }
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), length) == 0) {
            setTimeout(fd);
            std::string answer;
            const bool answered =
                sameUser(fd) && sendAll(fd, request) &&
                receive(fd, answer, [](const std::string &a) { return a.find('\n') != std::string::npos; }) &&
                answer.compare(0, 3, "ok ") == 0;
            ::close(fd);
            if (answered) {
                pid = std::strtol(answer.c_str() + 3, nullptr, 10);
                return true;
            }
            error = "it did not take the request";
            return false;
        }
        ::close(fd);
        // The holder may not be listening yet (it is starting).
        if (std::chrono::steady_clock::now() > deadline) {
            error = "it does not answer";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}
