// A named failure that stops the program: "Compile Shader Exception",
// "Link Program Exception", "Error". what() gives "name: reason".
#pragma once

#include <stdexcept>
#include <string>

class zphException : public std::runtime_error {
public:
    zphException(std::string name, std::string reason);
    const std::string &name() const { return name_; }
    const std::string &reason() const { return reason_; }

private:
    std::string name_, reason_;
};
