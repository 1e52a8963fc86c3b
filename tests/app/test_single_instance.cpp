// Two copies of the program on one data folder, as real processes: the
// first runs the library; every later start on the same folder hands the
// machine packages it was given to the first and ends, and the first lists
// and opens them, so that no machine made or added in either is lost from
// machines.json.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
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
    // The exit status once it ends by itself (-1 if it is still running after
    // a minute: the hand-over takes a moment).
    int wait() {
        for (int i = 0; i < 6000 && pid_ > 0; ++i) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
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

// Waits (a minute at most, checking often) until `done`.
template <typename F> bool eventually(F done) {
    for (int i = 0; i < 6000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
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
    const fs::path list = root.path() / "data/Zephyrine/machines.json";
    auto listed = [&](size_t n) {
        const auto parsed = nlohmann::json::parse(contents(list), nullptr, false);
        return parsed.is_array() && parsed == nlohmann::json(std::vector<std::string>(packages.begin(), packages.begin() + long(n)));
    };

    Program first({"--null-sink", packages[0]}, env, root / "first.log");
    ASSERT_TRUE(eventually([&] { return listed(1); })) << contents(root / "first.log");
    for (size_t n = 1; n < 3; ++n) {
        Program later({"--null-sink", packages[n]}, env, root / "later.log");
        EXPECT_EQ(later.wait(), 0) << contents(root / "later.log");
        EXPECT_NE(contents(root / "later.log").find("already runs on the data folder"), std::string::npos)
            << contents(root / "later.log");
        EXPECT_TRUE(eventually([&] { return listed(n + 1); })) << contents(list);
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
