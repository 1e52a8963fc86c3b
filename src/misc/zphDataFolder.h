// The program's data folder, where it keeps what the user makes: the list of
// machines, the game-pad maps, the --model windows' snapshots and key maps,
// and a roms/ folder that the ROM lookup reads. One rule for all of them:
// "Zephyrine" in $XDG_DATA_HOME when that is an absolute path, else in
// $HOME/.local/share when HOME is an absolute path; neither: no data folder,
// and nothing is written anywhere in its place.
//
//   std::string folder, message;
//   if (!zphMakeDataFolder(folder, message)) { fputs(message.c_str(), stderr); exit(1); }
#pragma once

#include <string>

struct zphDataFolderPlace {
    std::string path;      // ".../Zephyrine"; empty when no variable names one
    std::string variable;  // "XDG_DATA_HOME" or "HOME": where the path came from
    std::string problem;   // why there is none, when path is empty
};

// Where the data folder is by the rule above; nothing is made or looked at.
zphDataFolderPlace zphDataFolder();

// The data folder, made with its missing parents, when it is a folder this
// user can write. False, with `message` naming the variable and the folder
// and saying what is wrong, when there is none or it is not usable.
bool zphMakeDataFolder(std::string &path, std::string &message);
