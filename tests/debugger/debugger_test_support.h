// Shared pieces of the debugger tests: an alert sink that keeps what it was
// asked to show, and a host over it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "debugger/zphAlertSink.h"
#include "debugger/zphScriptHost.h"

struct zphRecordingSink : zphAlertSink {
    std::vector<zphAlert> alerts;
    std::function<void()> onAlert;  // runs inside showAlert
    void showAlert(const zphAlert &alert) override {
        if (onAlert) onAlert();
        alerts.push_back(alert);
    }
};

struct zphTestHost {
    std::shared_ptr<zphRecordingSink> sink = std::make_shared<zphRecordingSink>();
    zphScriptHost host{sink};
    lua_State *L() const { return host.state(); }

    // Runs `text` and gives its first result as text (empty on an error).
    std::string eval(const std::string &text) {
        zphLuaStack stack(L());
        if (!host.callLua(text) || stack.results() < 1) return {};
        return luaString(L(), stack.base() + 1);
    }
};
