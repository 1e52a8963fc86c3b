// The program's resource directory (interface files, pictures, sounds, shaders
// and the roms/ folder), shared by the ROM loader and the window-system layer.
#pragma once

#include <string>

// $ZEPHYRINE_RESOURCES, else the build tree's resources folder, else
// share/zephyrine beside the executable's prefix.
std::string zphResourceDirectory();
