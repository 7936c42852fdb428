#pragma once
// The pumped worker of every page run (search, delete, restore, wipe, scan): the body runs on
// one worker thread while the calling main thread turns the event loop (repaints, the Stop
// button), applies what the worker handed over in slices and waits for the done flag.
//
// Pages use it through TPageRun (frame/lib/ui/PageRun.h), which adds the page's busy scope.
#include "frame/lib/HandOver.h"
#include "frame/lib/RunFlags.h"

#include <QString>

#include <chrono>
#include <functional>

class QObject;

// How a run ended.
struct [[nodiscard]] TWorkerOutcome {
  bool Failed = false;    // the body threw; Failure says what
  QString Failure;
  bool Stopped = false;   // STOP_NOW was set when the body ended
  bool Closing = false;   // PROGRAM_IS_CLOSING was set when the run ended: leave the screen alone
};

struct TPumpedWorkerHooks {
  // Main thread, between event-loop turns: applies handed-over records until the deadline;
  // returns true while records are left.
  std::function<bool(std::chrono::steady_clock::time_point deadline)> Drain;
  // Worker thread, after the body (also after a failure): hands the last records over.
  std::function<void()> Flush;
};

// Hooks over one hand-over queue and the function that applies a record.
template <class T, class Apply>
TPumpedWorkerHooks HandOverHooks(THandOverQueue<T>& queue, Apply apply) {
  TPumpedWorkerHooks h;
  h.Drain = [&queue, apply](std::chrono::steady_clock::time_point deadline) mutable {
    return queue.Drain(apply, deadline);
  };
  h.Flush = [&queue] { queue.Flush(); };
  return h;
}

// Worker side: the main thread applies what was just handed over at once instead of at its next
// turn (up to 20 ms later). Does nothing on a thread that is not a pumped worker's.
void WakePumpedWorkerOwner();

// Runs `body` on a worker; returns once it ended and everything it handed over is applied.
// A failure on the worker is caught, written as one "***" line and reported in the outcome.
// Called off the main thread, the body still runs on a worker of its own; the calling thread
// turns no event loop then, it only waits and applies what is handed over as it comes.
TWorkerOutcome RunPumpedWorker(const std::function<void()>& body, const TPumpedWorkerHooks& hooks = {});

// Main thread: `work` runs once, in the next pumped worker's wait (its body already running on
// the worker, so the time is the wait's, not the run's), unless `context` is gone by then. For
// work a page can do ahead while its longest step runs; the work must not start a run itself.
void RunInAWorkersWait(QObject* context, std::function<void()> work);

// Work on the main thread in slices: `step` works until the deadline it is given and returns
// true while work is left; the event loop turns between slices. Returns false when the program
// began closing meanwhile (the work was left unfinished).
bool RunInSlices(const std::function<bool(std::chrono::steady_clock::time_point deadline)>& step,
                 std::chrono::milliseconds slice = kHandOverSlice);
