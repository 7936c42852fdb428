#pragma once
// The run flags that the main window sets and the engines poll from their worker threads.
#include <atomic>
#include <chrono>

// Stop the running search or delete at its next test.
extern std::atomic<bool> STOP_NOW;
// The program is shutting down: long handlers leave the screen alone after their run.
extern std::atomic<bool> PROGRAM_IS_CLOSING;
// The translator mode ("-SAVE") runs: forms are created only for their texts, so no timer
// fires and no page starts a scan.
extern std::atomic<bool> TRANSLATOR_MODE;

// Runs the main thread's pending events (repaints, a click on Stop) when called on the main
// thread; does nothing on a worker.
// The one pump of the program: engines call it between steps, the page runs between slices.
void ProcessEventsOnMainThread();
// The same for at most `maxTime` of events.
void ProcessEventsOnMainThread(std::chrono::milliseconds maxTime);
// How long ago the main thread's last pump through the two above began; the maximum duration
// before the first.
std::chrono::steady_clock::duration SinceLastMainThreadPump();
// True on the thread of the application object (false without one).
bool OnMainThread();
