#include "zphCommandDispatcher.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "media/disk/zphDskDecoder.h"
#include "spectrum/zphMachineProtocol.h"
#include "zphScriptHost.h"

zphCommandDispatcher::zphCommandDispatcher(std::weak_ptr<zphMachineProtocol> machine) : machine_(std::move(machine)) {}

zphCommandDispatcher::~zphCommandDispatcher() = default;

int zphCommandDispatcher::actionCode(double value) {
    if (!std::isfinite(value) || std::fabs(value) >= 2147483647.0) return 0;
    return static_cast<int>(std::trunc(value));
}

uint16_t zphCommandDispatcher::breakAddress(double value) {
    if (!std::isfinite(value)) return 0;
    // The low 16 bits of the integer part, exact for every double.
    double low = std::fmod(std::trunc(value), 65536.0);
    if (low < 0) low += 65536.0;
    return static_cast<uint16_t>(low);
}

namespace {

// The number at `index`, or nothing: a numeric string is not a number here.
std::optional<double> numberAt(lua_State *L, int index) {
    if (lua_type(L, index) != LUA_TNUMBER) return std::nullopt;
    return lua_tonumber(L, index);
}

// The strings of the list at `index`, elements 1 to its length in order.
std::vector<std::string> allowedTypes(lua_State *L, int index) {
    std::vector<std::string> types;
    if (!lua_istable(L, index)) return types;
    const size_t n = lua_objlen(L, index);
    for (size_t i = 1; i <= n; ++i) {
        lua_rawgeti(L, index, static_cast<int>(i));
        types.push_back(luaString(L, -1));
        lua_pop(L, 1);
    }
    return types;
}

}  // namespace

std::optional<zphCommandOutput> zphCommandDispatcher::doCmd(const std::string &line,
                                                            const std::shared_ptr<zphScriptHost> &host) {
    auto out = std::make_shared<zphCommandOutput>();
    lua_State *L = host ? host->state() : nullptr;
    if (!L) return *out;
    const std::shared_ptr<zphMachineProtocol> machine = machine_.lock();
    std::recursive_mutex unowned;
    std::recursive_mutex &monitor = machine ? machine->monitor : unowned;

    int callback = LUA_NOREF;
    std::vector<std::string> types;
    bool askFile = false;
    host->underMonitor(monitor, [&] {
        const int base = lua_gettop(L);
        lua_getglobal(L, "dispatcher");
        if (!lua_istable(L, -1)) {
            host->keepError("attempt to index global 'dispatcher' (a nil value)");
            return;
        }
        lua_getfield(L, -1, "doCmd");
        lua_remove(L, -2);
        // The handles as light pointers and the line as a string value of
        // its own length: nothing of the line becomes script text.
        lua_pushlightuserdata(L, out.get());
        lua_pushlightuserdata(L, this);
        lua_pushlstring(L, line.data(), line.size());
        if (lua_pcall(L, 3, LUA_MULTRET, 0) != 0) {
            host->keepError(luaString(L, -1));
            return;
        }
        const int top = lua_gettop(L);
        if (top == base) return;  // no result: print only
        const int action = actionCode(numberAt(L, top).value_or(0));
        switch (static_cast<zphCommandAction>(action)) {
        case zphCommandAction::run:
            if (machine) machine->setPaused(false);
            break;
        case zphCommandAction::stop:
            if (machine) machine->setPaused(true);
            break;
        case zphCommandAction::step:
            if (machine) machine->stepInstruction();
            break;
        case zphCommandAction::breakpoint:
            if (top - 1 > base && machine) {
                const auto address = numberAt(L, top - 1);
                if (address && std::isfinite(*address)) machine->setBreakPoint(breakAddress(*address), true);
            }
            break;
        case zphCommandAction::askFile:
            if (top - 2 > base && lua_isfunction(L, top - 2)) {
                types = allowedTypes(L, top - 1);
                // Kept in the registry, not on the stack, until the choice ends.
                lua_pushvalue(L, top - 2);
                callback = luaL_ref(L, LUA_REGISTRYINDEX);
                askFile = true;
            }
            break;
        default:
            break;
        }
    });
    if (!askFile) return *out;

    std::weak_ptr<zphCommandDispatcher> self = weak_from_this();
    std::weak_ptr<zphScriptHost> weakHost = host;
    auto done = [self, weakHost, callback, out](const std::string *path) {
        auto dispatcher = self.lock();
        auto h = weakHost.lock();
        if (!dispatcher || !h) return;
        dispatcher->fileChosen(h, callback, path, out);
    };
    if (chooser_)
        chooser_(types, done);
    else
        done(nullptr);
    return std::nullopt;
}

void zphCommandDispatcher::fileChosen(const std::shared_ptr<zphScriptHost> &host, int callback,
                                      const std::string *path, const std::shared_ptr<zphCommandOutput> &out) {
    lua_State *L = host->state();
    const std::shared_ptr<zphMachineProtocol> machine = machine_.lock();
    std::recursive_mutex unowned;
    host->underMonitor(machine ? machine->monitor : unowned, [&] {
        if (path) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, callback);
            lua_pushlstring(L, path->data(), path->size());
            if (lua_pcall(L, 1, 0, 0) != 0) host->keepError(luaString(L, -1));
        }
        luaL_unref(L, LUA_REGISTRYINDEX, callback);
    });
    if (console_) console_(*out);
}

zphDskS *zphCommandDispatcher::addDisk(const char *path) {
    diskStorage_.push_back(zphDskDecoder::loadDisk(path ? path : ""));
    return diskStorage_.back()->handle();
}

void zphCommandDispatcher::removeDisk(zphDskS *disk) {
    auto it = std::find_if(diskStorage_.begin(), diskStorage_.end(),
                           [disk](const auto &decoder) { return decoder->handle() == disk; });
    if (it != diskStorage_.end()) diskStorage_.erase(it);
}

bool zphCommandDispatcher::fillSector(zphDskS *disk, zphDskSectorInfoS *sector) {
    const bool kept = std::any_of(diskStorage_.begin(), diskStorage_.end(),
                                  [disk](const auto &decoder) { return decoder->handle() == disk; });
    if (!kept || !sector || !disk->tracks) return false;
    for (unsigned i = 0; i < unsigned(disk->tracksN) * disk->sidesN; ++i) {
        const zphDskTrackS *track = disk->tracks[i];
        if (!track || !track->sectors) continue;
        for (unsigned s = 0; s < track->nsector; ++s) {
            if (track->sectors[s] != sector) continue;
            if (sector->rsize == 0) {
                const unsigned size = zphDskSectorBytes(sector->sSize);
                auto *data = new uint8_t[size]();
                delete[] sector->data;
                sector->data = data;
                sector->rsize = static_cast<uint16_t>(size);
            }
            return true;
        }
    }
    return false;
}

extern "C" {

__attribute__((visibility("default"), used)) void zphCommandResultAddLine(void *output, double r, double g,
                                                                            double b, const char *text) {
    if (!output || !text) return;
    static_cast<zphCommandOutput *>(output)->push_back({text, r, g, b});
}

__attribute__((visibility("default"), used)) zphDskS *zphCommandAddDisc(void *dispatcher, const char *path) {
    if (!dispatcher) return nullptr;
    return static_cast<zphCommandDispatcher *>(dispatcher)->addDisk(path);
}

__attribute__((visibility("default"), used)) void zphCommandRemoveDisk(void *dispatcher, zphDskS *disk) {
    if (dispatcher) static_cast<zphCommandDispatcher *>(dispatcher)->removeDisk(disk);
}

__attribute__((visibility("default"), used)) int zphCommandFillSector(void *dispatcher, zphDskS *disk,
                                                                        zphDskSectorInfoS *sector) {
    return dispatcher && static_cast<zphCommandDispatcher *>(dispatcher)->fillSector(disk, sector);
}
}
