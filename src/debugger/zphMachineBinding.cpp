#include "zphMachineBinding.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "spectrum/zphMachineProtocol.h"
#include "zphScriptHost.h"

const char *zphBindingModule(const zphMachineProtocol &machine) {
    // The record and memory layout follow the family the model's snapshots
    // belong to: the 16K, the 48K, the 128K, and the +2A/+3 (whose records
    // begin alike).
    const zphSnapshotFamily family = machine.snapshotFamily();
    if (family.paging1f) return "zph.architectures.zxspectrum.spectrumPlus2A";
    if (family.paging128) return "zph.architectures.zxspectrum.spectrum128k";
    if (family.banks == 1) return "zph.architectures.zxspectrum.spectrum16k";
    return "zph.architectures.zxspectrum.spectrum48k";
}

bool zphLuaInit(zphScriptHost &host, zphMachineProtocol &machine) {
    bool ok = false;
    if (const _spectrum *record = machine.spectrum()) {
        // The address as a 64-bit unsigned literal of the engine.
        char text[160];
        std::snprintf(text, sizeof text, "local zx=require('%s'); machine=zx.new(0x%" PRIxPTR "ULL)",
                      zphBindingModule(machine), reinterpret_cast<uintptr_t>(record));
        zphLuaStack stack(host.state());
        ok = host.callLua(text);
    } else {
        host.keepError("The machine has no record to bind.");
    }
    return zphRegisterCommands(host) && ok;
}

bool zphRegisterCommands(zphScriptHost &host) {
    bool ok = true;
    for (const char *module : kZphCommandModules) {
        const std::string text = std::string("dispatcher.register('") + module + "')";
        zphLuaStack stack(host.state());
        ok = host.callLua(text) && ok;
    }
    return ok;
}
