// A scratch directory per test and a way to run checks as an unprivileged
// user, for the native layer's tests.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace keltest {

class ScratchDir {
public:
    ScratchDir() {
        ::umask(022);
        std::string pattern = (std::filesystem::temp_directory_path() / "keltest.XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            path_ = pattern;
        ::chmod(path_.c_str(), 0755);
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    std::string operator/(const std::string &name) const { return (path_ / name).string(); }
    const std::filesystem::path &path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The uid and gid of "nobody" on Debian.
constexpr uid_t nobody = 65534;

// Runs checks in a forked child that has dropped to nobody; gives back the
// numbers the child produced, or nothing when it could not drop or died.
inline std::vector<int> runAsNobody(const std::function<std::vector<int>()> &checks) {
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        if (::setgid(nobody) != 0 || ::setuid(nobody) != 0)
            ::_exit(1);
        std::vector<int> results = checks();
        ssize_t n = ::write(fds[1], results.data(), results.size() * sizeof(int));
        ::_exit(n == static_cast<ssize_t>(results.size() * sizeof(int)) ? 0 : 1);
    }
    ::close(fds[1]);
    std::vector<int> results;
    int value;
    while (::read(fds[0], &value, sizeof value) == sizeof value)
        results.push_back(value);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    return results;
}

}  // namespace keltest
