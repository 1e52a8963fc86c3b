// How long the program takes to show itself, counted from the process's
// start (so the dynamic loader, Qt's and Mesa's set-up count too). Off
// unless the environment asks for it:
//
//   ZEPHYRINE_FIRST_FRAME=print zephyrine --model ...   prints, then runs on
//   ZEPHYRINE_FIRST_FRAME=quit  zephyrine --model ...   prints, then quits
//
// prints one line on the standard error when the first picture is on the
// screen (a machine window's first emulated frame, or the launcher's first
// paint):
//
//   zephyrine: started main=0.012 application=0.081 window=0.121 gl=0.140 shown=0.176 cpu=0.210 main-cpu=0.150
//
// each stage in seconds since the start, then the processor seconds used by
// then by the whole process and by its main thread (which a busy machine's
// waits leave out). The start is the kernel's record
// of the process (10 ms steps), or, more exactly, ZEPHYRINE_START_TIME when
// a script sets it to the wall-clock time just before it starts the program
// (seconds since the epoch with a fraction, as bash's $EPOCHREALTIME).
//
// The stages are marked once each, on the main thread; a mark made while
// the clock is off costs one test.
#pragma once

#include <functional>
#include <string>

namespace zphStartupClock {

// The environment asked for the figures.
bool enabled();
// Seconds from the process's start to now.
double sinceStart();
// Records `stage` at the current time (the first mark of a stage counts).
void mark(const char *stage);
// The stages marked so far: "main=0.012 application=0.081 ...".
std::string report();
// The first picture is on the screen: marks "shown", prints the line and,
// when asked to quit, runs the quit handler (once in all).
void shown();
// What quitting does (by default nothing).
void setQuitHandler(std::function<void()> handler);

}  // namespace zphStartupClock
