// A machine bound into a debugger's script state: the global `machine` holds
// the machine record seen through the FFI and the memory view of its family,
// and the console's command modules are registered with the dispatcher.
#pragma once

#include <array>

class zphMachineProtocol;
class zphScriptHost;

// The binding module of the machine's model family.
const char *zphBindingModule(const zphMachineProtocol &machine);

// The console's command modules, in the order they are registered.
inline constexpr std::array<const char *, 14> kZphCommandModules = {
    "zph.commands.test",       "zph.commands.memory",      "zph.commands.memoryMap",
    "zph.commands.disassembler", "zph.commands.mountDisk", "zph.commands.listDisks",
    "zph.commands.unmountDisk", "zph.commands.diskInfo",   "zph.commands.sectorData",
    "zph.commands.stop",       "zph.commands.run",         "zph.commands.step",
    "zph.commands.breakpoint", "zph.commands.help",
};

// Binds the machine as the global `machine` (require of its binding module,
// then its `new` with the record's address), then registerCommands. Errors
// are kept by the host; the caller shows them (reportErrors) once it holds
// no monitor. False when anything failed (a machine without a record binds
// nothing).
bool zphLuaInit(zphScriptHost &host, zphMachineProtocol &machine);

// "dispatcher.register('<module>')" for every command module in order; a
// failure does not stop the ones after it. False when any failed.
bool zphRegisterCommands(zphScriptHost &host);
