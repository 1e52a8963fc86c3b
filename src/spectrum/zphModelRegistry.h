// The models by class name, for the catalogue and the tools.
#pragma once

#include <memory>
#include <string>
#include <vector>

class zphMachineProtocol;

// A new machine of the named class (constructed, stopped, its ROMs loaded), or
// nullptr for an unknown name. Any thread.
std::shared_ptr<zphMachineProtocol> zphCreateMachine(const std::string &className);
// Every class name zphCreateMachine knows.
std::vector<std::string> zphMachineClassNames();
// The model class names and the folders searched for ROM images, in order,
// as the programs' --help shows them (several lines, each ending in '\n').
std::string zphModelsAndRomsHelp();
