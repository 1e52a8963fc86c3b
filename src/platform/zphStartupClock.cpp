#include "zphStartupClock.h"

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

namespace {

enum class Mode { off, print, quit };

Mode readMode() {
    const char *text = std::getenv("ZEPHYRINE_FIRST_FRAME");
    if (!text || !*text) return Mode::off;
    return std::strcmp(text, "quit") == 0 ? Mode::quit : Mode::print;
}

Mode mode() {
    static const Mode value = readMode();
    return value;
}

double clockSeconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The start on the clock it is measured with.
struct Start {
    clockid_t clock = CLOCK_BOOTTIME;
    double at = 0;
};

// The process's start time in clock ticks since boot: the 22nd field of
// /proc/self/stat, the 20th after the command name (which may hold spaces
// and parentheses, so the last ')' ends it).
double bootStart() {
    std::ifstream in("/proc/self/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return clockSeconds(CLOCK_BOOTTIME);
    const char *p = stat.c_str() + close + 1;
    for (int field = 3; field < 22 && *p; ++field) {
        while (*p == ' ') ++p;
        while (*p && *p != ' ') ++p;
    }
    char *end = nullptr;
    const double ticks = std::strtod(p, &end);
    const long hz = sysconf(_SC_CLK_TCK);
    if (end == p || hz <= 0) return clockSeconds(CLOCK_BOOTTIME);
    return ticks / double(hz);
}

Start readStart() {
    if (const char *text = std::getenv("ZEPHYRINE_START_TIME"); text && *text) {
        char *end = nullptr;
        const double at = std::strtod(text, &end);
        if (end != text && at > 0) return {CLOCK_REALTIME, at};
    }
    return {CLOCK_BOOTTIME, bootStart()};
}

const Start &start() {
    static const Start value = readStart();
    return value;
}

std::vector<std::pair<std::string, double>> &marks() {
    static std::vector<std::pair<std::string, double>> list;
    return list;
}

std::function<void()> &quitHandler() {
    static std::function<void()> handler;
    return handler;
}

}  // namespace

namespace zphStartupClock {

bool enabled() { return mode() != Mode::off; }

double sinceStart() { return clockSeconds(start().clock) - start().at; }

void mark(const char *stage) {
    if (!enabled()) return;
    for (const auto &m : marks())
        if (m.first == stage) return;
    marks().emplace_back(stage, sinceStart());
}

std::string report() {
    std::string text;
    for (const auto &[stage, seconds] : marks()) {
        char figure[32];
        std::snprintf(figure, sizeof figure, "=%.4f", seconds);
        if (!text.empty()) text += ' ';
        text += stage;
        text += figure;
    }
    return text;
}

void shown() {
    static bool done = false;
    if (!enabled() || done) return;
    done = true;
    mark("shown");
    // The processor time spent so far, by the whole process and by the main
    // thread: what a busy machine's waiting leaves out.
    std::fprintf(stderr, "zephyrine: started %s cpu=%.4f main-cpu=%.4f\n", report().c_str(),
                 clockSeconds(CLOCK_PROCESS_CPUTIME_ID), clockSeconds(CLOCK_THREAD_CPUTIME_ID));
    std::fflush(stderr);
    if (mode() == Mode::quit && quitHandler()) quitHandler()();
}

void setQuitHandler(std::function<void()> handler) { quitHandler() = std::move(handler); }

}  // namespace zphStartupClock
