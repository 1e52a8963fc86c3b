-- The event-loop glue, declared for the FFI, with the callbacks' keeping:
-- a callback made with callback(handle, ...) lives until close(handle) has
-- run its close callback, so the collector never frees one libuv may still
-- call. Loops that call back into scripts run with the compiler off.
local ffi = require 'ffi'

ffi.cdef [[
typedef void (*kel_timer_cb)(void *timer);
typedef void (*kel_connect_cb)(int status);
typedef void (*kel_read_cb)(void *stream, ssize_t count, const char *bytes);
typedef void (*kel_write_cb)(void *stream, int status);
typedef void (*kel_close_cb)(void *handle);
typedef void (*kel_listen_cb)(void *client, int status);

void *kel_uv_new_fs(void);
void kel_uv_free_fs(void *req);
int64_t kel_uv_fs_result(void *req);
void *kel_newTimer(void);
int kel_timerStart(void *timer, uint64_t timeout, uint64_t repeat, kel_timer_cb cb);
int kel_timerStop(void *timer);
void *kel_newSocket(const char *ip, int port, kel_connect_cb cb);
int kel_initStream(void *handle, kel_read_cb cb);
void *kel_uvWrite(void *stream, const char *data, size_t n, kel_write_cb cb);
void kel_streamClose(void *handle, kel_close_cb cb);
void *kel_listen(const char *ip, int port, kel_listen_cb cb);
int kel_run(void);
int kel_runOnce(void);

const char *uv_strerror(int err);
const char *uv_err_name(int err);
]]

local C = ffi.C
local uv = { C = C, EOF = -4095, LOOPBACK = '127.0.0.1' }

local kept = {}      -- handle address -> callbacks to free when it closes
local released = {}  -- callbacks whose handle has closed, freed after the pass

local function key(handle) return tostring(ffi.cast('uintptr_t', handle)) end

-- A C callback of type ctype for fn, kept while handle is open. With no
-- handle yet (a connect callback) it is kept under the key given.
function uv.callback(handle, ctype, fn)
    local cb = ffi.cast(ctype, fn)
    local k = type(handle) == 'string' and handle or key(handle)
    kept[k] = kept[k] or {}
    table.insert(kept[k], cb)
    return cb
end

-- Moves the callbacks kept under one key onto another (a connect callback
-- kept before its handle existed).
function uv.adopt(from, handle)
    local list = kept[from]
    kept[from] = nil
    if list then
        local k = key(handle)
        kept[k] = kept[k] or {}
        for _, cb in ipairs(list) do table.insert(kept[k], cb) end
    end
end

local function freeReleased()
    for i = #released, 1, -1 do
        released[i]:free()
        released[i] = nil
    end
end

-- Closes a handle; onClosed (optional) runs when libuv has closed it, and
-- then every callback kept for the handle is released.
function uv.close(handle, onClosed)
    local k = key(handle)
    local cb
    cb = uv.callback(handle, 'kel_close_cb', function(h)
        if onClosed then onClosed(h) end
        for _, c in ipairs(kept[k] or {}) do table.insert(released, c) end
        kept[k] = nil
    end)
    C.kel_streamClose(handle, cb)
end

function uv.run()
    local result = C.kel_run()
    freeReleased()
    return result
end

function uv.runOnce()
    local result = C.kel_runOnce()
    freeReleased()
    return result
end

jit.off(uv.run)
jit.off(uv.runOnce)

-- The number of callbacks still kept (for checks).
function uv.kept()
    local n = 0
    for _, list in pairs(kept) do n = n + #list end
    return n
end

function uv.errorName(status) return ffi.string(C.uv_err_name(status)) end

return uv
