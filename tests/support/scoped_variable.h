// An environment variable set (or unset, for nullopt) for the length of a
// scope, and put back as it was when the scope ends, however it ends.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace zphtest {

class ScopedVariable {
public:
    ScopedVariable(const char *name, std::optional<std::string> value) : name_(name) {
        if (const char *old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }
    ~ScopedVariable() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }
    ScopedVariable(const ScopedVariable &) = delete;
    ScopedVariable &operator=(const ScopedVariable &) = delete;

private:
    const char *name_;
    std::optional<std::string> old_;
};

}  // namespace zphtest
