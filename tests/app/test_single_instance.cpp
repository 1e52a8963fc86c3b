// Two copies of the program on one data folder, as real processes: the
// first runs the library; every later start on the same folder hands the
// machine packages it was given to the first and ends, and the first lists
// and opens them, so that no machine made or added in either is lost from
// machines.json.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/zphArchitecture.h"
#include "shared_data.h"
#include "temp_folder.h"

extern char **environ;

namespace fs = std::filesystem;

namespace {

std::string contents(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The program, started as a user starts it, with the test's own user.
class Program {
public:
    Program(const std::vector<std::string> &args, const std::map<std::string, std::string> &env, const fs::path &log) {
        std::vector<std::string> vars;
        for (char **e = environ; *e; ++e) {
            const std::string var = *e;
            if (!env.count(var.substr(0, var.find('=')))) vars.push_back(var);
        }
        for (const auto &[name, value] : env) vars.push_back(name + "=" + value);
        std::vector<char *> argv, envp;
        std::vector<std::string> all = {ZPH_ZEPHYRINE};
        all.insert(all.end(), args.begin(), args.end());
        for (auto &a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto &v : vars) envp.push_back(v.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Program() { stop(); }
    // The exit status once it ends by itself.
    int wait() {
        if (pid_ <= 0) return -1;
        int status = 0;
        const pid_t ended = ::waitpid(pid_, &status, 0);
        pid_ = -1;
        if (ended < 0) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    pid_t pid() const { return pid_; }
    bool running() const { return pid_ > 0 && ::kill(pid_, 0) == 0; }
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

// Blocks until `done`, checking again whenever a file in `folder` (made
// here if need be) is written, made or moved in, and once more when
// `writer` ends (so a program that dies fails the test instead of hanging
// it).
template <typename F> bool whenWritten(const fs::path &folder, const Program &writer, F done) {
    fs::create_directories(folder);
    const int changes = ::inotify_init1(IN_CLOEXEC);
    if (changes < 0 || ::inotify_add_watch(changes, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE) < 0) {
        if (changes >= 0) ::close(changes);
        ADD_FAILURE() << "cannot watch " << folder;
        return done();
    }
    const int ended = int(::syscall(SYS_pidfd_open, writer.pid(), 0));
    pollfd fds[2] = {{changes, POLLIN, 0}, {ended, POLLIN, 0}};
    char events[4096];
    while (!done()) {
        if (::poll(fds, ended >= 0 ? 2 : 1, -1) < 0 && errno != EINTR) break;
        if (fds[1].revents) break;
        if (fds[0].revents && ::read(changes, events, sizeof events) <= 0) break;
    }
    if (ended >= 0) ::close(ended);
    ::close(changes);
    return done();
}

}  // namespace

TEST(SingleInstance, LaterStartsHandTheirMachinesToTheFirstAndNoneIsLost) {
    const fs::path roms = zphtest::sharedFile("roms");
    ZPH_REQUIRE_SHARED(roms / "ZXSpectrum48k.rom");
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display: run under xvfb-run -a";
    const zphtest::TempFolder root("instance");
    fs::create_directories(root.path() / "home");
    const std::map<std::string, std::string> env = {
        {"HOME", root / "home"}, {"XDG_DATA_HOME", root / "data"}, {"XDG_CONFIG_HOME", root / "config"},
        {"ZEPHYRINE_ROMS", roms.string()}, {"SDL_AUDIODRIVER", "dummy"}};
    // Three machines the user has (made with the program before).
    std::vector<std::string> packages;
    for (const char *name : {"A", "B", "C"}) {
        auto doc = zphArchitecture::newArchitecture({0, 0, 1});
        packages.push_back(root / (std::string(name) + ".zphmachine"));
        ASSERT_TRUE(doc && doc->saveToURL(packages.back()));
        doc->close();
    }
    const fs::path folder = root.path() / "data/Zephyrine";
    const fs::path list = folder / "machines.json";
    auto listed = [&](size_t n) {
        const auto parsed = nlohmann::json::parse(contents(list), nullptr, false);
        return parsed.is_array() && parsed == nlohmann::json(std::vector<std::string>(packages.begin(), packages.begin() + long(n)));
    };

    Program first({"--null-sink", packages[0]}, env, root / "first.log");
    ASSERT_TRUE(whenWritten(folder, first, [&] { return listed(1); })) << contents(root / "first.log");
    for (size_t n = 1; n < 3; ++n) {
        Program later({"--null-sink", packages[n]}, env, root / "later.log");
        EXPECT_EQ(later.wait(), 0) << contents(root / "later.log");
        EXPECT_NE(contents(root / "later.log").find("already runs on the data folder"), std::string::npos)
            << contents(root / "later.log");
        EXPECT_TRUE(whenWritten(folder, first, [&] { return listed(n + 1); })) << contents(list);
    }
    // Started again without a machine: the first's launcher comes forward.
    Program again({"--null-sink"}, env, root / "again.log");
    EXPECT_EQ(again.wait(), 0);
    EXPECT_NE(contents(root / "again.log").find("its launcher comes forward"), std::string::npos);
    EXPECT_TRUE(first.running());
    EXPECT_TRUE(listed(3));
    first.stop();

    // With the first gone, the next start runs the library itself.
    Program next({"--null-sink", "--seconds", "1"}, env, root / "next.log");
    EXPECT_EQ(next.wait(), 0) << contents(root / "next.log");
    EXPECT_TRUE(listed(3)) << contents(list);
}
