// libFuzzer target: the program's list files read as at start-up, the
// library's machines.json (ZPH_FUZZ_LIST "machines") or the game pads'
// gamepads.json ("gamepads"). What is read, written back as the program
// writes it, must read back the same.
#include <cstdint>
#include <string>
#include <span>
#include <string_view>

#include "app/zphMachineFile.h"
#include "fuzz_support.h"
#include "host/input/zphPadConfigs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    if (std::string_view(ZPH_FUZZ_LIST) == "machines") {
        const auto list = zphReadMachineList(std::span(data, size));
        if (!list) return 0;
        const std::string again = nlohmann::json(*list).dump();
        const auto back = zphReadMachineList(std::span(reinterpret_cast<const uint8_t *>(again.data()), again.size()));
        if (!back || *back != *list) zphfuzz::fail("machines.json reads back different");
    } else {
        const auto configs = zphReadPadConfigs(text);
        for (const auto &[key, value] : configs)
            if (!zphDecodePadMap(value)) zphfuzz::fail("a pad map kept that does not decode: " + key);
        if (zphReadPadConfigs(nlohmann::json(configs).dump(4)) != configs)
            zphfuzz::fail("gamepads.json reads back different");
    }
    return 0;
}
