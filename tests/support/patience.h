// The deadline of every condition wait in the tests, and the waits
// themselves, for tests that need no machine window (widgets, views, queues,
// threads). A test waits for what it expects, never for a span of
// wall-clock time: on a loaded host a span shrinks in effect, a condition
// does not.
#pragma once

#include <chrono>
#include <thread>

namespace zphtest {

// Deadline of a condition wait: long enough for a sanitizer build on a host
// at twice its cores' load.
constexpr int kPatience = 60000;

// A condition that other threads make true, polled from a thread with no
// event loop to run (the poll's short sleep only spaces the looks).
template <typename Condition>
bool waitUntil(Condition condition, int ms = kPatience) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace zphtest

// With Qt's test library linked: a condition met by the event loop, which
// runs meanwhile.
#ifdef QT_TESTLIB_LIB
#include <QTest>

namespace zphtest {

template <typename Condition>
bool waitFor(Condition condition, int ms = kPatience) {
    return QTest::qWaitFor(condition, ms);
}

}  // namespace zphtest
#endif
