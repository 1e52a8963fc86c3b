// Glue between the framework's scripts and libuv's default loop.
//
// Every handle made here is a kelHandle: the libuv handle first, then the
// script callbacks that belong to it. kel_streamClose frees it in libuv's
// close callback, after the script's own close callback has run.
#include "kelNative.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <uv.h>

namespace {

struct kelHandle {
    union {
        uv_handle_t handle;
        uv_stream_t stream;
        uv_tcp_t tcp;
        uv_timer_t timer;
    };
    kelReadCb onRead;
    kelCloseCb onClose;
    kelListenCb onConnection;
    kelTimerCb onTimer;
};

struct kelConnect {
    uv_connect_t req;
    kelConnectCb onConnect;
};

struct kelWrite {
    uv_write_t req;
    kelWriteCb onWritten;
    char *bytes;
};

constexpr const char *loopbackAddress = "127.0.0.1";

kelHandle *newHandle() { return static_cast<kelHandle *>(std::calloc(1, sizeof(kelHandle))); }

kelHandle *asHandle(void *handle) { return static_cast<kelHandle *>(handle); }

void freeOnClose(uv_handle_t *handle) {
    kelHandle *h = reinterpret_cast<kelHandle *>(handle);
    if (h->onClose)
        h->onClose(h);
    std::free(h);
}

// A handle that never reached the script: closed and freed without callback.
void discard(kelHandle *h) {
    h->onClose = nullptr;
    uv_close(&h->handle, freeOnClose);
}

kelHandle *newTcp() {
    kelHandle *h = newHandle();
    if (h && uv_tcp_init(uv_default_loop(), &h->tcp) != 0) {
        std::free(h);
        return nullptr;
    }
    return h;
}

void connected(uv_connect_t *req, int status) {
    kelConnect *c = reinterpret_cast<kelConnect *>(req);
    if (c->onConnect)
        c->onConnect(status);
    std::free(c);
}

void allocate(uv_handle_t *, size_t suggested, uv_buf_t *buf) {
    buf->base = static_cast<char *>(std::malloc(suggested));
    buf->len = buf->base ? suggested : 0;
}

void readDone(uv_stream_t *stream, ssize_t nread, const uv_buf_t *buf) {
    kelHandle *h = reinterpret_cast<kelHandle *>(stream);
    if (nread != 0 && h->onRead)
        h->onRead(h, nread, nread > 0 ? buf->base : nullptr);
    std::free(buf->base);
}

void written(uv_write_t *req, int status) {
    kelWrite *w = reinterpret_cast<kelWrite *>(req);
    if (w->onWritten)
        w->onWritten(reinterpret_cast<kelHandle *>(req->handle), status);
    std::free(w->bytes);
    std::free(w);
}

void incoming(uv_stream_t *server, int status) {
    kelHandle *s = reinterpret_cast<kelHandle *>(server);
    if (status < 0) {
        if (s->onConnection)
            s->onConnection(nullptr, status);
        return;
    }
    kelHandle *client = newTcp();
    if (!client) {
        if (s->onConnection)
            s->onConnection(nullptr, UV_ENOMEM);
        return;
    }
    int accepted = uv_accept(server, &client->stream);
    if (accepted != 0) {
        discard(client);
        if (s->onConnection)
            s->onConnection(nullptr, accepted);
        return;
    }
    if (s->onConnection)
        s->onConnection(client, 0);
    else
        discard(client);
}

void timerFired(uv_timer_t *timer) {
    kelHandle *h = reinterpret_cast<kelHandle *>(timer);
    if (h->onTimer)
        h->onTimer(h);
}

}  // namespace

void *kel_uv_new_fs(void) { return std::calloc(1, sizeof(uv_fs_t)); }

void kel_uv_free_fs(void *req) {
    if (!req)
        return;
    uv_fs_req_cleanup(static_cast<uv_fs_t *>(req));
    std::free(req);
}

int64_t kel_uv_fs_result(void *req) { return req ? static_cast<int64_t>(static_cast<uv_fs_t *>(req)->result) : int64_t {UV_EINVAL}; }

void *kel_newTimer(void) {
    kelHandle *h = newHandle();
    if (h && uv_timer_init(uv_default_loop(), &h->timer) != 0) {
        std::free(h);
        return nullptr;
    }
    return h;
}

int kel_timerStart(void *timer, uint64_t timeout, uint64_t repeat, kelTimerCb cb) {
    if (!timer)
        return UV_EINVAL;
    kelHandle *h = asHandle(timer);
    h->onTimer = cb;
    return uv_timer_start(&h->timer, timerFired, timeout, repeat);
}

int kel_timerStop(void *timer) { return timer ? uv_timer_stop(&asHandle(timer)->timer) : UV_EINVAL; }

void *kel_newSocket(const char *ip, int port, kelConnectCb cb) {
    sockaddr_in addr {};
    if (!ip || port < 0 || port > 65535 || uv_ip4_addr(ip, port, &addr) != 0)
        return nullptr;
    kelHandle *h = newTcp();
    if (!h)
        return nullptr;
    kelConnect *c = static_cast<kelConnect *>(std::calloc(1, sizeof(kelConnect)));
    if (!c) {
        discard(h);
        return nullptr;
    }
    c->onConnect = cb;
    if (uv_tcp_connect(&c->req, &h->tcp, reinterpret_cast<const sockaddr *>(&addr), connected) != 0) {
        std::free(c);
        discard(h);
        return nullptr;
    }
    return h;
}

int kel_initStream(void *handle, kelReadCb cb) {
    if (!handle)
        return UV_EINVAL;
    kelHandle *h = asHandle(handle);
    h->onRead = cb;
    return uv_read_start(&h->stream, allocate, readDone);
}

void *kel_uvWrite(void *stream, const char *data, size_t n, kelWriteCb cb) {
    if (!stream || (!data && n))
        return nullptr;
    kelWrite *w = static_cast<kelWrite *>(std::calloc(1, sizeof(kelWrite)));
    if (!w)
        return nullptr;
    w->bytes = static_cast<char *>(std::malloc(n ? n : 1));
    if (!w->bytes) {
        std::free(w);
        return nullptr;
    }
    if (n)
        std::memcpy(w->bytes, data, n);
    w->onWritten = cb;
    uv_buf_t buf = uv_buf_init(w->bytes, static_cast<unsigned>(n));
    if (uv_write(&w->req, &asHandle(stream)->stream, &buf, 1, written) != 0) {
        std::free(w->bytes);
        std::free(w);
        return nullptr;
    }
    return w;
}

void kel_streamClose(void *handle, kelCloseCb cb) {
    if (!handle)
        return;
    kelHandle *h = asHandle(handle);
    if (uv_is_closing(&h->handle))
        return;
    h->onClose = cb;
    uv_close(&h->handle, freeOnClose);
}

void *kel_listen(const char *ip, int port, kelListenCb cb) {
    sockaddr_in addr {};
    const char *at = (ip && *ip) ? ip : loopbackAddress;
    kelHandle *h = nullptr;
    int failed = (port < 0 || port > 65535) ? UV_EINVAL : uv_ip4_addr(at, port, &addr);
    if (failed == 0) {
        h = newTcp();
        failed = h ? uv_tcp_bind(&h->tcp, reinterpret_cast<const sockaddr *>(&addr), 0) : UV_ENOMEM;
    }
    if (failed == 0) {
        h->onConnection = cb;
        failed = uv_listen(&h->stream, 128, incoming);
    }
    if (failed != 0) {
        std::fputs("Listen error !\n", stdout);
        std::fflush(stdout);
        if (h)
            discard(h);
        return nullptr;
    }
    return h;
}

int kel_run(void) { return uv_run(uv_default_loop(), UV_RUN_DEFAULT); }

int kel_runOnce(void) { return uv_run(uv_default_loop(), UV_RUN_NOWAIT); }

void *kel_uv_tcp_handle(void *req) { return req ? static_cast<uv_connect_t *>(req)->handle : nullptr; }
