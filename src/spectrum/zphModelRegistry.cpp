#include "zphModelRegistry.h"

#include <functional>
#include <map>

#include "zphZXSpectrum16k.h"
#include "zphZXSpectrum16kIssue2.h"
#include "zphZXSpectrum48k.h"
#include "zphZXSpectrum48kIssue2.h"
#include "zphZXSpectrumPlus.h"

namespace {

using Factory = std::function<std::shared_ptr<zphZXSpectrum48k>()>;

template <class Model>
Factory factory() {
    return [] { return zphZXSpectrum48k::make<Model>(); };
}

const std::map<std::string, Factory> &models() {
    static const std::map<std::string, Factory> table = {
        {"zphZXSpectrum48k", factory<zphZXSpectrum48k>()},
        {"zphZXSpectrum48kIssue2", factory<zphZXSpectrum48kIssue2>()},
        {"zphZXSpectrumPlus", factory<zphZXSpectrumPlus>()},
        {"zphZXSpectrum16k", factory<zphZXSpectrum16k>()},
        {"zphZXSpectrum16kIssue2", factory<zphZXSpectrum16kIssue2>()},
    };
    return table;
}

}  // namespace

std::shared_ptr<zphZXSpectrum48k> zphCreateMachine(const std::string &className) {
    const auto it = models().find(className);
    return it == models().end() ? nullptr : it->second();
}

std::vector<std::string> zphMachineClassNames() {
    std::vector<std::string> names;
    for (const auto &entry : models()) names.push_back(entry.first);
    return names;
}
