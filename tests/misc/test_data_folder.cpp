// The one rule for the data folder: XDG_DATA_HOME when it is an absolute
// path, else HOME/.local/share; neither, or a folder that cannot be made or
// written, is said with the variable and the folder, and nothing is made in
// another place.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "misc/zphDataFolder.h"
#include "scoped_variable.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

using zphtest::ScopedVariable;

TEST(DataFolder, OneRuleForWhereItIs) {
    struct Case {
        std::optional<std::string> data, home;
        const char *path, *variable;
    };
    const Case cases[] = {
        {"/d", "/h", "/d/Zephyrine", "XDG_DATA_HOME"},
        {"/d/", std::nullopt, "/d/Zephyrine", "XDG_DATA_HOME"},
        {std::nullopt, "/h", "/h/.local/share/Zephyrine", "HOME"},
        {"", "/h", "/h/.local/share/Zephyrine", "HOME"},
        // A relative XDG_DATA_HOME is not a place, nor is a relative HOME.
        {"data", "/h", "/h/.local/share/Zephyrine", "HOME"},
        {std::nullopt, std::nullopt, "", ""},
        {std::nullopt, "", "", ""},
        {"data", "home", "", ""},
    };
    for (const Case &c : cases) {
        ScopedVariable data("XDG_DATA_HOME", c.data), home("HOME", c.home);
        const zphDataFolderPlace place = zphDataFolder();
        SCOPED_TRACE(c.data.value_or("(unset)") + ", " + c.home.value_or("(unset)"));
        EXPECT_EQ(place.path, c.path);
        EXPECT_EQ(place.variable, c.variable);
        EXPECT_EQ(place.problem.empty(), *c.path != 0);
        if (*c.path == 0) {
            EXPECT_NE(place.problem.find("XDG_DATA_HOME"), std::string::npos) << place.problem;
            EXPECT_NE(place.problem.find("HOME is"), std::string::npos) << place.problem;
        }
    }
}

TEST(DataFolder, MadeOrSaidWithTheVariableAndTheFolder) {
    const zphtest::TempFolder temp("data");
    std::ofstream(temp.path() / "a file") << "not a folder";
    std::string path, message;
    {
        ScopedVariable data("XDG_DATA_HOME", (temp.path() / "new/data").string()), home("HOME", "/nonexistent");
        ASSERT_TRUE(zphMakeDataFolder(path, message)) << message;
        EXPECT_EQ(path, temp / "new/data/Zephyrine");
        EXPECT_TRUE(fs::is_directory(path));
    }
    {
        ScopedVariable data("XDG_DATA_HOME", std::nullopt), home("HOME", (temp.path() / "a file").string());
        EXPECT_FALSE(zphMakeDataFolder(path, message));
        EXPECT_EQ(message, "cannot use the data folder " + temp / "a file/.local/share/Zephyrine" + " (from HOME=" +
                               temp / "a file" + "): Not a directory");
    }
    {
        // Not HOME in its place: nothing written elsewhere.
        ScopedVariable data("XDG_DATA_HOME", (temp.path() / "a file").string()),
            home("HOME", (temp.path() / "h").string());
        EXPECT_FALSE(zphMakeDataFolder(path, message));
        EXPECT_NE(message.find("(from XDG_DATA_HOME="), std::string::npos) << message;
        EXPECT_FALSE(fs::exists(temp.path() / "h"));
    }
    {
        ScopedVariable data("XDG_DATA_HOME", std::nullopt), home("HOME", std::nullopt);
        EXPECT_FALSE(zphMakeDataFolder(path, message));
        EXPECT_EQ(path, "");
        EXPECT_EQ(message, "there is no data folder: neither XDG_DATA_HOME nor HOME is set to an absolute path");
    }
}
