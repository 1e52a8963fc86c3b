// The script host of a debugger: one LuaJIT state whose modules come only
// from the program itself (nothing is read from disk), the chunk runner with
// its uniform error report, and the stack discipline of every call into the
// engine. Main thread only.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <lua.hpp>

#include "zphAlertSink.h"

// A new state: standard libraries (with bit, ffi and jit), LPeg preloaded as
// "lpeg", and both search paths empty, so that require finds only the
// modules stored in the program. nullptr if the engine could not make one.
lua_State *newLua();

// The text of the value at `index` as the engine converts strings and
// numbers; other values give their type in the engine's error style. The
// stack is left as it was.
std::string luaString(lua_State *L, int index);

// Restores the stack top it found when it goes out of scope: every host call
// that leaves results on the stack sits inside one.
class zphLuaStack {
public:
    explicit zphLuaStack(lua_State *L) : L_(L), base_(L ? lua_gettop(L) : 0) {}
    ~zphLuaStack() {
        if (L_) lua_settop(L_, base_);
    }
    zphLuaStack(const zphLuaStack &) = delete;
    zphLuaStack &operator=(const zphLuaStack &) = delete;
    // The top at construction: results of a call start at base() + 1.
    int base() const { return base_; }
    int results() const { return L_ ? lua_gettop(L_) - base_ : 0; }

private:
    lua_State *L_;
    int base_;
};

inline constexpr const char *kZphErrorTitle = "ERROR";
inline constexpr const char *kZphErrorButton = "Ok";

class zphScriptHost {
public:
    explicit zphScriptHost(std::shared_ptr<zphAlertSink> sink);
    ~zphScriptHost();
    zphScriptHost(const zphScriptHost &) = delete;
    zphScriptHost &operator=(const zphScriptHost &) = delete;

    lua_State *state() const { return L_; }

    // Compiles `text` as one chunk and calls it with no arguments. On
    // success its results stay on the stack above the top it found (the
    // caller reads and drops them, inside a zphLuaStack) and the answer is
    // true. On a compile or run-time error the stack is left as it was
    // found, the engine's message is kept for reportErrors and the answer is
    // false; the state stays usable. Without a state: false, nothing done.
    bool callLua(std::string_view text);

    // Shows each kept error in the "ERROR" alert with the button "Ok", in
    // order, and forgets them. Never call it while holding a machine's
    // monitor: the alert waits for the user.
    void reportErrors();
    const std::vector<std::string> &pendingErrors() const { return errors_; }
    // Keeps a host-side error for the next report.
    void keepError(std::string message) { errors_.push_back(std::move(message)); }

    // callLua, its results dropped, then reportErrors: for callers that hold
    // no monitor.
    bool run(std::string_view text);

    // Runs `work` (script calls that read a machine) holding `monitor`,
    // restores the stack, then, with the monitor released, shows the errors
    // the calls met.
    template <class Work>
    void underMonitor(std::recursive_mutex &monitor, Work &&work) {
        {
            std::lock_guard<std::recursive_mutex> lock(monitor);
            zphLuaStack stack(L_);
            work();
        }
        reportErrors();
    }

private:
    lua_State *L_;
    std::shared_ptr<zphAlertSink> sink_;
    std::vector<std::string> errors_;
};
