#include "zphModelRegistry.h"

#include <functional>
#include <map>

#include "zphRomLoader.h"
#include "zphZXSpectrum128k.h"
#include "zphZXSpectrum128kSpa.h"
#include "zphZXSpectrum16k.h"
#include "zphZXSpectrum16kIssue2.h"
#include "zphZXSpectrum48k.h"
#include "zphZXSpectrum48kIssue2.h"
#include "zphZXSpectrumPlus.h"
#include "zphZXSpectrumPlus2Av41.h"
#include "zphZXSpectrumPlus2E.h"
#include "zphZXSpectrumPlus2Fr.h"
#include "zphZXSpectrumPlus3.h"
#include "zphZxSpectrumPlus2.h"
#include "zphZxSpectrumPlus2A.h"
#include "zphZxSpectrumPlus2ASpa.h"
#include "zphZxSpectrumPlus2Av41Spa.h"
#include "zphZxSpectrumPlus2Spa.h"
#include "zphZxSpectrumPlus3E.h"
#include "zphZxSpectrumPlus3Spa.h"
#include "zphZxSpectrumPlus3v41.h"
#include "zphZxSpectrumPlus3v41Spa.h"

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
        {"zphZXSpectrum128k", factory<zphZXSpectrum128k>()},
        {"zphZXSpectrum128kSpa", factory<zphZXSpectrum128kSpa>()},
        {"zphZxSpectrumPlus2", factory<zphZxSpectrumPlus2>()},
        {"zphZXSpectrumPlus2Fr", factory<zphZXSpectrumPlus2Fr>()},
        {"zphZxSpectrumPlus2Spa", factory<zphZxSpectrumPlus2Spa>()},
        {"zphZxSpectrumPlus2A", factory<zphZxSpectrumPlus2A>()},
        {"zphZXSpectrumPlus2Av41", factory<zphZXSpectrumPlus2Av41>()},
        {"zphZxSpectrumPlus2ASpa", factory<zphZxSpectrumPlus2ASpa>()},
        {"zphZxSpectrumPlus2Av41Spa", factory<zphZxSpectrumPlus2Av41Spa>()},
        {"zphZXSpectrumPlus2E", factory<zphZXSpectrumPlus2E>()},
        {"zphZXSpectrumPlus3", factory<zphZXSpectrumPlus3>()},
        {"zphZxSpectrumPlus3v41", factory<zphZxSpectrumPlus3v41>()},
        {"zphZxSpectrumPlus3Spa", factory<zphZxSpectrumPlus3Spa>()},
        {"zphZxSpectrumPlus3v41Spa", factory<zphZxSpectrumPlus3v41Spa>()},
        {"zphZxSpectrumPlus3E", factory<zphZxSpectrumPlus3E>()},
    };
    return table;
}

}  // namespace

std::shared_ptr<zphMachineProtocol> zphCreateMachine(const std::string &className) {
    const auto it = models().find(className);
    return it == models().end() ? nullptr : it->second();
}

std::vector<std::string> zphMachineClassNames() {
    std::vector<std::string> names;
    for (const auto &entry : models()) names.push_back(entry.first);
    return names;
}

std::string zphModelsAndRomsHelp() {
    std::string text = "Models (--model CLASS):\n";
    for (const auto &name : zphMachineClassNames()) text += "  " + name + "\n";
    text += "ROM images NAME.rom are looked for in, in order:\n";
    const std::vector<std::string> folders = zphRomFolders();
    for (size_t i = 0; i < folders.size(); ++i)
        text += "  " + folders[i] + (i + 1 < folders.size() ? "\n" : " (the images it has, under its own names)\n");
    text += "The 48K family's image falls back to OpenSE BASIC from the last folder; an image found\n"
            "nowhere reads as zeros, and the files looked for are reported.\n";
    return text;
}
