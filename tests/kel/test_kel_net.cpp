// The blocking socket and the event-loop glue, over loopback only.
#include "kel/kelNative.h"
#include "patience.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <uv.h>

namespace {

// A listening socket on 127.0.0.1 at a port the system chose.
struct LoopbackListener {
    int fd = -1;
    int port = 0;
    LoopbackListener() {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), len) == 0 && ::listen(fd, 4) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
            port = ntohs(addr.sin_port);
    }
    ~LoopbackListener() { ::close(fd); }
};

// A loopback port with nothing listening on it.
int closedPort() {
    LoopbackListener l;
    return l.port;  // closed again when l goes
}

TEST(KelSocket, ConnectsAndEchoesOverLoopback) {
    LoopbackListener server;
    ASSERT_GT(server.port, 0);
    std::thread echo([&] {
        int c = ::accept(server.fd, nullptr, nullptr);
        char buffer[64];
        ssize_t n;
        while ((n = ::read(c, buffer, sizeof buffer)) > 0)
            if (::write(c, buffer, static_cast<size_t>(n)) != n)
                break;
        ::close(c);
    });
    int fds[2] = {-1, -1};
    ASSERT_EQ(kelnat_Socket("127.0.0.1", std::to_string(server.port).c_str(), fds), 0);
    EXPECT_NE(fds[0], fds[1]);
    EXPECT_EQ(kelnat_Write(fds[1], "ping", 4), 4);
    ::shutdown(fds[1], SHUT_WR);
    std::string got;
    char buffer[16];
    for (ssize_t n; (n = kelnat_Read(fds[0], buffer, sizeof buffer)) > 0;)
        got.append(buffer, static_cast<size_t>(n));
    echo.join();
    EXPECT_EQ(got, "ping");
    kelnat_Close(fds[0]);
    kelnat_Close(fds[1]);
}

TEST(KelSocket, FailuresGiveMinusOne) {
    struct Case {
        const char *what, *host;
        std::string port;
    };
    const Case cases[] = {
        {"nothing listening", "127.0.0.1", std::to_string(closedPort())},
        {"unknown service name", "127.0.0.1", "no-such-service-kel"},
    };
    for (const Case &c : cases) {
        int fds[2] = {-1, -1};
        EXPECT_EQ(kelnat_Socket(c.host, c.port.c_str(), fds), -1) << c.what;
        EXPECT_EQ(fds[0], -1) << c.what;
    }
}

// Runs the default loop one pass at a time until done(), within the tests'
// patience.
template <typename Done>
bool runUntil(Done done) {
    return zphtest::waitUntil([&] {
        if (done()) return true;
        kel_runOnce();
        return done();
    });
}

int boundPort(void *tcp) {
    sockaddr_in addr {};
    int len = sizeof addr;
    uv_tcp_getsockname(static_cast<uv_tcp_t *>(tcp), reinterpret_cast<sockaddr *>(&addr), &len);
    return ntohs(addr.sin_port);
}

// What the callbacks saw; the glue's callbacks are plain C functions.
struct Echo {
    void *server = nullptr, *client = nullptr;
    int connectStatus = 1, accepted = 0, closed = 0, writes = 0;
    std::string received;
    bool eof = false;
} echo;

TEST(KelLoop, EchoesOverLoopbackAndSeesTheEnd) {
    echo = Echo {};
    EXPECT_EQ(kel_runOnce(), 0);  // nothing pending: returns at once

    echo.server = kel_listen(nullptr, 0, [](void *peer, int status) {
        ASSERT_EQ(status, 0);
        ++echo.accepted;
        kel_initStream(peer, [](void *stream, ssize_t count, const char *bytes) {
            if (count > 0)
                kel_uvWrite(stream, bytes, static_cast<size_t>(count), [](void *s, int status) {
                    EXPECT_EQ(status, 0);
                    ++echo.writes;
                    kel_streamClose(s, [](void *) { ++echo.closed; });  // the client then sees the end
                });
        });
    });
    ASSERT_NE(echo.server, nullptr);
    const int port = boundPort(echo.server);
    sockaddr_in bound {};
    int len = sizeof bound;
    uv_tcp_getsockname(static_cast<uv_tcp_t *>(echo.server), reinterpret_cast<sockaddr *>(&bound), &len);
    EXPECT_EQ(ntohl(bound.sin_addr.s_addr), INADDR_LOOPBACK);  // loopback unless told otherwise

    echo.client = kel_newSocket("127.0.0.1", port, [](int status) {
        echo.connectStatus = status;
        if (status != 0)
            return;
        kel_initStream(echo.client, [](void *stream, ssize_t count, const char *bytes) {
            if (count > 0)
                echo.received.append(bytes, static_cast<size_t>(count));
            else if (count == UV_EOF) {
                echo.eof = true;
                kel_streamClose(stream, [](void *) { ++echo.closed; });
            }
        });
        kel_uvWrite(echo.client, "hello", 5, [](void *, int status) {
            EXPECT_EQ(status, 0);
            ++echo.writes;
        });
    });
    ASSERT_NE(echo.client, nullptr);
    EXPECT_TRUE(runUntil([] { return echo.closed == 2; }));
    EXPECT_EQ(echo.connectStatus, 0);
    EXPECT_EQ(echo.accepted, 1);
    EXPECT_EQ(echo.writes, 2);
    EXPECT_EQ(echo.received, "hello");
    EXPECT_TRUE(echo.eof);

    kel_streamClose(echo.server, [](void *) { ++echo.closed; });
    EXPECT_TRUE(runUntil([] { return echo.closed == 3; }));
    EXPECT_EQ(kel_run(), 0);  // nothing left on the loop
}

struct Refused {
    int status = 1;
} refused;

TEST(KelLoop, RefusedAndInvalidConnections) {
    refused = Refused {};
    void *tcp = kel_newSocket("127.0.0.1", closedPort(), [](int status) { refused.status = status; });
    ASSERT_NE(tcp, nullptr);
    EXPECT_TRUE(runUntil([] { return refused.status != 1; }));
    EXPECT_EQ(refused.status, UV_ECONNREFUSED);
    bool closed = false;
    static bool *closedFlag;
    closedFlag = &closed;
    kel_streamClose(tcp, [](void *) { *closedFlag = true; });
    EXPECT_TRUE(runUntil([&] { return closed; }));

    EXPECT_EQ(kel_newSocket("999.0.0.1", 80, nullptr), nullptr);
    EXPECT_EQ(kel_newSocket("127.0.0.1", 70000, nullptr), nullptr);
    EXPECT_EQ(kel_uvWrite(nullptr, "x", 1, nullptr), nullptr);
}

TEST(KelLoop, ListenFailureIsReported) {
    void *first = kel_listen("127.0.0.1", 0, nullptr);
    ASSERT_NE(first, nullptr);
    const int port = boundPort(first);
    for (const char *ip : {"127.0.0.1", "not an address"}) {
        testing::internal::CaptureStdout();
        void *second = kel_listen(ip, port, nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Listen error !\n") << ip;
        EXPECT_EQ(second, nullptr) << ip;
    }
    kel_streamClose(first, nullptr);
    EXPECT_EQ(kel_run(), 0);
}

struct Ticks {
    void *timer = nullptr;
    int fired = 0, closed = 0;
} ticks;

TEST(KelLoop, RepeatingTimerFiresThenStops) {
    ticks = Ticks {};
    ticks.timer = kel_newTimer();
    ASSERT_NE(ticks.timer, nullptr);
    ASSERT_EQ(kel_timerStart(ticks.timer, 1, 1, [](void *timer) {
                  if (++ticks.fired == 3) {
                      kel_timerStop(timer);
                      kel_streamClose(timer, [](void *) { ++ticks.closed; });
                  }
              }),
              0);
    EXPECT_TRUE(runUntil([] { return ticks.closed == 1; }));
    EXPECT_EQ(ticks.fired, 3);
}

TEST(KelLoop, FileSystemRequests) {
    void *req = kel_uv_new_fs();
    ASSERT_NE(req, nullptr);
    EXPECT_EQ(kel_uv_fs_result(req), 0);
    uv_fs_stat(uv_default_loop(), static_cast<uv_fs_t *>(req), "/no/such/file", nullptr);
    EXPECT_EQ(kel_uv_fs_result(req), UV_ENOENT);  // errors are negative codes
    kel_uv_free_fs(req);

    req = kel_uv_new_fs();
    uv_fs_scandir(uv_default_loop(), static_cast<uv_fs_t *>(req), "/", 0, nullptr);
    EXPECT_GT(kel_uv_fs_result(req), 0);
    kel_uv_free_fs(req);  // also releases what the request holds
}

}  // namespace
