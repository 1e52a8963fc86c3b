// The event loop driven from a script: callbacks made by the script stay
// alive while their handles are open, even across full collections, and
// are released once the handles have closed.
#include <gtest/gtest.h>

#include <string>

#include "debugger_test_support.h"
#include "patience.h"

TEST(KelLoopScript, EchoTimerAndEndOverLoopback) {
    zphTestHost t;
    // The loop's passes go on until the three handles have closed, or the
    // tests' patience (in whole seconds) runs out.
    const std::string script = "local patience = " + std::to_string(zphtest::kPatience / 1000) + R"(
local ffi = require('ffi')
local uv = require('kel.lib.libuv')
local C = uv.C
local seen = { accepted = 0, echoed = '', eof = false, ticks = 0, closed = 0 }

local server
server = C.kel_listen(nil, 0, uv.callback(uv.LOOPBACK .. ':server', 'kel_listen_cb', function(peer, status)
    seen.accepted = seen.accepted + 1
    C.kel_initStream(peer, uv.callback(peer, 'kel_read_cb', function(stream, count, bytes)
        if count > 0 then
            C.kel_uvWrite(stream, bytes, count, uv.callback(stream, 'kel_write_cb', function(s, status)
                uv.close(s, function() seen.closed = seen.closed + 1 end)
            end))
        end
    end))
end))
uv.adopt(uv.LOOPBACK .. ':server', server)
assert(server ~= nil, 'no server')

local addr = ffi.new('struct { uint16_t family; uint16_t port; uint32_t ip; uint8_t zero[8]; }')
local len = ffi.new('int[1]', ffi.sizeof(addr))
ffi.cdef('int uv_tcp_getsockname(const void *handle, void *name, int *namelen);')
C.uv_tcp_getsockname(server, addr, len)
local port = bit.bor(bit.lshift(bit.band(addr.port, 0xFF), 8), bit.rshift(addr.port, 8))

local client
client = C.kel_newSocket(uv.LOOPBACK, port, uv.callback('client', 'kel_connect_cb', function(status)
    seen.connect = status
    uv.adopt('client', client)
    C.kel_initStream(client, uv.callback(client, 'kel_read_cb', function(stream, count, bytes)
        if count > 0 then
            seen.echoed = seen.echoed .. ffi.string(bytes, count)
        elseif count == uv.EOF then
            seen.eof = true
            uv.close(stream, function() seen.closed = seen.closed + 1 end)
        end
    end))
    C.kel_uvWrite(client, 'kestrel', 7, uv.callback(client, 'kel_write_cb', function() end))
end))

local timer = C.kel_newTimer()
C.kel_timerStart(timer, 1, 1, uv.callback(timer, 'kel_timer_cb', function(tm)
    seen.ticks = seen.ticks + 1
    if seen.ticks == 3 then
        C.kel_timerStop(tm)
        uv.close(tm, function() seen.closed = seen.closed + 1 end)
    end
end))

local keptWhileOpen = 0
local deadline = os.time() + patience
while seen.closed < 3 and os.time() <= deadline do
    uv.runOnce()
    collectgarbage('collect')
    keptWhileOpen = math.max(keptWhileOpen, uv.kept())
    -- Spaces the passes; what ends them is the handles closing.
    if seen.closed < 3 then ffi.C.usleep(1000) end
end
uv.close(server)
uv.run()
return string.format('%s %d %s %s %d %d %d %s', tostring(seen.connect), seen.accepted, seen.echoed,
    tostring(seen.eof), seen.ticks, seen.closed, uv.kept(), tostring(keptWhileOpen > 0))
)";
    ASSERT_EQ(t.eval("require('ffi').cdef('int usleep(unsigned int);') return 'ok'"), "ok");
    EXPECT_EQ(t.eval(script), "0 1 kestrel true 3 3 0 true") << (t.host.pendingErrors().empty() ? "" : t.host.pendingErrors().back());
}
