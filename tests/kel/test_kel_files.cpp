// The native layer's files, directories, environment and processes, on real
// temporary files and real child processes.
#include "kel/kelNative.h"
#include "kel_test_support.h"

#include <array>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using keltest::ScratchDir;

std::string contents(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void putFile(const std::string &path, const std::string &text, mode_t mode = 0644) {
    std::ofstream(path, std::ios::binary) << text;
    ::chmod(path.c_str(), mode);
}

TEST(KelFiles, OpenModesCreateTruncateAppendOrFail) {
    struct Case {
        const char *what;
        int mode;
        bool exists;
        int expectFd;  // 1 a descriptor, otherwise the code
        std::string write;
        std::string after;
    };
    const Case cases[] = {
        {"read, missing", 1, false, -19, "", ""},
        {"write and append, missing", 6, false, -19, "", ""},
        {"read and append, missing", 5, false, -19, "", ""},
        {"read, write and append, missing", 7, false, -19, "", ""},
        {"write, missing: created", 2, false, 1, "new", "new"},
        {"read and write, missing: created", 3, false, 1, "rw", "rw"},
        {"read and write: truncated", 3, true, 1, "xy", "xy"},
        {"write: truncated", 2, true, 1, "z", "z"},
        {"write and append", 6, true, 1, "+", "old+"},
        {"read, write and append", 7, true, 1, "+", "old+"},
        {"read and append is read only", 5, true, 1, "", "old"},
        {"read only", 1, true, 1, "", "old"},
        {"append alone is read only", 4, true, 1, "", "old"},
    };
    for (const Case &c : cases) {
        ScratchDir dir;
        const std::string path = dir / "f";
        if (c.exists)
            putFile(path, "old");
        kelFinfo info {-1, -1};
        int fd = kelnat_Open(path.c_str(), c.mode, &info);
        if (c.expectFd < 0) {
            EXPECT_EQ(fd, c.expectFd) << c.what;
            EXPECT_FALSE(std::filesystem::exists(path)) << c.what;
            continue;
        }
        ASSERT_GE(fd, 0) << c.what;
        EXPECT_EQ(info.type, 0) << c.what;
        EXPECT_EQ(info.size, (c.exists && (c.mode & 2) == 0) || (c.mode & 4) ? 3 : 0) << c.what;
        if (!c.write.empty()) {
            EXPECT_EQ(kelnat_Write(fd, c.write.data(), c.write.size()), static_cast<ssize_t>(c.write.size())) << c.what;
        }
        EXPECT_EQ(kelnat_Close(fd), 0) << c.what;
        EXPECT_EQ(contents(path), c.after) << c.what;
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        if (!c.exists) {
            EXPECT_EQ(st.st_mode & 0777, 0644u) << c.what;
        }
    }
}

TEST(KelFiles, ReadWriteAndInformation) {
    ScratchDir dir;
    const std::string path = dir / "data";
    putFile(path, "hello world");
    kelFinfo info {};
    int fd = kelnat_Open(path.c_str(), 1, &info);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(info.size, 11);
    char buffer[32] = {};
    EXPECT_EQ(kelnat_Read(fd, buffer, 5), 5);
    EXPECT_STREQ(buffer, "hello");
    EXPECT_EQ(kelnat_Write(fd, "x", 1), -EBADF);  // a read-only descriptor
    EXPECT_EQ(kelnat_IsTTY(fd), 0);
    kelnat_Close(fd);

    EXPECT_EQ(kelnat_FileInformation(path.c_str(), &info), 0);
    EXPECT_EQ(info.size, 11);
    EXPECT_EQ(info.type, 0);
    EXPECT_EQ(kelnat_FileInformation(dir.path().c_str(), &info), 0);
    EXPECT_EQ(info.type, 1);
    EXPECT_EQ(kelnat_FileInformation((dir / "missing").c_str(), &info), -1);
    EXPECT_EQ(kelnat_Strlen("abc\xc3\xa9"), 5u);
}

TEST(KelFiles, DirectoriesAndTheirErrorCodes) {
    ScratchDir dir;
    const std::string sub = dir / "sub";
    struct Case {
        const char *what;
        std::function<int()> call;
        int expect;
    };
    putFile(dir / "file", "x");
    const Case cases[] = {
        {"make", [&] { return kelnat_MakeDir(sub.c_str()); }, 0},
        {"make existing", [&] { return kelnat_MakeDir(sub.c_str()); }, 12},
        {"make under a missing parent", [&] { return kelnat_MakeDir((dir / "no/such").c_str()); }, 13},
        {"remove a missing file", [&] { return kelnat_Remove((dir / "missing").c_str()); }, 1},
        {"remove a directory as a file", [&] { return kelnat_Remove(sub.c_str()); }, 13},
        {"remove a file", [&] { return kelnat_Remove((dir / "file").c_str()); }, 0},
        {"remove a missing directory", [&] { return kelnat_RemoveDir((dir / "missing").c_str()); }, 14},
        {"remove a full directory", [&] {
             putFile(sub + "/inner", "x");
             return kelnat_RemoveDir(sub.c_str());
         }, 13},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.call(), c.expect) << c.what;
    struct stat st {};
    ASSERT_EQ(::stat(sub.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);  // 0777 under the umask

    ASSERT_EQ(kelnat_MakeDir((sub + "/deeper").c_str()), 0);
    void *d = kelnat_OpenDir(sub.c_str());
    ASSERT_NE(d, nullptr);
    std::set<std::pair<std::string, int>> seen;
    kelDentry entry {};
    while (kelnat_ReadDir(d, &entry) == 1)
        seen.insert({entry.name, entry.type});
    EXPECT_EQ(kelnat_CloseDir(d), 0);
    EXPECT_EQ(seen.count({"inner", 0}), 1u);
    EXPECT_EQ(seen.count({"deeper", 1}), 1u);
    EXPECT_EQ(seen.count({".", 1}), 1u);
    EXPECT_EQ(kelnat_OpenDir((dir / "missing").c_str()), nullptr);
}

TEST(KelFiles, AccessDeniedForAnUnprivilegedUser) {
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to drop to nobody";
    ScratchDir dir;
    const std::string secret = dir / "secret", sub = dir / "sub", tool = dir / "tool";
    putFile(secret, "x", 0600);
    putFile(tool, "#!/bin/sh\n", 0700);
    ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
    std::vector<int> codes = keltest::runAsNobody([&] {
        kelFinfo info {};
        return std::vector<int> {
            kelnat_Open(secret.c_str(), 1, &info),
            kelnat_Open((dir / "new").c_str(), 2, &info),
            kelnat_MakeDir((dir / "made").c_str()),
            kelnat_Remove(secret.c_str()),
            kelnat_RemoveDir(sub.c_str()),
            kelnat_Exec(tool.c_str(), static_cast<char *>(nullptr)),
        };
    });
    EXPECT_EQ(codes, (std::vector<int> {-11, -11, 11, 11, 11, -11}));
}

TEST(KelFiles, EnvironmentTimeAndPaths) {
    ::setenv("TMPDIR", "/var/tmp/kel/", 1);
    EXPECT_EQ(kelnat_Init(), 0);
    EXPECT_STREQ(kelnat_TempDir(), "/var/tmp/kel/");
    ::unsetenv("TMPDIR");
    kelnat_Init();
    EXPECT_STREQ(kelnat_TempDir(), "/tmp/");

    ::setenv("KEL_TEST_VALUE", "42", 1);
    EXPECT_STREQ(kelnat_Env("KEL_TEST_VALUE"), "42");
    EXPECT_EQ(kelnat_Env("KEL_TEST_NOT_SET"), nullptr);

    struct timeval tv {};
    ::gettimeofday(&tv, nullptr);
    const double now = static_cast<double>(tv.tv_sec) * 1e6 + static_cast<double>(tv.tv_usec);
    EXPECT_NEAR(kelnat_Time(), now, 60e6);

    const char *version = kelnat_OsVersion();
    EXPECT_TRUE(std::regex_match(version, std::regex("osx [0-9]+\\.[0-9]+\\.[0-9]+"))) << version;
    EXPECT_EQ(kelnat_OsVersion(), version);  // computed once

    char cwd[PATH_MAX];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    char *working = kelnat_WorkingDir();
    ASSERT_NE(working, nullptr);
    EXPECT_STREQ(working, cwd);
    kelnat_Free(working);

    char self[PATH_MAX] = {};
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    char *exe = kelnat_ExeDir();
    ASSERT_NE(exe, nullptr);
    EXPECT_STREQ(exe, self);
    kelnat_Free(exe);
}

// Runs body in a forked child and gives back what Wait says of it.
int waitFor(const std::function<void()> &body) {
    int pid = kelnat_Fork();
    if (pid == 0) {
        body();
        kelnat_Exit(99);
    }
    return kelnat_Wait(pid);
}

TEST(KelProcesses, ExitStatusesSignalsAndExecFailures) {
    ScratchDir dir;
    const std::string plain = dir / "plain";
    const std::string noFormat = dir / "noformat";
    putFile(plain, "not a program", 0644);
    putFile(noFormat, std::string("\x7f\x01\x02 no known format", 20), 0755);
    struct Case {
        const char *what;
        std::function<void()> child;
        int expect;
    };
    const Case cases[] = {
        {"exit status of a program", [] { kelnat_Exec("/bin/sh", "-c", "exit 3", static_cast<char *>(nullptr)); }, 3},
        {"Exit", [] { kelnat_Exit(7); }, 7},
        {"killed by signal 9", [] { ::kill(::getpid(), SIGKILL); }, -9},
        {"terminated by signal 15", [] { ::raise(SIGTERM); }, -15},
        {"exec of a missing path", [] { kelnat_Exit(-kelnat_Exec("/no/such/program", static_cast<char *>(nullptr))); }, 19},
        {"exec of a file that is not executable", [&] { kelnat_Exit(-kelnat_Exec(plain.c_str(), static_cast<char *>(nullptr))); }, 11},
        {"exec of an executable of no known format", [&] { kelnat_Exit(-kelnat_Exec(noFormat.c_str(), static_cast<char *>(nullptr))); }, 21},
    };
    for (const Case &c : cases)
        EXPECT_EQ(waitFor(c.child), c.expect) << c.what;
}

TEST(KelProcesses, ExecTakesAtMost255Arguments) {
    // "-c", the script, $0 and then the positional arguments: $# counts
    // what reached the program.
    std::array<const char *, 256> args;
    args.fill("a");
    args[0] = "-c";
    args[1] = "exit $#";
    args[2] = "sh";
    for (size_t given : {size_t(10), size_t(255), size_t(256)}) {
        int status = waitFor([&] {
            std::array<const char *, 257> call {};
            std::copy(args.begin(), args.begin() + static_cast<long>(given), call.begin());
            std::apply([](auto... a) { kelnat_Exec("/bin/sh", a...); }, call);  // call[given] is NULL
        });
        EXPECT_EQ(status, static_cast<int>(std::min<size_t>(given, 255) - 3)) << given << " arguments";
    }
}

TEST(KelProcesses, PipeAndDupCarryAChildsOutput) {
    int fds[2];
    ASSERT_EQ(kelnat_Pipe(fds), 0);
    int pid = kelnat_Fork();
    if (pid == 0) {
        kelnat_Close(fds[0]);
        kelnat_Dup(fds[1], 1);
        kelnat_Exec("/bin/sh", "-c", "printf 'through the pipe'", static_cast<char *>(nullptr));
        kelnat_Exit(99);
    }
    kelnat_Close(fds[1]);
    std::string got;
    char buffer[64];
    for (ssize_t n; (n = kelnat_Read(fds[0], buffer, sizeof buffer)) > 0;)
        got.append(buffer, static_cast<size_t>(n));
    kelnat_Close(fds[0]);
    EXPECT_EQ(kelnat_Wait(pid), 0);
    EXPECT_EQ(got, "through the pipe");
}

}  // namespace
