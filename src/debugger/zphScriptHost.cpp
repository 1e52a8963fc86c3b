#include "zphScriptHost.h"

#include <utility>

// LPeg for Lua 5.1, linked in from its static library; its own header has no
// C++ guard and sits among the include paths of another Lua.
extern "C" int luaopen_lpeg(lua_State *L);

lua_State *newLua() {
    lua_State *L = luaL_newstate();
    if (!L) return nullptr;
    lua_gc(L, LUA_GCSTOP, 0);
    luaL_openlibs(L);
    lua_gc(L, LUA_GCRESTART, 0);
    lua_getglobal(L, "package");
    lua_pushliteral(L, "");
    lua_setfield(L, -2, "path");
    lua_pushliteral(L, "");
    lua_setfield(L, -2, "cpath");
    lua_getfield(L, -1, "preload");
    lua_pushcfunction(L, luaopen_lpeg);
    lua_setfield(L, -2, "lpeg");
    lua_settop(L, 0);
    return L;
}

std::string luaString(lua_State *L, int index) {
    if (!L) return {};
    const int type = lua_type(L, index);
    if (type != LUA_TSTRING && type != LUA_TNUMBER)
        return std::string("(error object is a ") + luaL_typename(L, index) + " value)";
    // A copy, so that a number on the stack stays a number.
    lua_pushvalue(L, index);
    size_t length = 0;
    const char *text = lua_tolstring(L, -1, &length);
    std::string result(text, length);
    lua_pop(L, 1);
    return result;
}

zphScriptHost::zphScriptHost(std::shared_ptr<zphAlertSink> sink) : L_(newLua()), sink_(std::move(sink)) {}

zphScriptHost::~zphScriptHost() {
    if (L_) lua_close(L_);
}

bool zphScriptHost::callLua(std::string_view text) {
    if (!L_) return false;
    const int base = lua_gettop(L_);
    // Named by its own text, as the engine names a string chunk.
    const std::string chunk(text);
    int status = luaL_loadbuffer(L_, chunk.data(), chunk.size(), chunk.c_str());
    if (status == 0) status = lua_pcall(L_, 0, LUA_MULTRET, 0);
    if (status == 0) return true;
    errors_.push_back(luaString(L_, -1));
    lua_settop(L_, base);
    return false;
}

void zphScriptHost::reportErrors() {
    std::vector<std::string> errors;
    errors.swap(errors_);
    if (!sink_) return;
    for (const std::string &message : errors) sink_->showAlert({kZphErrorTitle, message, kZphErrorButton});
}

bool zphScriptHost::run(std::string_view text) {
    bool ok;
    {
        zphLuaStack stack(L_);
        ok = callLua(text);
    }
    reportErrors();
    return ok;
}
